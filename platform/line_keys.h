// Keys a front end holds back while a typed line is read, or while a paste
// is typed in, for front ends whose keys otherwise go straight into the key
// buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/frontend.h"

namespace yard {

// The keys that end a typed line: Enter, and a break.
constexpr bool EndsTypedLine(uint16_t key) { return key == 13 || key == 3 || key == kCtrlBreak; }

// Beyond the key buffer's room keys are lost, as on a PC, so a match never
// lags behind held keys; while a line is read, keys that come in a burst
// (a typing tool) wait here in order for room, up to a line's length (past
// it they are refused with the beep, but Enter and a break still come), and
// once keys wait, later ones queue behind them. Pasted text always waits
// here, up to a line's length, and is typed in whole as room opens. When
// the line ends, as many typed keys as the buffer would hold are kept.
class LineKeys {
 public:
  void setLineInput(bool on) {
    lineInput_ = on;
    if (on) return;
    for (auto it = waiting_.end(); typed_ > kKeyBufferSize && it != waiting_.begin();) {
      --it;
      if (!it->pasted) {
        it = waiting_.erase(it);
        --typed_;
      }
    }
  }
  // The waiting keys first, as far as there is room; returns how many.
  int drain(KeySink& sink) {
    int delivered = 0;
    while (!waiting_.empty() && sink.room() > 0) {
      const Waiting w = waiting_.front();
      waiting_.pop_front();
      --(w.pasted ? pasted_ : typed_);
      if (sink.push(w.key)) ++delivered;
    }
    return delivered;
  }
  // Hands a typed `key` on, or keeps it for later; true when it reached the
  // sink.
  bool offer(KeySink& sink, uint16_t key) {
    if (waiting_.empty() && (!lineInput_ || sink.room() > 0)) return sink.push(key);
    const int limit = lineInput_ ? kMaxTypedLine : kKeyBufferSize;
    if (typed_ < limit) {
      keep(key);
    } else if (lineInput_ && EndsTypedLine(key)) {
      // The rest of a line is refused, never what ends it: a prompt left
      // waiting for an Enter already typed looks hung.
      if (typed_ < 2 * limit) keep(key);
    } else if (lineInput_ && waiting_.back().key != kRefusedKey) {
      keep(kRefusedKey);  // one beep for the keys refused in a row
    }
    return false;
  }
  // Keeps a pasted key, to go in by drain().
  void offerPasted(uint16_t key) {
    if (pasted_ >= kMaxTypedLine) return;
    waiting_.push_back({key, true});
    ++pasted_;
  }
  bool empty() const { return waiting_.empty(); }

 private:
  void keep(uint16_t key) {
    waiting_.push_back({key, false});
    ++typed_;
  }

  struct Waiting {
    uint16_t key;
    bool pasted;
  };
  std::deque<Waiting> waiting_;
  int typed_ = 0;
  int pasted_ = 0;
  bool lineInput_ = false;
};

}  // namespace yard
