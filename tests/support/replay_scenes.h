// Matches played through the game's own states on the headless front end,
// for the replay tests: each scene chooses its maps at the map menu, plays
// its keys one a frame, answers "Again y/N", and keeps what the live match
// showed after every frame and the records the front end was handed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/map_grid.h"
#include "core/map_file.h"
#include "game/game.h"
#include "game/match.h"
#include "platform/frontend.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"

namespace yard::testing {

// A picture, as a 64-bit FNV-1a of its cells and, when it shows, the cursor
// (a hidden one is no part of the picture).
inline uint64_t PictureHash(const ScreenImage& image) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  for (const Cell& c : image.cells) {
    mix(c.glyph);
    mix(c.colour);
  }
  if (image.cursor.visible) {
    mix(static_cast<uint8_t>(image.cursor.row));
    mix(static_cast<uint8_t>(image.cursor.col));
    mix(image.cursor.insert);
    mix(image.cursor.colour);
  }
  return h;
}

// The keys of a match, by frame from 1; 0 for none.
using KeyScript = std::function<uint16_t(uint64_t frame)>;

// Every key of both players, and frames of none, in an order that looks
// played: runs of one player's moves and shots from a fixed seed.
inline KeyScript Wander(uint32_t seed) {
  static const uint16_t kKeys[] = {ExtendedKey(scan::kUp),
                                   ExtendedKey(scan::kDown),
                                   ExtendedKey(scan::kRight),
                                   ExtendedKey(scan::kLeft),
                                   'p',
                                   ';',
                                   '\'',
                                   'l',
                                   't',
                                   'g',
                                   'h',
                                   'f',
                                   'w',
                                   's',
                                   'd',
                                   'a'};
  return [state = seed](uint64_t) mutable -> uint16_t {
    state = state * 1664525u + 1013904223u;
    const uint32_t r = state >> 8;
    if (r % 3 == 0) return 0;
    return kKeys[(r >> 4) % 16];
  };
}

struct SceneMatch {
  std::string choice;  // typed at the map menu, Enter included
  KeyScript keys;
  uint64_t frames;    // Esc after this many, unless the match ended first
  std::string again;  // typed at "Again y/N" (Enter included) when it ends
};

struct LiveMatch {
  std::vector<uint64_t> pictures;  // after the set-up, then after each frame
};

struct SceneResult {
  std::vector<LiveMatch> matches;
  std::vector<std::string> records;  // as handed to the front end
};

// Plays the matches one after the other in one run of the game.
inline SceneResult PlayScene(const std::string& mapsDir, const std::vector<SceneMatch>& matches) {
  using namespace yard::game;
  HeadlessFrontend fe;
  Console con(fe, "yardgame");
  Game g(con);
  g.mapsDir = mapsDir;
  con.setErrorHandler([&g](const ConsoleError&) { g.state = State::ErrorScreen; });
  con.setMode();
  SceneResult out;
  State s = State::MapMenu;
  std::size_t next = 0;
  fe.typeText(matches[0].choice);
  {
    while (next < matches.size()) {
      try {
        switch (s) {
          case State::MapMenu:
            s = MapMenu(g);
            break;
          case State::Setup:
            s = Setup(g);
            break;
          case State::Match: {
            const SceneMatch& m = matches[next];
            LiveMatch live;
            live.pictures.push_back(PictureHash(con.screen().image()));
            KeyScript keys = m.keys;
            bool over = false;
            bool escaped = false;
            try {
              for (uint64_t n = 1; !over; ++n) {
                const uint16_t key = n > m.frames ? 27 : keys(n);
                if (key) fe.type(key);
                over = MatchFrame(g);
                live.pictures.push_back(PictureHash(con.screen().image()));
              }
            } catch (const ProgramExit&) {
              escaped = true;  // the program ended in that frame: it drew nothing
            }
            out.matches.push_back(std::move(live));
            ++next;
            if (escaped) {
              next = matches.size();
              break;
            }
            fe.typeText(m.again);
            if (next < matches.size()) fe.typeText(matches[next].choice);
            s = State::MatchEnd;
            break;
          }
          case State::MatchEnd:
            s = MatchEnd(g);
            break;
          case State::ErrorScreen:
            s = ErrorScreen(g);
            break;
          default:
            next = matches.size();
            break;
        }
      } catch (const ConsoleError& e) {
        con.raise(e);
        s = g.state;
      }
    }
  }
  out.records = fe.keptMatches();
  return out;
}

}  // namespace yard::testing
