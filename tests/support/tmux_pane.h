// One program in a tmux pane of its own tmux server, started in a fresh
// folder: keys, pastes and the screen as a person at that terminal has them.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/files.h"

namespace yard::testing {

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The programs draw a character two columns wide; "Map" shows as "M a p".
inline std::string Spaced(const std::string& text) {
  std::string out;
  for (char c : text) (out += c) += ' ';
  out.pop_back();
  return out;
}

// One program in its own tmux server, in a fresh folder of its own.
class Pane {
 public:
  // `wrapper`, when given, is a command line that runs the program, which it
  // names as {}: "script -q -c {} log" records what the program writes.
  explicit Pane(const std::filesystem::path& program, const std::string& wrapper = "") {
    std::string tmpl = (std::filesystem::temp_directory_path() / "yard-paste-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    socket_ = "yard-paste-" + std::to_string(getpid()) + "-" + dir_.filename().string();
    std::string run = Quote(program.string());
    if (const std::size_t at = wrapper.find("{}"); at != std::string::npos)
      run = std::string(wrapper).replace(at, 2, run);
    const std::string command = "env -u TMUX " + run + "; echo status=$?; sleep 60";
    int status = 0;
    Shell(tmux() + " new-session -d -s p -x 80 -y 25 -c " + Quote(dir_.string()) + " " + Quote(command) +
              " >/dev/null 2>&1",
          &status);
    if (status == 0) Shell(tmux() + " set-option -t p status off >/dev/null 2>&1");
    started_ = status == 0;
  }
  ~Pane() {
    Shell(tmux() + " kill-server >/dev/null 2>&1");
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  bool started() const { return started_; }
  const std::filesystem::path& dir() const { return dir_; }

  void keys(const std::string& k) { Shell(tmux() + " send-keys -t p " + k + " >/dev/null 2>&1"); }
  void text(const std::string& t) { keys("-l " + Quote(t)); }
  // As a terminal pastes: one write, bracketed when the program asked for it.
  void paste(const std::string& t) {
    Shell(tmux() + " set-buffer -b paste -- " + Quote(t) + " && " + tmux() +
          " paste-buffer -p -d -b paste -t p >/dev/null 2>&1");
  }
  std::string screen() { return Shell(tmux() + " capture-pane -p -t p 2>/dev/null"); }
  // Polls for up to fifteen seconds.
  template <typename Pred>
  bool waitUntil(Pred pred) {
    for (int i = 0; i < 300; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool waitFor(const std::string& shown) {
    return waitUntil([&] { return screen().find(shown) != std::string::npos; });
  }
  // A tmux format of the pane, such as "#{alternate_on}".
  std::string format(const std::string& f) {
    std::string s = Shell(tmux() + " display-message -p -t p " + Quote(f));
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }
  // "1" while the pane shows the alternate screen (the programs' 40 x 25).
  std::string alternate() { return format("#{alternate_on}"); }
  // The program itself: the child of the pane's shell.
  pid_t programPid() {
    const std::string shell = Shell(tmux() + " display-message -p -t p '#{pane_pid}'");
    return static_cast<pid_t>(std::atol(Shell("pgrep -P " + std::to_string(std::atol(shell.c_str()))).c_str()));
  }

 private:
  std::string tmux() const { return "tmux -L " + Quote(socket_) + " -f /dev/null"; }
  std::filesystem::path dir_;
  std::string socket_;
  bool started_ = false;
};

}  // namespace yard::testing
