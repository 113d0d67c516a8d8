// window_pads: the game in the window, with SDL's virtual game controllers
// standing in for real ones, for the end-to-end tests. It reads commands, one
// a line, from the file (a FIFO) named by its argument, and answers each
// with a line on standard output once it is done:
//
//   plug N                 a controller named N comes
//   plugjoystick N         a joystick named N comes, of no layout SDL knows
//   unplug N               it goes
//   press N BUTTON         SDL's button names: a b x y back start dpup ...
//   release N BUTTON
//   axis N AXIS VALUE      leftx lefty lefttrigger ...; -32768 .. 32767 (a
//                          trigger: -32768 let go, 32767 pulled all the way)
//   time N BUTTON COUNT    for the benchmarks: COUNT presses of the button,
//                          each timed from the controller's change to its
//                          key in the console's key buffer, the program
//                          woken as a real pad's device events wake it;
//                          answers "ok median MS max MS", followed by
//                          "picture median MS max MS" to the next picture
//                          when every press changed the picture
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/game.h"
#include "game/look.h"
#include "platform/window/window_frontend.h"

namespace {

// When keys reach the console's key buffer, for the timing command: the
// window front end wrapped in one that notes each key it delivers.
std::mutex g_keyLock;
std::condition_variable g_keyCame;
long g_keysDelivered = 0;
std::chrono::steady_clock::time_point g_lastKeyAt;
// And when the window put up its pictures (the front end counts them).
long g_picturesShown = 0;
std::chrono::steady_clock::time_point g_lastPictureAt;

class NotingSink final : public yard::KeySink {
 public:
  explicit NotingSink(yard::KeySink& sink) : sink_(sink) {}
  bool push(uint16_t key) override {
    const bool taken = sink_.push(key);
    std::lock_guard<std::mutex> lock(g_keyLock);
    ++g_keysDelivered;
    g_lastKeyAt = std::chrono::steady_clock::now();
    g_keyCame.notify_all();
    return taken;
  }
  bool pushMouse(const yard::MouseEvent& event) override { return sink_.pushMouse(event); }
  int room() const override { return sink_.room(); }
  bool empty() const override { return sink_.empty(); }

 private:
  yard::KeySink& sink_;
};

class NotingFrontend final : public yard::Frontend {
 public:
  explicit NotingFrontend(yard::Frontend& inner) : inner_(inner) {}
  yard::StartupScreen startupScreen() override { return inner_.startupScreen(); }
  void show(const yard::ScreenImage& image) override {
    inner_.show(image);
    notePictures();
  }
  void pollKeys(yard::KeySink& sink) override {
    NotingSink noting(sink);
    inner_.pollKeys(noting);
    notePictures();
  }
  void wait(yard::KeySink& sink, double deadline) override {
    NotingSink noting(sink);
    inner_.wait(noting, deadline);
    notePictures();
  }
  void setMouse(bool on) override { inner_.setMouse(on); }
  void setUnsavedWork(bool unsaved) override { inner_.setUnsavedWork(unsaved); }
  void setLineInput(bool on) override { inner_.setLineInput(on); }
  double monotonic() override { return inner_.monotonic(); }
  yard::TimeOfDay timeOfDay() override { return inner_.timeOfDay(); }
  void beep() override { inner_.beep(); }
  void enterGraphics() override { inner_.enterGraphics(); }
  void leaveGraphics() override { inner_.leaveGraphics(); }

