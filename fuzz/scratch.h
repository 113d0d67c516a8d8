// The one scratch folder of a fuzz target's process, made in the temporary
// folder on first use and removed with all it holds when the process exits,
// or is interrupted or told to end (SIGINT, SIGTERM, SIGHUP), so runs of the
// targets leave nothing behind.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace yard::fuzz {

inline std::string& ScratchPath() {
  static std::string path;
  return path;
}

namespace scratch_detail {

// What the signal handler needs, set before it is installed: the path in a
// buffer of its own and the handlers it takes over from (the fuzzer's own,
// which print the run's figures and end it).
inline char gPath[4096];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
inline struct sigaction gPrevious[std::size(kSignals)];

// Only calls that are safe in a signal handler: the folder's entries read
// with getdents64 and unlinked, a folder among them removed when empty (the
// programs make no folders), then the folder itself.
inline void RemoveScratch() noexcept {
  const int fd = ::open(gPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buf[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        // struct linux_dirent64: inode, offset, record length, type, name.
        unsigned short length;
        std::memcpy(&length, buf + at + 16, sizeof length);
        const char* name = buf + at + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && ::unlinkat(fd, name, 0) != 0)
          ::unlinkat(fd, name, AT_REMOVEDIR);
        at += length;
      }
    }
    ::close(fd);
  }
  ::rmdir(gPath);
}

inline void OnEnd(int sig, siginfo_t* info, void* context) {
  const int saved = errno;
  RemoveScratch();
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] != sig) continue;
    const struct sigaction& before = gPrevious[i];
    if (before.sa_flags & SA_SIGINFO) {
      if (before.sa_sigaction) before.sa_sigaction(sig, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      before.sa_handler(sig);
    } else if (before.sa_handler == SIG_DFL) {
      ::signal(sig, SIG_DFL);
      ::raise(sig);
    }
  }
  errno = saved;
}

inline void CleanOnSignals(const std::string& path) {
  if (path.size() >= sizeof gPath) return;
  std::memcpy(gPath, path.c_str(), path.size() + 1);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    // A signal the process was started with ignored ends nothing.
    if (::sigaction(kSignals[i], nullptr, &gPrevious[i]) != 0 || gPrevious[i].sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_sigaction = OnEnd;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    ::sigaction(kSignals[i], &sa, &gPrevious[i]);
  }
}

}  // namespace scratch_detail

inline const std::string& ScratchFolder(const char* prefix) {
  std::string& path = ScratchPath();
  if (path.empty()) {
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / (std::string(prefix) + "-XXXXXX")).string();
    if (ec || !mkdtemp(tmpl.data())) {
      std::fprintf(stderr, "%s: no scratch folder\n", prefix);
      std::abort();
    }
    path = tmpl;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchPath(), ignored);
    });
    scratch_detail::CleanOnSignals(path);
  }
  return path;
}

}  // namespace yard::fuzz
