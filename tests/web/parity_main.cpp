// yard_parity: a scripted match and a scripted editing session on the
// headless front end, printed as one line per distinct picture (the hash of
// its 320 x 200 pixels) and the cells of the last picture of each. Built
// natively and for WebAssembly; the two outputs must be equal, so a fault of
// the port shows as a difference.
//
//   yard_parity MAPS_DIR
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "core/console.h"
#include "editor/editor.h"
#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "platform/pass_through.h"
#include "platform/pixels/pixels.h"
#include "tests/support/scratch_folder.h"

namespace {

using yard::ExtendedKey;
namespace scan = yard::scan;

uint64_t Fnv1a(const uint8_t* data, std::size_t n, uint64_t h = 1469598103934665603ull) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// Passes every call to the headless front end and prints each picture it
// is shown that differs from the one before.
class Recorder final : public yard::PassThroughFrontend {
 public:
  explicit Recorder(yard::HeadlessFrontend& inner) : PassThroughFrontend(inner), inner_(inner) {}

  void show(const yard::ScreenImage& image) override {
    yard::RenderScreen(image, pixels_);
    const uint64_t h = Fnv1a(pixels_.pixels.data(), pixels_.pixels.size());
    if (h != last_) {
      std::printf("picture %d %dx%d %016llx at %.3f\n", ++count_, pixels_.width, pixels_.height,
                  static_cast<unsigned long long>(h), inner_.now());
      last_ = h;
    }
    lastImage_ = image;
    inner_.show(image);
  }
  void beep() override {
    std::printf("beep at %.3f\n", inner_.now());
    inner_.beep();
  }
  // The cells of the last picture, as glyph and colour codes in hex.
  void printCells() const {
    for (int row = 1; row <= lastImage_.height; ++row) {
      for (int col = 1; col <= lastImage_.width; ++col) {
        const yard::Cell c = lastImage_.at(row, col);
        std::printf("%02x%02x", c.glyph, c.colour);
      }
      std::printf("\n");
    }
  }

 private:
  yard::HeadlessFrontend& inner_;
  yard::IndexedImage pixels_;
  yard::ScreenImage lastImage_;
  uint64_t last_ = 0;
  int count_ = 0;
};

template <typename Body>
void Session(const char* name, yard::HeadlessFrontend& fe, Body body) {
  std::printf("session %s\n", name);
  Recorder rec(fe);
  const char* end = "ended";
  try {
    body(rec);
  } catch (const yard::ProgramExit&) {
  } catch (const yard::HeadlessIdle&) {
    end = "idle";
  }
  std::printf("%s at %.3f after %d beeps\n", end, fe.now(), fe.beeps());
  rec.printCells();
}

// Title, map 1, Player 1 fires left until Player 2 has no heart left, "n"
// back to the title, the instructions, and "3".
void Match(const std::string& mapsDir) {
  yard::HeadlessFrontend fe;
  fe.typeText("11\r");
  for (int k = 0; k < 40; ++k) fe.typeAt(2.5 + 0.75 * k, 'l');
  fe.typeAt(2.6, ExtendedKey(scan::kUp));
  fe.typeAt(4.0, 't');
  fe.typeAt(33.0, 'n');
  fe.typeAt(33.1, '\r');
  fe.typeAt(34.0, '2');
  for (int k = 0; k < 3; ++k) fe.typeAt(35.0 + k, ' ');
  fe.typeAt(39.0, '3');
  Session("match", fe, [&](Recorder& rec) {
    yard::Console con(rec, "yardgame");
    yard::game::Game game(con);
    game.mapsDir = mapsDir;
    yard::game::Run(game);
  });
}

// Paints a few cells in several colours and glyphs, by keys and by the
// mouse, asks for a glyph number, saves, fails to load a missing map, loads the saved one, and Esc.
void Editing() {
  yard::HeadlessFrontend fe;
  const uint16_t up = ExtendedKey(scan::kUp), down = ExtendedKey(scan::kDown), left = ExtendedKey(scan::kLeft),
                 right = ExtendedKey(scan::kRight);
  fe.typeText("4iiI219\r");
  for (uint16_t k : {right, right, up, uint16_t{' '}, left}) fe.type(k);
  fe.typeText("hc");
  for (uint16_t k : {down, down, down, left, left}) fe.type(k);
  fe.typeText("7I178\rh");
  for (uint16_t k : {right, right, right, uint16_t{' '}}) fe.type(k);
  // A stroke of the mouse in paint mode, a right click that picks up a cell,
  // a click on the status line (the chart) and a glyph chosen from it.
  fe.drag({{6, 8}, {6, 11}, {8, 11}});
  fe.click(8, 9, yard::MouseEvent::Button::kRight);
  fe.click(18, 8);
  fe.click(3, 12);
  fe.typeText("sparity\r");
  fe.typeText("lnosuch\rx");
  fe.typeText("I1\r");
  fe.type(' ');
  fe.typeText("s");
  fe.typeText("lparity\rr");
  fe.type(27);
  Session("editing", fe, [&](Recorder& rec) {
    yard::Console con(rec, "yardedit");
    auto state = std::make_unique<yard::editor::EditorState>();
    yard::editor::Run(con, *state);
  });
  std::ifstream saved("parity.dat", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  std::printf("parity.dat %zu bytes %016llx\n", bytes.size(),
              static_cast<unsigned long long>(Fnv1a(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: yard_parity MAPS_DIR\n");
    return 2;
  }
  std::error_code ec;
  const std::string mapsDir = std::filesystem::absolute(argv[1], ec).string();
  // The editor saves into the current folder: a fresh one of our own.
  try {
    const yard::testing::ScratchFolder scratch("yard-parity");
    Match(mapsDir);
    Editing();
  } catch (const std::filesystem::filesystem_error& e) {
    std::fprintf(stderr, "yard_parity: %s\n", e.what());
    return 1;
  }
  return 0;
}
