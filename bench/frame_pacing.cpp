// Runs the whole game from its start on a real front end and the real
// clock, typing the keys that pick the first built-in map, and times the
// key poll that opens each match frame. Writes "name value" lines:
//
//   frame_pacing [--sleep] [--keys] [--frames N] OUT
//
// --sleep  a front end that only sleeps (no terminal or window needed);
//          without it, the front end the game itself would pick
// --keys   Player 2 steps right and back left every second frame (50 ms)
// --frames frame periods to measure (1000)
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/pass_through.h"
#include "core/console.h"
#include "game/game.h"
#ifdef YARD_HAVE_PLATFORM
#include "platform/select/open_frontend.h"
#endif

namespace yard::bench {
namespace {

// Real clocks; a wait sleeps to its deadline.
class SleepFrontend final : public Frontend {
 public:
  StartupScreen startupScreen() override { return {}; }
  void show(const ScreenImage&) override {}
  void pollKeys(KeySink&) override {}
  void wait(KeySink&, double deadline) override {
    if (std::isinf(deadline)) throw std::runtime_error("a key wait with no key to give");
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline);
    ts.tv_nsec = static_cast<long>((deadline - static_cast<double>(ts.tv_sec)) * 1e9);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
  }
  double monotonic() override { return MonotonicSeconds(); }
  TimeOfDay timeOfDay() override { return LocalTimeOfDay(); }
  void beep() override {}
  void enterGraphics() override {}
  void leaveGraphics() override {}
};

struct Finished {};

// Passes everything to the real front end; answers the game's key waits
// from a short script and notes the time of every poll once the match runs.
// Its own times are on the system's monotonic clock, whatever the front
// end's clock counts from.
class PacingFrontend final : public PassThroughFrontend {
 public:
  PacingFrontend(Frontend& inner, int frames, bool keys) : PassThroughFrontend(inner), frames_(frames), keys_(keys) {
    // Title menu "1", map menu choice 1 and Enter.
    script_ = {'1', '1', '\r'};
    polls_.reserve(static_cast<std::size_t>(frames) + 1);
  }

  void pollKeys(KeySink& sink) override {
    inner().pollKeys(sink);
    if (!paced_) return;
    polls_.push_back(MonotonicSeconds());
    if (polls_.size() > static_cast<std::size_t>(frames_)) throw Finished{};
    // Player 2 stands at the left edge of the first map with open ground to
    // its right.
    if (keys_ && polls_.size() % 2 == 0) sink.push(polls_.size() % 4 == 0 ? 'f' : 'h');
  }
  void wait(KeySink& sink, double deadline) override {
    if (!std::isinf(deadline)) {
      // The first pause of the match: every poll from here on opens a frame.
      paced_ = true;
      return inner().wait(sink, deadline);
    }
    if (script_.empty()) throw std::runtime_error("the game waits for a key the script does not have");
    if (titleAt_ < 0) titleAt_ = MonotonicSeconds();
    inner().pollKeys(sink);
    sink.push(script_.front());
    script_.pop_front();
  }
  TimeOfDay timeOfDay() override {
    if (calibrationAt_ < 0) calibrationAt_ = MonotonicSeconds();
    return inner().timeOfDay();
  }
  void enterGraphics() override {
    graphicsAt_ = MonotonicSeconds();
    inner().enterGraphics();
  }

  const std::vector<double>& polls() const { return polls_; }
  double titleAt() const { return titleAt_; }
  double calibrationAt() const { return calibrationAt_; }
  double graphicsAt() const { return graphicsAt_; }

 private:
  int frames_;
  bool keys_;
  std::deque<uint16_t> script_;
  std::vector<double> polls_;
  bool paced_ = false;
  double titleAt_ = -1;
  double calibrationAt_ = -1;
  double graphicsAt_ = -1;
};

int Main(int argc, char** argv) {
  const double started = MonotonicSeconds();
  bool sleep = false, keys = false;
  int frames = 1000;
  const char* outPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sleep") == 0) {
      sleep = true;
    } else if (std::strcmp(argv[i], "--keys") == 0) {
      keys = true;
    } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::max(2, std::atoi(argv[++i]));
    } else {
      outPath = argv[i];
    }
  }
  if (outPath == nullptr) {
    std::fprintf(stderr, "usage: frame_pacing [--sleep] [--keys] [--frames N] OUT\n");
    return 2;
  }

  std::unique_ptr<Frontend> inner;
  const char* frontendName = "sleep";
#ifdef YARD_HAVE_PLATFORM
  if (!sleep) {
    std::string why;
    inner = OpenFrontend(why);
    if (!inner) {
      std::fprintf(stderr, "frame_pacing: %s\n", why.c_str());
      return 1;
    }
    frontendName = "game";
  }
#else
  (void)sleep;
#endif
  if (!inner) inner = std::make_unique<SleepFrontend>();

  PacingFrontend pacing(*inner, frames, keys);
  int64_t speedCount = 0;
  try {
    Console con(pacing, "yardgame");
    game::Game g(con);
    g.mapsDir = YARD_SOURCE_MAPS_DIR;
    try {
      game::Run(g);
    } catch (const Finished&) {
      speedCount = g.speedCount;
    }
  } catch (const ProgramExit&) {
    inner.reset();
    std::fprintf(stderr, "frame_pacing: the game ended before the frames were counted\n");
    return 1;
  }
  inner.reset();

  const std::vector<double>& t = pacing.polls();
  std::vector<double> ms;
  for (std::size_t i = 1; i < t.size(); ++i) ms.push_back((t[i] - t[i - 1]) * 1000.0);
  double mean = 0;
  for (double v : ms) mean += v;
  mean /= static_cast<double>(ms.size());
  double var = 0;
  for (double v : ms) var += (v - mean) * (v - mean);
  const double sd = std::sqrt(var / static_cast<double>(ms.size()));
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  auto pct = [&sorted](double p) {
    return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
  };

  std::FILE* out = std::fopen(outPath, "w");
  if (out == nullptr) {
    std::perror(outPath);
    return 1;
  }
  std::fprintf(out, "frontend %s\nkeys %d\nframes %zu\nspeed_count %lld\n", frontendName, keys ? 1 : 0, ms.size(),
               static_cast<long long>(speedCount));
  std::fprintf(out, "calibration_s %.4f\ntitle_s %.4f\n", pacing.graphicsAt() - pacing.calibrationAt(),
               pacing.titleAt() - started);
  std::fprintf(out, "period_mean_ms %.4f\nperiod_sd_ms %.4f\nperiod_p50_ms %.4f\nperiod_p99_ms %.4f\n", mean, sd,
               pct(0.5), pct(0.99));
  std::fprintf(out, "period_min_ms %.4f\nperiod_max_ms %.4f\n", sorted.front(), sorted.back());
  std::fclose(out);
  return 0;
}

}  // namespace
}  // namespace yard::bench

int main(int argc, char** argv) { return yard::bench::Main(argc, argv); }
