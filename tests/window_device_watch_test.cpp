// The window's watch of the input devices: a device node coming wakes the
// program, so a controller plugged in during a key wait is noticed with no
// looking in between.
#include <gtest/gtest.h>

#ifdef YARD_HAVE_WINDOW

#include <fstream>
#include <thread>

#include "platform/window/device_watch.h"
#include "tests/support/scratch_folder.h"

namespace yard {
namespace {

TEST(DeviceWatch, SeesANodeComeAndGo) {
  testing::ScratchFolder folder("yard-devices");
  DeviceWatch watch;
  ASSERT_EQ(watch.start(folder.path().c_str(), 0x8000), DeviceWatch::Start::kWatching);
  EXPECT_EQ(watch.changes(), 0);
  { std::ofstream(folder.path() / "event7"); }
  for (int i = 0; i < 500 && watch.changes() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(watch.changes(), 0) << "a new node";
  const long after = watch.changes();
  std::filesystem::remove(folder.path() / "event7");
  for (int i = 0; i < 500 && watch.changes() == after; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(watch.changes(), after) << "the node gone";
  watch.stop();
}

TEST(DeviceWatch, NoFolderNoDevices) {
  DeviceWatch watch;
  testing::ScratchFolder folder("yard-devices");
  EXPECT_EQ(watch.start((folder.path() / "input").c_str(), 0x8000), DeviceWatch::Start::kNoDevices);
}

}  // namespace
}  // namespace yard

#else

#include "tests/support/needs.h"
TEST(DeviceWatch, NeedsTheWindow) { YARD_NEED(false, "built without the window front end"); }

#endif
