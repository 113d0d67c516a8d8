// The fuzz targets' scratch folder goes when a run is interrupted or told to
// end, a save's temporary file in it included, and the signal then does what
// it did before: the fuzzer's own handler (which prints the run's figures and
// exits), or the default end.
#include "fuzz/scratch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFuzzerExit = 72;

void FuzzerLikeHandler(int, siginfo_t*, void*) { _exit(kFuzzerExit); }

TEST(FuzzScratch, RemovedWhenTheRunIsInterrupted) {
  struct Case {
    const char* name;
    int signal;
    bool fuzzerHandler;  // a handler was there before the folder was made
  };
  const Case cases[] = {
      {"SIGINT, the fuzzer's handler", SIGINT, true},
      {"SIGTERM, the fuzzer's handler", SIGTERM, true},
      {"SIGTERM, no handler", SIGTERM, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tmpl = (fs::temp_directory_path() / "fuzz_scratch_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path tmp = tmpl;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.fuzzerHandler) {
        struct sigaction sa {};
        sa.sa_sigaction = FuzzerLikeHandler;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(c.signal, &sa, nullptr);
      } else {
        signal(c.signal, SIG_DFL);
      }
      setenv("TMPDIR", tmp.c_str(), 1);
      const std::string& folder = yard::fuzz::ScratchFolder("yard-fuzz-test");
      yard::testing::WriteBytes(fs::path(folder) / ".yard-save-1-1", "half a map");
      yard::testing::WriteBytes(fs::path(folder) / "map.dat", "0-0\r\n");
      raise(c.signal);
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.fuzzerHandler) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kFuzzerExit) << "status " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    }
    EXPECT_TRUE(yard::testing::Entries(tmp).empty()) << "the scratch folder is left";
    fs::remove_all(tmp);
  }
}

}  // namespace
