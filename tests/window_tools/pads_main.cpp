// window_pads: the game in the window, with SDL's virtual game controllers
// standing in for real ones, for the end-to-end tests. It reads commands, one
// a line, from the file (a FIFO) named by its argument, and answers each
// with a line on standard output once it is done:
//
//   plug N                 a controller named N comes
//   unplug N               it goes
//   press N BUTTON         SDL's button names: a b x y back start dpup ...
//   release N BUTTON
//   axis N AXIS VALUE      leftx lefty triggerleft ...; -32768 .. 32767
#include <SDL.h>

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

std::map<std::string, SDL_Joystick*> g_pads;

// The controller events the program's event loop has produced, seen as SDL
// queues them (on the program's thread).
std::mutex g_seenLock;
std::condition_variable g_seenChanged;
std::vector<SDL_Event> g_seen;

int Watch(void*, SDL_Event* event) {
  if (event->type >= SDL_CONTROLLERAXISMOTION && event->type <= SDL_CONTROLLERDEVICEREMAPPED) {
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
      match = [=](const SDL_Event& e) {
        return e.type == SDL_CONTROLLERAXISMOTION && e.caxis.which == id && e.caxis.axis == a &&
               e.caxis.value == static_cast<Sint16>(value);
      };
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
    yard::Console con(*frontend, "yardgame");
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
