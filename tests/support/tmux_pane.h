// One program, or a shell, in a tmux pane of its own tmux server, started in
// a fresh folder: keys, pastes and the screen as a person at that terminal
// has them.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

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

// The column of the editor's cursor glyph on its row, counted in cells;
// -1 when it is not on the screen.
inline int CursorColumn(const std::string& screen) {
  const std::size_t at = screen.find("\u253C");
  if (at == std::string::npos) return -1;
  const std::size_t lineStart = screen.rfind('\n', at) + 1;
  int columns = 0;
  for (std::size_t i = lineStart; i < at; ++i)
    if ((static_cast<unsigned char>(screen[i]) & 0xC0) != 0x80) ++columns;
  return columns / 2 + 1;
}

// The child of process `parent` (its first, should there be more); 0 when
// there is none. A parent of 0 would name the kernel's own processes.
inline pid_t ChildOf(pid_t parent) {
  if (parent <= 0) return 0;
  return static_cast<pid_t>(std::atol(Shell("pgrep -P " + std::to_string(parent)).c_str()));
}

// A shell's command line for a pane of its own, such as
// "bash --norc --noprofile": the test types its commands in it.
struct ShellCommand {
  std::string line;
};

// One program, or a shell, in its own tmux server, in a fresh folder of its
// own. What runs there has no display to open a window on: it is in the
// terminal.
class Pane {
 public:
  // `wrapper`, when given, is a command line that runs the program, which it
  // names as {}: "script -q -c {} log" records what the program writes.
  explicit Pane(const std::filesystem::path& program, const std::string& wrapper = "") {
    std::string run = Quote(program.string());
    if (const std::size_t at = wrapper.find("{}"); at != std::string::npos)
      run = std::string(wrapper).replace(at, 2, run);
    start(run + "; echo status=$?; sleep 60");
  }
  explicit Pane(const ShellCommand& shell) { start(shell.line); }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;
  ~Pane() {
    // Only a server this pane started; none has an empty name.
    if (!socket_.empty()) Shell(tmux() + " kill-server >/dev/null 2>&1");
  }
  bool started() const { return started_; }
  const std::filesystem::path& dir() const { return folder_.path(); }

  // Key names as tmux knows them: "Enter", "C-c", "Left Left".
  void keys(const std::string& k) { Shell(tmux() + " send-keys -t p " + k + " >/dev/null 2>&1"); }
  void text(const std::string& t) { keys("-l " + Quote(t)); }
  // A line typed at a shell.
  void line(const std::string& t) {
    text(t);
    keys("Enter");
  }
  // As a terminal pastes: one write, bracketed when the program asked for it.
  void paste(const std::string& t) {
    Shell(tmux() + " set-buffer -b paste -- " + Quote(t) + " && " + tmux() +
          " paste-buffer -p -d -b paste -t p >/dev/null 2>&1");
  }
  std::string screen() { return Shell(tmux() + " capture-pane -p -t p 2>/dev/null"); }
  // The lines that scrolled off the top, then the screen.
  std::string history() { return Shell(tmux() + " capture-pane -p -S - -t p 2>/dev/null"); }
  // The screen with its colours, as the escape sequences that set them.
  std::string colours() { return Shell(tmux() + " capture-pane -p -e -t p 2>/dev/null"); }
  void resize(int columns, int rows) {
    Shell(tmux() + " resize-window -t p -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
          " >/dev/null 2>&1");
  }
  // Polls for up to twenty seconds: a loaded machine takes longer, not fails.
  template <typename Pred>
  bool waitUntil(Pred pred) {
    for (int i = 0; i < 400; ++i) {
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
  // The process the pane started: the shell that runs the program, or the
  // shell of a ShellCommand.
  pid_t panePid() { return static_cast<pid_t>(std::atol(format("#{pane_pid}").c_str())); }
  // The program itself: the child of the pane's shell.
  pid_t programPid() { return ChildOf(panePid()); }

 private:
  void start(const std::string& command) {
    socket_ = "yard-pane-" + std::to_string(getpid()) + "-" + dir().filename().string();
    int status = 0;
    Shell(tmux() + " new-session -d -s p -x 80 -y 25 -c " + Quote(dir().string()) + " " +
              Quote("env -u TMUX -u DISPLAY -u WAYLAND_DISPLAY " + command) + " >/dev/null 2>&1",
          &status);
    if (status == 0) Shell(tmux() + " set-option -t p status off >/dev/null 2>&1");
    started_ = status == 0;
  }
  std::string tmux() const { return "tmux -L " + Quote(socket_) + " -f /dev/null"; }
  TempFolder folder_{"yard-pane"};
  std::string socket_;
  bool started_ = false;
};

}  // namespace yard::testing
