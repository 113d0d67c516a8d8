/*
 * Keeps bullets in reusable slots and advances them one cell per update. Firing only fills a slot;
 * UpdateBullets then erases each flying bullet, restores the tile under it, moves it, settles what
 * it meets and draws it if still active.
 */
#include "game/bullets.h"

#include "core/text.h"
#include "game/match.h"

namespace yard::game {

namespace {

constexpr float kBulletColour = 15;
constexpr float kBulletGlyph = 248;

}  // namespace

// The shot starts on the shooter's own cell, but UpdateBullets moves it before testing for
// players, so the first cell tested is the neighbouring one.
bool FireBullet(BulletTable& table, int x, int y, int direction) {
  for (Bullet& b : table.slots) {
    if (!b.active) {
      b = Bullet{true, x, y, direction};
      return true;
    }
  }
  return false;
}

void ClearBullets(BulletTable& table) {
  for (Bullet& b : table.slots) b.active = false;
}

void UpdateBullets(Game& g) {
  Console& con = g.con;
  int& d = g.bullets.dash;
  for (Bullet& b : g.bullets.slots) {
    if (!b.active) continue;

    BlankCell(con, b.x, b.y);
    std::string_view left = CellAt(g.grid, b.x, b.y);
    DashPosition(left, d);
    // A Fake or Water the bullet flew over shows again in its own colour.
    if (RestFrom(left, d + 2) == kFakeCode) DrawCell(con, b.x, b.y, NumberValue(left.substr(0, d)), 178);
    if (RestFrom(left, d + 2) == kWaterCode)
      DrawCell(con, b.x, b.y, NumberValue(left.substr(0, d)), NumberValue(RestFrom(left, d + 1)));

    switch (b.direction) {
      case 0:
        --b.y;
        break;
      case 1:
        ++b.y;
        break;
      case 2:
        ++b.x;
        break;
      default:
        --b.x;
        break;
    }
    // One step takes a bullet from the field no further than the margin, so the lookup below stays
    // inside the grid.
    if (b.y == 0 || b.y == kMapHeight + 1) b.active = false;
    if (b.x == 0 || b.x == kMapWidth + 1) b.active = false;

    std::string_view reached = CellAt(g.grid, b.x, b.y);
    if (reached != kEmptyCell) {
      b.active = false;
      DashPosition(reached, d);
      const std::string_view rest = RestFrom(reached, d + 2);
      if (rest == kBreakableCode) {
        // Only field cells hold a Breakable: the margin reads as the empty text.
        g.grid.at(b.x, b.y) = kEmptyCell;
        BlankCell(con, b.x, b.y);
      } else if (rest == kWaterCode || rest == kFakeCode) {
        // Undoes the stop above; the tile stays in the grid, so the next update can redraw it.
        b.active = true;
      }
    }

    // There is no break, so two players on one cell each lose a point.
    for (PlayerState& p : g.players) {
      if (b.x == p.x && b.y == p.y) {
        b.active = false;
        --p.health;
      }
    }
    if (b.active) DrawCell(con, b.x, b.y, kBulletColour, kBulletGlyph);
  }
}

}  // namespace yard::game
