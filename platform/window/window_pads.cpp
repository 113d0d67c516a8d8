#include "platform/window/window_pads.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace yard {

namespace {

// How often a wait looks for a newly plugged controller while none is there
// where devices cannot be watched; and where they can, how often and for how
// long after a device came (its node shows up before the system has made it
// readable and SDL has heard of it), and how often all the same, should
// SDL hear of it later still.
constexpr double kHotplugPoll = 0.5;
constexpr double kHotplugLook = 0.25;
constexpr double kHotplugLookFor = 3;
constexpr double kHotplugCheck = 3;

int StandardButton(int sdlButton) {
  switch (sdlButton) {
    case SDL_CONTROLLER_BUTTON_A:
      return pads::kFaceBottom;
    case SDL_CONTROLLER_BUTTON_B:
      return pads::kFaceRight;
    case SDL_CONTROLLER_BUTTON_X:
      return pads::kFaceLeft;
    case SDL_CONTROLLER_BUTTON_Y:
      return pads::kFaceTop;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return pads::kLeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return pads::kRightShoulder;
    case SDL_CONTROLLER_BUTTON_BACK:
      return pads::kBack;
    case SDL_CONTROLLER_BUTTON_START:
      return pads::kStart;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK:
      return pads::kLeftStickPress;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
      return pads::kRightStickPress;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return pads::kDpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return pads::kDpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return pads::kDpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return pads::kDpadRight;
    case SDL_CONTROLLER_BUTTON_GUIDE:
      return pads::kGuide;
    default:
      return -1;
  }
}

float Axis(Sint16 value) { return std::max(-1.0f, value / 32767.0f); }

}  // namespace

void WindowPads::open(SDL_Window* window) {
  // The face buttons count by where they sit: SDL would otherwise swap them
  // on pads whose labels are laid out the other way round.
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  // Two people on a sofa play with the pads whatever window has the
  // keyboard's focus; the program's own window is the one they look at.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // update() has SDL read them, only when there is something to read. With
  // SDL's own updates off its wait also sleeps on the display alone while a
  // pad is open, instead of reading the pads every millisecond.
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
  open_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (!open_) return;
  watching_ = watch_.start("/dev/input", SDL_USEREVENT) != DeviceWatch::Start::kCannotWatch;
  thread_ = SDL_ThreadID();
  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) == 0) SDL_AddEventWatch(OnEvent, this);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) display_ = info.info.x11.display;
}

void WindowPads::update(double now) {
  if (!open_) return;
  // The watch counts a change before its event wakes the wait, so SDL looks
  // at once, in the reading of events that the wake-up brings.
  const long changes = watch_.changes();
  if (changes != changesSeen_) {
    changesSeen_ = changes;
    lookUntil_ = now + kHotplugLookFor;
  }
  // SDL's virtual controllers come and go with events of their own; their
  // buttons, like a real pad's, are read here.
  if (open_pads_.empty() && now >= lookUntil_) {
    if (now < nextPoll_) return;
    nextPoll_ = now + (watching_ ? kHotplugCheck : kHotplugPoll);
  }
  SDL_GameControllerUpdate();
}

void WindowPads::tend(double now, std::vector<uint16_t>& keys) { pads_.repeat(now, keys); }

