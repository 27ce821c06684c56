// A pending run gives back exactly the bytes added, whether counted, held
// in its window or spilled past it, and is whole again after a Clear.

#include "engine/pending_run.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>


namespace varnel {
namespace {

std::string Released(PendingRun& run) {
  std::string got;
  EXPECT_TRUE(run.Release([&](std::span<const uint8_t> bytes) { got.append(bytes.begin(), bytes.end()); }));
  EXPECT_TRUE(run.empty());
  return got;
}

std::string Added(PendingRun& run, const std::string& bytes) {
  for (char c : bytes) run.Add(static_cast<uint8_t>(c));
  EXPECT_EQ(run.size(), bytes.size());
  return bytes;
}

// Runs against a window of 128 bits: uniform ones counted, mixed ones from
// the first byte or after a long uniform stretch, across the window and
// far past it, each followed by a second run in the same object; in runs
// of two values and of four.
TEST(PendingRunTest, GivesBackWhatWasAdded) {
  std::mt19937 random(7);
  for (const std::string values : {" \t", "\r\n \t"}) {
    auto mixed = [&](size_t n) {
      std::string s;
      for (size_t i = 0; i < n; ++i) s += values[random() % values.size()];
      return s;
    };
    const std::string cases[] = {
        "",
        " ",
        std::string(100000, ' '),
        std::string(100000, '\t'),
        mixed(63),
        mixed(127),
        mixed(128),
        mixed(129),
        mixed(100000),
        std::string(1000, ' ') + "\t",
        std::string(64, '\t') + " " + std::string(300, '\t'),
        std::string(100000, '\t') + mixed(5000),
        std::string(100, values.back()) + mixed(200) + std::string(100, values.front()),
    };
    for (const std::string& text : cases) {
      auto run = values.size() == 2 ? std::make_unique<PendingRun>(' ', '\t', 128)
                                    : std::make_unique<PendingRun>(std::array<uint8_t, 4>{'\r', '\n', ' ', '\t'}, 128);
      EXPECT_EQ(Released(*run), Added(*run, text)) << values.size() << " values, " << text.size();
      const std::string again = mixed(333);
      EXPECT_EQ(Released(*run), Added(*run, again)) << values.size() << " values, " << text.size();
      Added(*run, mixed(1000));
      run->Clear();
      EXPECT_EQ(Released(*run), "");
    }
  }
}

// Without a place for the temporary file the run stays whole in memory.
TEST(PendingRunTest, WithoutATemporaryFileTheRunStaysInMemory) {
  const char* old = std::getenv("TMPDIR");
  const std::string kept = old ? old : "";
  ::setenv("TMPDIR", "/nonexistent/varnel", 1);
  std::mt19937 random(11);
  std::string text;
  for (size_t i = 0; i < 5000; ++i) text += random() % 2 ? '\n' : '\r';
  PendingRun run('\r', '\n', 64);
  EXPECT_EQ(Released(run), Added(run, text));
  if (old) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace varnel
