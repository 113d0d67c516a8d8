#include "platform/terminal/terminal_mode.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace yard {

namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;

// What the signal handlers need, set up before any handler is installed.
// Only one terminal front end exists at a time.
termios gSaved;   // the terminal as it was found
termios gWanted;  // the mode the program runs it in now
volatile sig_atomic_t gActive = 0;
volatile sig_atomic_t gGraphics = 0;
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gContinued = 0;
volatile sig_atomic_t gMouse = 0;
volatile sig_atomic_t gContinues = 0;  // SIGCONTs handled, to tell a stop that did not happen
int gWakeWrite = -1;
// What pixels on the 40 x 25 screen add to entering and leaving it; set
// once, before the first switch.
char gPixelEnter[16];
std::size_t gPixelEnterSize = 0;
char gPixelLeave[64];
std::size_t gPixelLeaveSize = 0;

constexpr char kEnterGraphics[] = "\x1b[?1049h\x1b[?25l";
// Pasted text comes marked, so it can be typed in whole (the key buffer
// holds only 15 keys); on for the whole run.
constexpr char kPasteOn[] = "\x1b[?2004h";
// The scroll margins are reset with the cursor saved around it, since
// resetting them moves it.
constexpr char kRestoreGraphics[] = "\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?2004l\x1b[?1049l";
constexpr char kRestoreText[] =
    "\x1b[?2026l\x1b"
    "7\x1b[r\x1b"
    "8\x1b[0m\x1b[?25h\x1b[?2004l";
// Mouse reporting of presses, releases and motion with a button held, in the
// SGR form (any size of terminal, releases with their button).
constexpr char kMouseOn[] = "\x1b[?1002h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1002l";

// Set while bytes are being written: a signal that comes then may leave a
// sequence cut short on the terminal.
volatile sig_atomic_t gWriting = 0;

