// yardreplay: plays back a recorded match, the newest one kept on this
// machine or the replay file named, in the window or the terminal.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/console.h"
#include "core/replay_file.h"
#include "platform/keep/match_store.h"
#include "platform/select/open_frontend.h"
#include "replay/controls.h"
#include "replay/playback.h"
#include "replay/replay_player.h"
#include "replay/screen.h"

namespace {

using yard::replay::Action;

// Used as a printf format: it must keep its single %s, which main fills with the match folder.
constexpr const char* kUsage =
    "usage: yardreplay [FILE]\n"
    "Plays back a recorded match: FILE, or else the newest match kept in %s.\n";

// A record is a few kilobytes; a file far beyond what one can hold is not one.
constexpr std::uintmax_t kMaxFileSize = std::uintmax_t{64} << 20;

// Reads the whole file and hands its bytes to ReadReplayFile. On false, why holds the words main
// prints after the path, and record is not to be used.
bool ReadRecord(const std::string& path, yard::MatchRecord& record, std::string& why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    why = "no such file";
    return false;
  }
  // Refuses folders and devices before anything is opened; a pipe, for one, could block the open.
  if (!fs::is_regular_file(st)) {
    why = "not a file";
    return false;
  }
  // On failure file_size returns the largest uintmax_t, so a size that cannot be read is refused
  // here too.
  if (fs::file_size(path, ec) > kMaxFileSize) {
    why = std::string(yard::ReplayErrorText(yard::ReplayError::kNotReplay));
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    why = std::strerror(errno);
    return false;
  }
  const yard::ReplayError e = yard::ReadReplayFile(bytes, record);
  if (e != yard::ReplayError::kNone) {
    why = std::string(yard::ReplayErrorText(e));
    return false;
  }
  return true;
}

// Runs until a quit key: endProgram throws ProgramExit, which leaves this endless loop and is
// caught in main.
void Play(yard::Console& con, yard::replay::ReplayPlayer& player) {
  using namespace yard::replay;
  Playback playback(player, con.monotonic());
  for (;;) {
    DrawReplay(con, player, playback.speed(), playback.playing());
    std::string key;
    if (playback.playing()) {
      con.pauseUntil(playback.nextFrameAt());
      key = con.inkey();
      // With no key, the frames due are stepped. A key is handled first, and the frames it held up
      // are caught up on the next round or dropped by the new anchor.
      if (key.empty()) {
        playback.catchUp(con.monotonic());
        continue;
      }
    } else {
      key = con.waitKey();
    }
    const uint16_t code = yard::KeyCodeOfText(key);
    const Action action = ActionOfKey(code);
    if (action == Action::kQuit) con.endProgram();
    playback.apply(action, code, con.monotonic());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = yard::MatchFolderHere();
  // Too many arguments print the usage to stderr and exit with 2; asking for help prints it to
  // stdout and exits with 0.
  if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
    std::fprintf(argc > 2 ? stderr : stdout, kUsage, folder.empty() ? "the user's data folder" : folder.c_str());
    return argc > 2 ? 2 : 0;
  }
  std::string path;
  if (argc == 2) {
    path = argv[1];
  } else {
    const std::vector<std::string> kept = yard::KeptMatchFiles(folder);
    if (kept.empty()) {
      std::fprintf(stderr, "yardreplay: no match kept in %s yet; name a replay file\n",
                   folder.empty() ? "the user's data folder (HOME is not set)" : folder.c_str());
      return 1;
    }
    // Relies on the list being in order of age, with the newest last.
    path = kept.back();
  }

  yard::MatchRecord record;
  std::string why;
  if (!ReadRecord(path, record, why)) {
    std::fprintf(stderr, "yardreplay: %s: %s\n", path.c_str(), why.c_str());
    return 1;
  }
  yard::replay::ReplayPlayer player(std::move(record));
  // Checked before the front end opens, so a map that fails costs no window and its message goes
  // to stderr.
  if (!player.ok()) {
    std::fprintf(stderr, "yardreplay: %s: the map of this match cannot be laid out (%s)\n", path.c_str(),
                 player.error().c_str());
    return 1;
  }

  std::unique_ptr<yard::Frontend> frontend = yard::OpenFrontend(why, yard::replay::kLook);
  if (!frontend) {
    std::fprintf(stderr, "yardreplay: %s\n", why.c_str());
    return 1;
  }
  // Quitting is an exception, so con is destroyed on the way out while frontend, declared before
  // it, still lives.
  try {
    yard::Console con(*frontend, "yardreplay");
    con.setMode();
    Play(con, player);
  } catch (const yard::ProgramExit&) {
  }
  return 0;
}