void WindowPads::close() {
  watch_.stop();
  watching_ = false;
  if (wakePipe_[0] >= 0) {
    SDL_DelEventWatch(OnEvent, this);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    wakePipe_[0] = wakePipe_[1] = -1;
  }
  for (Pad& p : open_pads_) {
    SDL_GameControllerClose(p.controller);
    if (p.bell >= 0) ::close(p.bell);
  }
  open_pads_.clear();
  if (open_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  open_ = false;
  display_ = nullptr;
}

WindowPads::Pad* WindowPads::find(SDL_JoystickID id) {
  for (Pad& p : open_pads_)
    if (p.id == id) return &p;
  return nullptr;
}

bool WindowPads::handle(const SDL_Event& event, double now, std::vector<uint16_t>& keys) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED: {
      SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which);
      if (!controller) return true;
      const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
      if (find(id)) {
        SDL_GameControllerClose(controller);  // already ours
        return true;
      }
      Pad pad{id, controller, {}};
      pad.quiet = SDL_JoystickIsVirtual(event.cdevice.which);
      if (const char* path = SDL_JoystickPath(SDL_GameControllerGetJoystick(controller)))
        pad.bell = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      open_pads_.push_back(pad);
      pads_.connect(id, now);
      return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      const SDL_JoystickID id = event.cdevice.which;
      if (Pad* p = find(id)) {
        SDL_GameControllerClose(p->controller);
        if (p->bell >= 0) ::close(p->bell);
        open_pads_.erase(open_pads_.begin() + (p - open_pads_.data()));
      }
      pads_.repeat(now, keys);
      pads_.disconnect(id, now);
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      Pad* p = find(event.cbutton.which);
      const int bit = StandardButton(event.cbutton.button);
      if (!p || bit < 0) return true;
      if (event.cbutton.state == SDL_PRESSED)
        p->state.buttons |= uint32_t{1} << bit;
      else
        p->state.buttons &= ~(uint32_t{1} << bit);
      pads_.repeat(now, keys);
      pads_.update(p->id, p->state, now, keys);
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      Pad* p = find(event.caxis.which);
      if (!p) return true;
      const float v = Axis(event.caxis.value);
      switch (event.caxis.axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
          p->state.stickX = v;
          break;
        case SDL_CONTROLLER_AXIS_LEFTY:
          p->state.stickY = v;
          break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
          p->state.leftTrigger = std::max(0.0f, v);
          break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
          p->state.rightTrigger = std::max(0.0f, v);
          break;
        default:
          return true;  // the right stick plays no part
      }
      pads_.repeat(now, keys);
      pads_.update(p->id, p->state, now, keys);
      return true;
    }
    case SDL_JOYDEVICEADDED:
      // A joystick SDL has no layout for opens as no controller: say so,
      // rather than leave the player pressing buttons that do nothing.
      if (!SDL_IsGameController(event.jdevice.which)) pads_.unknownPad(now);
      return true;
    case SDL_CONTROLLERDEVICEREMAPPED:
    case SDL_JOYAXISMOTION:
    case SDL_JOYBALLMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    case SDL_JOYDEVICEREMOVED:
      return true;  // the controller events above carry the same
    default:
      return false;
  }
}

double WindowPads::wakeAt(double now) const {
  if (!open_) return pads::PadKeys::kNever;
  double at = pads_.nextRepeat();
  if (noteShowing(now)) at = std::min(at, pads_.note().until);
  if (open_pads_.empty()) {
    at = std::min(at, std::max(now, nextPoll_));
    if (now < lookUntil_) at = std::min(at, now + kHotplugLook);
  }
  return at;
}

bool WindowPads::noteChanged(double now) {
  const bool showing = noteShowing(now);
  const bool changed = showing != noteWasShowing_ || (showing && pads_.note().until != noteUntil_);
  noteWasShowing_ = showing;
  noteUntil_ = pads_.note().until;
  return changed;
}

// Another thread's event (the device watch's, a virtual controller's, a
// test's) ends the sleep.
int WindowPads::OnEvent(void* self, SDL_Event*) {
  auto* pads = static_cast<WindowPads*>(self);
  if (pads->wakePipe_[1] >= 0 && SDL_ThreadID() != pads->thread_) {
    const char b = 1;
    (void)!::write(pads->wakePipe_[1], &b, 1);
  }
  return 1;
}

bool WindowPads::watchable() const {
  if (wakePipe_[0] < 0) return false;
  for (const Pad& p : open_pads_)
    if (p.bell < 0 && !p.quiet) return false;
  return true;
}

bool WindowPads::sleep(double ms) {
  if (!sleepsOnTheDisplay() || !watchable()) {
    SDL_Delay(static_cast<Uint32>(ms < 1 ? 1 : ms > kPollMs ? kPollMs : ms));
    return true;
  }
  // Events already in SDL's queue, or already read from the connection,
  // would not make it readable; so would requests left unsent. The last
  // picture's flush reads what came in while it wrote.
  auto* display = static_cast<Display*>(display_);
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0 || XPending(display) > 0)
    return true;
  // Another thread rings just before its event joins SDL's queue: the sleep
  // after a ring is short, and the queue is looked at again after it.
  if (rang_) ms = std::min(ms, 1.0);
  pollfd fds[2 + pads::PadKeys::kMaxDevices];
  nfds_t n = 0;
  fds[n++] = {ConnectionNumber(display), POLLIN, 0};
  fds[n++] = {wakePipe_[0], POLLIN, 0};
  for (const Pad& p : open_pads_)
    if (p.bell >= 0 && n < std::size(fds)) fds[n++] = {p.bell, POLLIN, 0};
  const int ready = ::poll(fds, n, static_cast<int>(std::clamp(ms, 1.0, 60000.0)));
  rang_ = fds[1].revents != 0;
  // Only a doorbell: SDL reads the devices' events itself.
  char buf[512];
  for (nfds_t i = 1; i < n; ++i)
    if (fds[i].revents)
      while (::read(fds[i].fd, buf, sizeof buf) > 0) {
      }
  return ready != 0;
}

}  // namespace yard
