/*
 * Runs a thread that sleeps in poll() on two descriptors, an inotify watch on the folder and a
 * pipe. A change in the folder raises a counter and pushes an SDL event; a byte from stop()
 * through the pipe ends the thread.
 */
#include "platform/window/device_watch.h"

#include <SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace yard {

DeviceWatch::Start DeviceWatch::start(const char* folder, unsigned wakeEventType) {
  if (thread_.joinable()) return Start::kWatching;
  struct stat st;
  if (stat(folder, &st) != 0 && errno == ENOENT) return Start::kNoDevices;
  inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  // A new device node, and the change of its permissions that makes it
  // readable to us a moment later.
  if (inotify_ < 0 || inotify_add_watch(inotify_, folder, IN_CREATE | IN_DELETE | IN_ATTRIB) < 0 ||
      pipe2(stopPipe_, O_CLOEXEC) != 0) {
    // Whichever call failed, stop() closes just the descriptors that were opened, as the others
    // are still -1.
    stop();
    return Start::kCannotWatch;
  }
  thread_ = std::thread(&DeviceWatch::run, this, wakeEventType);
  return Start::kWatching;
}

void DeviceWatch::run(unsigned wakeEventType) {
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    char buf[4096];
    // Empties the queue, or poll() would return again at once; the non-blocking read ends the
    // loop. A burst read together counts as one change.
    while (read(inotify_, buf, sizeof buf) > 0) {
    }
    ++changes_;
    SDL_Event wake{};
    wake.type = wakeEventType;
    SDL_PushEvent(&wake);
  }
}

void DeviceWatch::stop() {
  if (thread_.joinable()) {
    const char bye = 0;
    if (write(stopPipe_[1], &bye, 1) == 1)
      thread_.join();
    else
      thread_.detach();
  }
  for (int* fd : {&inotify_, &stopPipe_[0], &stopPipe_[1]})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
}

}  // namespace yard
