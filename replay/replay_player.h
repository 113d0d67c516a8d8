// A recorded match played back with the game's own rules, off screen: the
// set-up reads the record's map as the game read its file, then each frame
// is the game's own step with the key that frame took. Any frame is reached
// by stepping from the start, so the picture of frame n is the one the match
// showed after its frame n.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/replay_file.h"
#include "platform/frontend.h"

namespace yard::replay {

// The match's beat: 40 frames a second.
inline constexpr double kFramesPerSecond = 40;

class ReplayPlayer {
 public:
  explicit ReplayPlayer(MatchRecord record);
  ~ReplayPlayer();
  ReplayPlayer(const ReplayPlayer&) = delete;
  ReplayPlayer& operator=(const ReplayPlayer&) = delete;

  // Whether the record's map could be laid out; if not, why (the message
  // of the error the game's set-up raised).
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The frame shown: 0 is the playfield as the set-up left it, n the picture
  // after the match's frame n.
  uint64_t frame() const { return frame_; }
  // The last frame there is to show: the match's last, or the one before it
  // when Esc ended the program in its last frame.
  uint64_t lastFrame() const { return lastFrame_; }
  bool atEnd() const { return frame_ >= lastFrame_; }

  // One frame on; false (and nothing changes) at the end.
  bool step();
  // To frame n (cut to lastFrame()): on from here when n is ahead, else
  // again from the start.
  void seek(uint64_t n);

  const ScreenImage& image() const;
  const MatchRecord& record() const { return record_; }

 private:
  struct Run;
  void restart();

  MatchRecord record_;
  std::unique_ptr<Run> run_;
  std::string error_;
  uint64_t frame_ = 0;
  uint64_t lastFrame_ = 0;
  std::size_t nextKey_ = 0;
};

}  // namespace yard::replay