void WriteAll(const char* p, std::size_t n) noexcept {
  const sig_atomic_t was = gWriting;
  gWriting = 1;
  while (n > 0) {
    ssize_t w = ::write(kOut, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  gWriting = was;
}

template <std::size_t N>
void WriteAll(const char (&s)[N]) noexcept {
  WriteAll(s, N - 1);
}

// Async-signal-safe: only write() and tcsetattr().
void RestoreTerminal() noexcept {
  if (!gActive) return;
  // CAN ends a sequence a signal cut short; only then, since some
  // terminals show it as a glyph.
  if (gWriting) WriteAll("\x18");
  if (gMouse) WriteAll(kMouseOff);
  if (gGraphics) {
    if (gPixelLeaveSize > 0) WriteAll(gPixelLeave, gPixelLeaveSize);
    WriteAll(kRestoreGraphics);
  } else {
    WriteAll(kRestoreText);
  }
  ::tcsetattr(kIn, TCSADRAIN, &gSaved);
}

void ReenterTerminal() noexcept {
  if (!gActive) return;
  ::tcsetattr(kIn, TCSADRAIN, &gWanted);
  WriteAll(kPasteOn);
  if (gGraphics) {
    WriteAll(kEnterGraphics);
    WriteAll(gPixelEnter, gPixelEnterSize);
  }
  if (gMouse) WriteAll(kMouseOn);
}

void Wake() noexcept {
  if (gWakeWrite < 0) return;
  char b = 1;
  ssize_t ignored = ::write(gWakeWrite, &b, 1);
  (void)ignored;
}

// Installed with SA_RESETHAND: once the terminal is back, the signal does
// what it would have done without us.
void OnFatal(int sig) {
  RestoreTerminal();
  gActive = 0;
  ::raise(sig);
}

void OnWinch(int) {
  int e = errno;
  gResized = 1;
  Wake();
  errno = e;
}

void OnCont(int) {
  int e = errno;
  ReenterTerminal();
  gContinues = gContinues + 1;
  gContinued = 1;
  Wake();
  errno = e;
}

void OnStop(int sig) {
  int e = errno;
  RestoreTerminal();
  struct sigaction dfl {
  }, mine{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  const sig_atomic_t continuesBefore = gContinues;
  ::raise(sig);  // stops here until continued; SIGCONT re-enters the mode
  ::sigaction(sig, &mine, nullptr);
  // The kernel discards a stop sent to an orphaned process group (a program
  // that a tmux pane's command started, say): it runs on, and without this
  // on the shell's screen with echo and line mode.
  if (gContinues == continuesBefore) {
    ReenterTerminal();
    gContinued = 1;
    Wake();
  }
  errno = e;
}

// Every signal whose default action ends the process (SIGKILL aside, which
// nothing can catch), and at run time the real-time ones, which end it too.
constexpr int kFatalSignals[] = {
    SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,    SIGILL,  SIGTRAP,
    SIGSYS,    SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// The program's own faults: handled even when the program was started with
// them ignored, since a fault ends it all the same.
constexpr int kFaultSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

struct Handler {
  int sig;
  void (*fn)(int);
  int flags;
};
struct sigaction gPrevious[NSIG];
bool gInstalled[NSIG];

void ForEachHandler(void (*apply)(const Handler& h)) {
  for (int sig : kFatalSignals) apply(Handler{sig, OnFatal, static_cast<int>(SA_RESETHAND)});
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) apply(Handler{sig, OnFatal, static_cast<int>(SA_RESETHAND)});
  apply(Handler{SIGWINCH, OnWinch, SA_RESTART});
  apply(Handler{SIGCONT, OnCont, SA_RESTART});
  apply(Handler{SIGTSTP, OnStop, SA_RESTART});
}

void InstallHandlers() {
  ForEachHandler([](const Handler& h) {
    gInstalled[h.sig] = false;
    struct sigaction found {};
    if (::sigaction(h.sig, nullptr, &found) != 0) return;
    // A signal the program was started with ignored (nohup, a shell's
    // trap '') is left ignored: it ends nothing.
    const bool fault = std::find(std::begin(kFaultSignals), std::end(kFaultSignals), h.sig) != std::end(kFaultSignals);
    if (found.sa_handler == SIG_IGN && h.fn == OnFatal && !fault) return;
    struct sigaction sa {};
    sa.sa_handler = h.fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = h.flags;
    if (::sigaction(h.sig, &sa, &gPrevious[h.sig]) == 0) gInstalled[h.sig] = true;
  });
}

void RemoveHandlers() {
  ForEachHandler([](const Handler& h) {
    if (gInstalled[h.sig]) ::sigaction(h.sig, &gPrevious[h.sig], nullptr);
    gInstalled[h.sig] = false;
  });
}

// Before the switch: keys read one by one without echo (so typing does not
// disturb the picture), otherwise the terminal as found.
termios StartupMode(const termios& t) {
  termios m = t;
  m.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  m.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  m.c_cc[VMIN] = 0;
  m.c_cc[VTIME] = 0;
  return m;
}

termios RawMode(const termios& t) {
  termios m = t;
  m.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  m.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  m.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  m.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  m.c_cflag |= CS8;
  m.c_cc[VMIN] = 0;
  m.c_cc[VTIME] = 0;
  return m;
}

void SetMode(const termios& mode) {
  gWanted = mode;
  ::tcsetattr(kIn, TCSADRAIN, &gWanted);
}

}  // namespace

bool SaveTerminal() { return ::tcgetattr(kIn, &gSaved) == 0; }

void WriteAll(std::string_view bytes) noexcept { WriteAll(bytes.data(), bytes.size()); }

void BeginTerminal(int wakeWrite) {
  gWakeWrite = wakeWrite;
  gWanted = StartupMode(gSaved);
  gGraphics = 0;
  gMouse = 0;
  gActive = 1;
  InstallHandlers();
  SetMode(gWanted);
  WriteAll(kPasteOn);
}

void EndTerminal() {
  RestoreTerminal();
  gActive = 0;
  gMouse = 0;
  RemoveHandlers();
  gWakeWrite = -1;
}

void SetPixelSwitch(std::string_view enter, std::string_view leave) {
  gPixelEnterSize = std::min(enter.size(), sizeof gPixelEnter);
  std::copy_n(enter.data(), gPixelEnterSize, gPixelEnter);
  gPixelLeaveSize = std::min(leave.size(), sizeof gPixelLeave);
  std::copy_n(leave.data(), gPixelLeaveSize, gPixelLeave);
}

void EnterGraphicsMode(bool pixels) {
  SetMode(RawMode(gSaved));
  WriteAll(kEnterGraphics);
  if (pixels) WriteAll(gPixelEnter, gPixelEnterSize);
  gGraphics = 1;
}

void LeaveGraphicsMode(bool pixels) {
  if (pixels) WriteAll(gPixelLeave, gPixelLeaveSize);
  WriteAll("\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l");
  gGraphics = 0;
  SetMode(StartupMode(gSaved));
}

bool MouseReporting() { return gMouse; }

void SetMouseReporting(bool on) {
  if (on == static_cast<bool>(gMouse)) return;
  if (on) {
    // Set first: a signal arriving between the two still turns it off.
    gMouse = 1;
    WriteAll(kMouseOn);
  } else {
    WriteAll(kMouseOff);
    gMouse = 0;
  }
}

bool TakeResized() {
  if (!gResized) return false;
  gResized = 0;
  return true;
}

bool TakeContinued() {
  if (!gContinued) return false;
  gContinued = 0;
  return true;
}

}  // namespace yard