 private:
  void notePictures() {
    const auto shown = static_cast<long>(yard::WindowPresentStats(inner_).pictures);
    if (shown == seen_) return;
    seen_ = shown;
    std::lock_guard<std::mutex> lock(g_keyLock);
    ++g_picturesShown;
    g_lastPictureAt = std::chrono::steady_clock::now();
    g_keyCame.notify_all();
  }
  yard::Frontend& inner_;
  long seen_ = 0;
};

std::map<std::string, SDL_Joystick*> g_pads;

// The controller events the program's event loop has produced, seen as SDL
// queues them (on the program's thread).
std::mutex g_seenLock;
std::condition_variable g_seenChanged;
std::vector<SDL_Event> g_seen;

int Watch(void*, SDL_Event* event) {
  if ((event->type >= SDL_CONTROLLERAXISMOTION && event->type <= SDL_CONTROLLERDEVICEREMAPPED) ||
      event->type == SDL_JOYDEVICEADDED) {
    std::lock_guard<std::mutex> lock(g_seenLock);
    g_seen.push_back(*event);
    g_seenChanged.notify_all();
  }
  return 1;
}

// SDL's virtual controller state turns into events only when the program
// next reads its events, and a press and release between two reads would be
// lost: each command waits until the program has seen its event. The event
// pushed here makes a waiting program read its events at once.
void Forget() {
  std::lock_guard<std::mutex> lock(g_seenLock);
  g_seen.clear();
}

bool Await(const std::function<bool(const SDL_Event&)>& match) {
  SDL_Event wake{};
  wake.type = SDL_USEREVENT;
  SDL_PushEvent(&wake);
  std::unique_lock<std::mutex> lock(g_seenLock);
  return g_seenChanged.wait_for(lock, std::chrono::seconds(10), [&] {
    for (const SDL_Event& e : g_seen)
      if (match(e)) return true;
    return false;
  });
}

std::string Run(const std::string& line) {
  std::istringstream in(line);
  std::string verb, name, what;
  in >> verb >> name;
  if (verb == "plugjoystick") {
    // A joystick SDL knows no layout for: no game controller.
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = 2;
    desc.nbuttons = 4;
    desc.name = name.c_str();
    Forget();
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return std::string("error ") + SDL_GetError();
    if (!Await([](const SDL_Event& e) { return e.type == SDL_JOYDEVICEADDED; })) return "error the program saw no joystick";
    return "ok";
  }
  if (verb == "plug") {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name.c_str();
    Forget();
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return std::string("error ") + SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (!joystick) return std::string("error ") + SDL_GetError();
    g_pads[name] = joystick;
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    std::unique_lock<std::mutex> lock(g_seenLock);
    auto added = [&] {
      for (const SDL_Event& e : g_seen)
        if (e.type == SDL_CONTROLLERDEVICEADDED && SDL_JoystickGetDeviceInstanceID(e.cdevice.which) == id) return true;
      return false;
    };
    if (!g_seenChanged.wait_for(lock, std::chrono::seconds(10), added)) return "error the program saw no pad";
    lock.unlock();
    // Presses count once the program has opened it as a controller.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!SDL_GameControllerFromInstanceID(id)) {
      if (std::chrono::steady_clock::now() > end) return "error the program did not open the pad";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } else if (verb == "unplug") {
    auto it = g_pads.find(name);
    if (it == g_pads.end()) return "error no pad " + name;
    const SDL_JoystickID id = SDL_JoystickInstanceID(it->second);
    SDL_JoystickClose(it->second);
    g_pads.erase(it);
    // A virtual joystick is detached by its device index.
    int index = -1;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) index = i;
    Forget();
    if (index < 0 || SDL_JoystickDetachVirtual(index) != 0) return std::string("error ") + SDL_GetError();
    std::unique_lock<std::mutex> lock(g_seenLock);
    if (!g_seenChanged.wait_for(lock, std::chrono::seconds(10), [&] {
          for (const SDL_Event& e : g_seen)
            if (e.type == SDL_CONTROLLERDEVICEREMOVED && e.cdevice.which == id) return true;
          return false;
        }))
      return "error the program saw the pad stay";
  } else {
    auto it = g_pads.find(name);
    if (it == g_pads.end()) return "error no pad " + name;
    in >> what;
    const SDL_JoystickID id = SDL_JoystickInstanceID(it->second);
    int rc = -1;
    Forget();
    std::function<bool(const SDL_Event&)> match;
    if (verb == "press" || verb == "release") {
      const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(what.c_str());
      if (b == SDL_CONTROLLER_BUTTON_INVALID) return "error no button " + what;
      const Uint8 state = verb == "press" ? SDL_PRESSED : SDL_RELEASED;
      rc = SDL_JoystickSetVirtualButton(it->second, b, state);
      match = [=](const SDL_Event& e) {
        return (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) && e.cbutton.which == id &&
               e.cbutton.button == b && e.cbutton.state == state;
      };
    } else if (verb == "axis") {
      const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(what.c_str());
      int value = 0;
      if (a == SDL_CONTROLLER_AXIS_INVALID || !(in >> value)) return "error bad axis " + line;
      rc = SDL_JoystickSetVirtualAxis(it->second, a, static_cast<Sint16>(value));
      // A trigger's whole range, -32768 .. 32767, comes out as 0 .. 32767.
      const bool trigger = a == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
      const Sint16 shown = static_cast<Sint16>(trigger ? (value + 32768) / 2 : value);
      match = [=](const SDL_Event& e) {
        return e.type == SDL_CONTROLLERAXISMOTION && e.caxis.which == id && e.caxis.axis == a &&
               std::abs(e.caxis.value - shown) <= 1;
      };
    } else if (verb == "time") {
      const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(what.c_str());
      int count = 0;
      if (b == SDL_CONTROLLER_BUTTON_INVALID || !(in >> count) || count < 1) return "error bad time " + line;
      std::vector<double> ms, pictureMs;
      for (int i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> lock(g_keyLock);
        const long before = g_keysDelivered;
        lock.unlock();
        const auto t0 = std::chrono::steady_clock::now();
        SDL_JoystickSetVirtualButton(it->second, b, SDL_PRESSED);
        // What the device's own events are to a real pad: the program's
        // wait wakes, and SDL reads the pad.
        SDL_Event ring{};
        ring.type = SDL_USEREVENT;
        SDL_PushEvent(&ring);
        lock.lock();
        if (!g_keyCame.wait_for(lock, std::chrono::seconds(5), [&] { return g_keysDelivered > before; }))
          return "error no key for press " + std::to_string(i + 1);
        ms.push_back(std::chrono::duration<double, std::milli>(g_lastKeyAt - t0).count());
        // The first picture after the key, where the key changes one (a shot
        // in a match); at the title menu none comes.
        const long pictures = g_picturesShown;
        if (g_keyCame.wait_for(lock, std::chrono::milliseconds(500), [&] { return g_picturesShown > pictures; }))
          pictureMs.push_back(std::chrono::duration<double, std::milli>(g_lastPictureAt - t0).count());
        lock.unlock();
        Forget();
        SDL_JoystickSetVirtualButton(it->second, b, SDL_RELEASED);
        const SDL_JoystickID pad = id;
        if (!Await([=](const SDL_Event& e) {
              return e.type == SDL_CONTROLLERBUTTONUP && e.cbutton.which == pad && e.cbutton.button == b;
            }))
          return "error the release was not seen";
        // Presses at odd moments of the program's frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + (i * 37) % 50));
      }
      std::sort(ms.begin(), ms.end());
      char answer[160];
      int n = std::snprintf(answer, sizeof answer, "ok median %.3f max %.3f", ms[ms.size() / 2], ms.back());
      if (pictureMs.size() == ms.size()) {
        std::sort(pictureMs.begin(), pictureMs.end());
        std::snprintf(answer + n, sizeof answer - n, " picture median %.3f max %.3f", pictureMs[pictureMs.size() / 2],
                      pictureMs.back());
      }
      return answer;
    } else {
      return "error unknown command " + line;
    }
    if (rc != 0) return std::string("error ") + SDL_GetError();
    if (!Await(match)) return "error the program saw nothing of " + line;
  }
  return "ok";
}

void ReadCommands(std::string path) {
  std::ifstream commands(path);
  for (std::string line; std::getline(commands, line);) {
    if (line.empty()) continue;
    std::printf("%s\n", Run(line).c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_pads COMMANDS MAPS\n");
    return 2;
  }
  std::unique_ptr<yard::Frontend> frontend = yard::OpenWindowFrontend(yard::game::kLook);
  if (!frontend) {
    std::fprintf(stderr, "window_pads: no display\n");
    return 3;
  }
  SDL_AddEventWatch(Watch, nullptr);
  std::thread(ReadCommands, std::string(argv[1])).detach();
  try {
    NotingFrontend noting(*frontend);
    yard::Console con(noting, "yardgame");
    yard::game::Game game(con);
    game.mapsDir = argv[2];
    yard::game::Run(game);
  } catch (const yard::ProgramExit&) {
  }
  frontend.reset();
  std::fflush(stdout);
  // The command reader may still wait for a line.
  std::_Exit(0);
}
