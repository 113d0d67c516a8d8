#include "core/map_check.h"

#include "core/console.h"
#include "core/map_file.h"
#include "core/map_grid.h"

namespace yard {

namespace {

// The reader holds the console's one open-file place; nothing is shown.
class NoScreen final : public Frontend {
 public:
  StartupScreen startupScreen() override { return {}; }
  void show(const ScreenImage&) override {}
  void pollKeys(KeySink&) override {}
  void wait(KeySink&, double) override {}
  double monotonic() override { return 0; }
  TimeOfDay timeOfDay() override { return {}; }
  void beep() override {}
  void enterGraphics() override {}
  void leaveGraphics() override {}
};

}  // namespace

std::string MapFileProblem(std::string_view baseName, std::size_t* mapBytes) {
  NoScreen screen;
  Console con(screen, "");
  try {
    MapFileReader reader(con);
    reader.open(baseName);
    // A cell without a dash is drawn with the values of the one before, as
    // the loaders draw it.
    float colour = 0, code = 0;
    for (int i = 0; i < kMapCells; ++i) {
      ParseCell(reader.readCell(), colour, code);
      ByteValue(colour);
      ByteValue(code);
    }
    if (mapBytes) *mapBytes = reader.bytesRead();
    reader.close();
  } catch (const ConsoleError& e) {
    return e.what();
  }
  return "";
}

}  // namespace yard
