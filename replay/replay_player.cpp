#include "replay/replay_player.h"

#include <limits>
#include <utility>

#include "core/console.h"
#include "core/no_screen.h"
#include "game/game.h"
#include "game/keys.h"
#include "game/match.h"

namespace yard::replay {

struct ReplayPlayer::Run {
  NoScreen fe;
  Console con{fe, "yardreplay"};
  game::Game g{con};
};

ReplayPlayer::ReplayPlayer(MatchRecord record) : record_(std::move(record)) {
  lastFrame_ = record_.frames;
  if (!record_.keys.empty()) {
    const RecordedKey& last = record_.keys.back();
    if (last.frame == record_.frames && KeyText(last.key) == game::kMatchEscKey) --lastFrame_;
  }
  restart();
}

ReplayPlayer::~ReplayPlayer() = default;

void ReplayPlayer::restart() {
  run_ = std::make_unique<Run>();
  frame_ = 0;
  nextKey_ = 0;
  game::Game& g = run_->g;
  // As the map menu and the matches before this one left the game.
  g.mapName = record_.mapName;
  g.parseColour = record_.parseColour;
  g.parseCode = record_.parseCode;
  g.dash = record_.dash;
  g.bullets.dash = record_.bulletDash;
  for (int i = 0; i < 4; ++i) g.arrowKeys[i] = ExtendedKeyText(game::kPlayer1MoveScans[i]);
  try {
    run_->con.setMode();
    g.reader.openBytes(record_.mapBytes);
    game::Setup(g);
  } catch (const ConsoleError& e) {
    error_ = e.what();
    lastFrame_ = 0;
  }
}

bool ReplayPlayer::step() {
  if (atEnd() || !ok()) return false;
  const uint64_t n = frame_ + 1;
  std::string_view key;
  std::string text;
  if (nextKey_ < record_.keys.size() && record_.keys[nextKey_].frame == n) {
    text = KeyText(record_.keys[nextKey_++].key);
    key = text;
  }
  try {
    const bool over = game::MatchStep(run_->g, key);
    frame_ = n;
    // The match cannot end before its record does; if it did, the record
    // was made by other rules, and the end is where the match ended here.
    if (over) lastFrame_ = frame_;
  } catch (const ConsoleError&) {
    // Rules the match was played by could not fail here; the record ends
    // where these do.
    lastFrame_ = frame_;
    return false;
  }
  return true;
}

void ReplayPlayer::seek(uint64_t n) {
  if (n > lastFrame_) n = lastFrame_;
  if (n < frame_) restart();
  while (frame_ < n && step()) {
  }
}

const ScreenImage& ReplayPlayer::image() const { return run_->con.screen().image(); }

}  // namespace yard::replay
