// Keys a front end holds back while a typed line is read, for front ends
// whose keys otherwise go straight into the key buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/frontend.h"

namespace yard {

// Beyond the key buffer's room keys are lost, as on a PC, so a match never
// lags behind held keys; while a line is read, keys that come in a burst
// (a typing tool, a paste) wait here in order for room, up to a line's
// length (past it they are refused with the beep, but Enter and a break
// still come), and once keys wait, later ones queue behind them. When the line
// ends, as many as the buffer would hold are kept.
class LineKeys {
 public:
  void setLineInput(bool on) {
    lineInput_ = on;
    if (!on && waiting_.size() > static_cast<std::size_t>(kKeyBufferSize)) waiting_.resize(kKeyBufferSize);
  }
  // The waiting keys first, as far as there is room; returns how many.
  int drain(KeySink& sink) {
    int delivered = 0;
    while (!waiting_.empty() && sink.room() > 0) {
      if (sink.push(waiting_.front())) ++delivered;
      waiting_.pop_front();
    }
    return delivered;
  }
  // Hands `key` on, or keeps it for later; true when it reached the sink.
  bool offer(KeySink& sink, uint16_t key) {
    if (waiting_.empty() && (!lineInput_ || sink.room() > 0)) return sink.push(key);
    const std::size_t limit = lineInput_ ? kMaxTypedLine : kKeyBufferSize;
    if (waiting_.size() < limit) {
      waiting_.push_back(key);
    } else if (lineInput_ && EndsLine(key)) {
      // The rest of a line is refused, never what ends it: a prompt left
      // waiting for an Enter already typed looks hung.
      if (waiting_.size() < 2 * limit) waiting_.push_back(key);
    } else if (lineInput_ && waiting_.back() != kRefusedKey) {
      waiting_.push_back(kRefusedKey);  // one beep for the keys refused in a row
    }
    return false;
  }
  bool empty() const { return waiting_.empty(); }

 private:
  static bool EndsLine(uint16_t key) { return key == 13 || key == 3 || key == kCtrlBreak; }

  std::deque<uint16_t> waiting_;
  bool lineInput_ = false;
};

}  // namespace yard
