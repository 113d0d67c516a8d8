/*
 * Plays the match one key at a time: PlayMatch repeats MatchFrame, which takes a key, records it
 * and hands it to MatchStep for the players, the bullets and the redraw. A bullet placed by Player
 * 1 takes the frame from Player 2. The dash position in g.dash outlives cells, players and frames,
 * so a step depends on earlier ones and the record has to start with its value.
 */
#include "game/match.h"

#include "core/text.h"
#include "game/bullets.h"
#include "game/frame_pause.h"
#include "game/health.h"
#include "game/keys.h"

namespace yard::game {

namespace {

constexpr int kDashSearch = 20;

// Moves and shots in the order they are tested: up, down, right, left.
constexpr int kDx[4] = {0, 0, 1, -1};
constexpr int kDy[4] = {-1, 1, 0, 0};

// Whether the player may leave its cell in that direction (no edge test for
// shots: the margin is never open).
bool InsideAfterMove(int dir, int x, int y) {
  switch (dir) {
    case 0:
      return y != 1;
    case 1:
      return y != kMapHeight;
    case 2:
      return x != kMapWidth;
    default:
      return x != 1;
  }
}

}  // namespace

// The empty text is static because a reference to it is returned.
const CellText& CellAt(const MapGrid& grid, int x, int y) {
  static const CellText kOutside;
  if (x < 0 || x > kMapWidth + 1 || y < 0 || y > kMapHeight + 1) return kOutside;
  return grid.at(x, y);
}

// Later dashes overwrite earlier ones: "14- 178" gives 3, and RestFrom(text, 3 + 2) is then "178".
void DashPosition(std::string_view text, int& d) {
  const int n = text.size() < kDashSearch ? static_cast<int>(text.size()) : kDashSearch;
  for (int p = 1; p <= n; ++p)
    if (text[p - 1] == '-') d = p;
}

std::string_view RestFrom(std::string_view text, int p) {
  if (p < 1) p = 1;
  if (static_cast<std::size_t>(p - 1) >= text.size()) return {};
  return text.substr(p - 1);
}

bool IsOpenAhead(std::string_view target, int d) {
  if (target == kEmptyCell) return true;
  return RestFrom(target, d + 2).substr(0, 3) == kFakeCode;
}

void BlankCell(Console& con, int x, int y) {
  con.locate(MapScreenRow(y), MapScreenCol(x));
  con.print(" ");
}

bool PlayerStep(Game& g, int player, std::string_view key) {
  Console& con = g.con;
  PlayerState& p = g.players[player];
  const float glyph = static_cast<float>(player + 1);
  std::string_view arrows[4];
  const std::string_view* move = kPlayer2Move;
  const std::string_view* fire = kPlayer2Fire;
  if (player == 0) {
    for (int i = 0; i < 4; ++i) arrows[i] = g.arrowKeys[i];
    move = arrows;
    fire = kPlayer1Fire;
  }

  std::string_view own = CellAt(g.grid, p.x, p.y);
  DashPosition(own, g.dash);
  // After a move below, this is still the dash of the cell the frame began on, and the shot test
  // uses it too. A cell without a dash leaves the earlier value.
  const int d = g.dash;
  // Puts the Fake's shade back before a move away; if the player stays, its glyph is drawn over it
  // further down.
  if (RestFrom(own, d + 2) == kFakeCode) DrawCell(con, p.x, p.y, NumberValue(own.substr(0, d)), 178);
  if (!key.empty() && own == kEmptyCell) BlankCell(con, p.x, p.y);

  for (int dir = 0; dir < 4; ++dir) {
    if (key == move[dir] && InsideAfterMove(dir, p.x, p.y) &&
        IsOpenAhead(CellAt(g.grid, p.x + kDx[dir], p.y + kDy[dir]), d)) {
      p.x += kDx[dir];
      p.y += kDy[dir];
      DrawCell(con, p.x, p.y, p.colour, glyph);
    }
  }
  DrawCell(con, p.x, p.y, p.colour, glyph);

  for (int dir = 0; dir < 4; ++dir) {
    if (key == fire[dir] && IsOpenAhead(CellAt(g.grid, p.x + kDx[dir], p.y + kDy[dir]), d) &&
        FireBullet(g.bullets, p.x, p.y, dir))
      return true;
  }
  return false;
}

namespace {

void KeepRecord(Game& g, uint64_t frames) {
  // Frames without a key leave no entry in keys, so only this count tells how long the match ran.
  g.record.frames = frames;
  g.con.frontend().keepMatch(ReplayFileBytes(g.record));
}

}  // namespace

void BeginRecord(Game& g) {
  MatchRecord& r = g.record;
  r.mapName = g.mapName;
  r.mapBytes.clear();
  r.parseColour = g.parseColour;
  r.parseCode = g.parseCode;
  r.dash = g.dash;
  r.bulletDash = g.bullets.dash;
  r.keys.clear();
  r.frames = 0;
}

bool MatchFrame(Game& g) {
  const std::string key = g.con.inkey();
  // MatchStep does the counting, so the number is worked out ahead: the first frame after Setup's
  // 0 is recorded as 1.
  const uint64_t frame = g.frame + 1;
  if (!key.empty()) g.record.keys.push_back({static_cast<uint32_t>(frame), KeyCodeOfText(key)});
  // Esc ends the program inside the step: the record goes first.
  if (key == kMatchEscKey) KeepRecord(g, frame);
  const bool over = MatchStep(g, key);
  if (over) KeepRecord(g, frame);
  return over;
}

bool MatchStep(Game& g, std::string_view key) {
  ++g.frame;
  if (key == kMatchEscKey) g.con.endProgram();
  if (!PlayerStep(g, 0, key)) PlayerStep(g, 1, key);
  UpdateBullets(g);
  // Player 2's step, with its drawing, is left out when Player 1 fired; this loop draws both
  // either way.
  for (int i = 0; i < 2; ++i) {
    const PlayerState& p = g.players[i];
    DrawCell(g.con, p.x, p.y, p.colour, static_cast<float>(i + 1));
  }
  return EndOfFrameDisplay(g);
}

State PlayMatch(Game& g) {
  double deadline = g.con.monotonic();
  for (;;) {
    if (MatchFrame(g)) return State::MatchEnd;
    FramePause(g, deadline);
  }
}

}  // namespace yard::game
