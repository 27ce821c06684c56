// A file converted in place that another program saves meanwhile keeps
// the save: whatever road the conversion takes and whenever the save comes,
// from the first reading of the file to its exchange, the file at the name
// is left exactly as the save made it and the run says so.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/parallel_file.h"
#include "cli/progress_bar.h"
#include "testing/commit_calls_fake.h"
#include "testing/saved_meanwhile.h"
#include "testing/test_files.h"

namespace varnel::cli {
namespace {

using varnel::testing::ActingBeforeRead;
using varnel::testing::kEverySave;
using varnel::testing::MakeOld;
using varnel::testing::ReadFile;
using varnel::testing::RecordingCommitCalls;
using varnel::testing::Save;
using varnel::testing::SaveMeanwhile;
using varnel::testing::SaveName;
using varnel::testing::TempDir;
using varnel::testing::WriteFile;

// When the save comes.
enum class Stage { kBeforeFirstRead, kDuringCheck, kDuringConversion, kBeforeExchange, kWhileHeld };
constexpr Stage kEveryStage[] = {Stage::kBeforeFirstRead, Stage::kDuringCheck, Stage::kDuringConversion,
                                 Stage::kBeforeExchange, Stage::kWhileHeld};
const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::kBeforeFirstRead: return "before the first read";
    case Stage::kDuringCheck: return "during the check before converting";
    case Stage::kDuringConversion: return "during the conversion";
    case Stage::kBeforeExchange: return "between finish and exchange";
    case Stage::kWhileHeld: return "while held for the flush";
  }
  return "?";
}

// How a file is converted in place.
struct Road {
  const char* name;
  std::vector<std::string> args;  // before the names
  int files;                      // f0, f1, ...; the one saved is the last
  bool large = false;             // converted on several threads, with a bar
  bool held_in_order = false;     // held, and flushed once after the last file
  bool onto_itself = false;       // -o names the one source
  // Readings of the source through its stream before the conversion's
  // own: the check of whether anything would change. None where the
  // conversion itself tells (the parts of a file too large to keep) or
  // where nothing is checked first (-o onto the source, which is always
  // written).
  int checks = 1;
  // A file small enough that the conversion takes the bytes the check
  // read instead of reading it again.
  bool small = false;
  // The conversion reads the file in parts, without a stream.
  bool parts = false;
};
const Road kRoads[] = {
    {.name = "one file, counted first", .args = {"format", "--to", "lf", "--final-eol", "add", "-i"}, .files = 1},
    {.name = "one file, compared first", .args = {"layout", "-i"}, .files = 1},
    {.name = "one file onto itself",
     .args = {"format", "--to", "lf", "--force"},
     .files = 1,
     .onto_itself = true,
     .checks = 0},
    {.name = "batch on three workers, each file in parts",
     .args = {"format", "--to", "lf", "-i", "-j", "3"},
     .files = 3,
     .checks = 0,
     .parts = true},
    {.name = "held batch", .args = {"format", "-i", "-j", "1"}, .files = 3, .held_in_order = true},
    {.name = "one large file on several threads",
     .args = {"format", "--to", "lf", "-i", "-j", "4"},
     .files = 1,
     .large = true,
     .checks = 0,
     .parts = true},
    {.name = "one small file, read once", .args = {"format", "--to", "lf", "-i"}, .files = 1, .small = true},
};

// One line whose end is the first to change, so that the checks read it
// all: more than a stream block, or a file large enough for threads and a
// progress bar, or one the check keeps whole.
std::string Text(const Road& road) {
  const size_t length = road.large ? kProgressThreshold + 4096 : road.small ? 65536 : 2 * kStreamBlockSize + 4096;
  std::string text;
  text.reserve(length + 16);
  while (text.size() < length) text += "word ";
  return text + "end\r\nlast line\r\n";
}

class SavedMeanwhileTest : public ::testing::Test {
 protected:
  struct Run {
    int status;
    std::string err;
  };
  Run Convert(const Road& road, const std::vector<std::string>& names, BatchIo io) {
    std::vector<std::string> args = road.args;
    if (road.onto_itself) args.insert(args.end(), {"-o", names.front()});
    args.insert(args.end(), names.begin(), names.end());
    ParseResult parsed = ParseArguments(args);
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    Run run{0, ""};
    io.out = [&run](const std::string& text) { run.err += "out: " + text; };
    io.err = [&run](const std::string& text) { run.err += text; };
    run.status = RunBatch(parsed.options, io);
    return run;
  }
};

TEST_F(SavedMeanwhileTest, ASaveMadeMeanwhileIsLeftAsItIs) {
  for (const Road& road : kRoads) {
    const std::string text = Text(road);
    // What the road makes of the text when nobody else writes, read as
    // often as the road says: the checks, then the conversion's own
    // stream unless its parts read it.
    std::string converted;
    {
      TempDir ref;
      WriteFile(ref / "f", text);
      int readings = 0;
      BatchIo io;
      io.wrap_source = [&readings](std::unique_ptr<BlockFile> file, const std::string&) {
        ++readings;
        return file;
      };
      ASSERT_EQ(Convert(road, {ref / "f"}, io).status, 0) << road.name;
      EXPECT_EQ(readings, road.checks + (road.parts ? 0 : 1)) << road.name;
      converted = ReadFile(ref / "f");
      ASSERT_TRUE(converted != text) << road.name;
    }
    for (Stage stage : kEveryStage) {
      if (stage == Stage::kWhileHeld && !road.held_in_order) continue;
      if (stage == Stage::kDuringCheck && road.checks == 0) continue;
      // The parts read the file without a stream: their first reading is
      // met during the conversion, and there only a large file's bar shows
      // when it has begun.
      if (stage == Stage::kBeforeFirstRead && road.parts && road.checks == 0) continue;
      if (stage == Stage::kDuringConversion && road.parts && !road.large) continue;
      for (Save save : kEverySave) {
        SCOPED_TRACE(std::string(road.name) + ", " + StageName(stage) + ", " + SaveName(save));
        TempDir dir;
        std::vector<std::string> names;
        std::set<std::string> listed;
        for (int i = 0; i < road.files; ++i) {
          const std::string name = "f" + std::to_string(i);
          names.push_back(dir / name);
          listed.insert(name);
          WriteFile(names.back(), text);
          MakeOld(names.back());
        }
        const std::string saved_name = names.back();
        const std::string saved_base = "f" + std::to_string(road.files - 1);
        std::string saved;
        std::atomic<int> acted{0};
        auto act = [&] {
          saved = SaveMeanwhile(save, saved_name);
          ++acted;
        };

        RecordingCommitCalls calls;
        BatchIo io;
        // The readings of the saved file, in order: the check, the conversion.
        auto readings = std::make_shared<std::atomic<int>>(0);
        io.wrap_source = [&, readings](std::unique_ptr<BlockFile> file, const std::string& name) {
          if (name != saved_name) return file;
          const int reading = ++*readings;
          if (stage == Stage::kBeforeFirstRead && reading == 1) return ActingBeforeRead(std::move(file), 1, act);
          if (stage == Stage::kDuringCheck && reading == 1) return ActingBeforeRead(std::move(file), 2, act);
          if (stage == Stage::kDuringConversion && reading == road.checks + 1)
            return ActingBeforeRead(std::move(file), 2, act);
          return file;
        };
        if (stage == Stage::kDuringConversion && road.large) {
          // The threads read without a stream: the save comes with the
          // first drawing of the bar, once the first parts are converted.
          io.progress = [&](const std::string& line) {
            if (acted == 0 && line.find('%') != std::string::npos) act();
          };
        }
        if (stage == Stage::kBeforeExchange) {
          calls.Before("exchange", [&](const std::string& target) {
            if (target != saved_base) return false;
            act();
            return true;
          });
        }
        if (stage == Stage::kWhileHeld) {
          io.flush_file_system = [&](int fd) {
            if (acted == 0) act();
            return varnel::SyncFileSystem(fd);
          };
        }

        const Run run = Convert(road, names, io);
        ASSERT_EQ(acted, 1) << "the save never came";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "varnel-cli: " + saved_name + ": changed meanwhile by another program; left as it is\n");
        EXPECT_TRUE(ReadFile(saved_name) == saved) << "the save is gone";
        for (size_t i = 0; i + 1 < names.size(); ++i)
          EXPECT_TRUE(ReadFile(names[i]) == converted) << names[i] << " is not converted";
        EXPECT_EQ(dir.List(), listed);
      }
    }
  }
}

// A file whose text would not change is left untouched, but a save made
// while it was read is still one the run must tell of: the bytes judged
// were not the file's.
TEST_F(SavedMeanwhileTest, ASaveWhileAFileThatNeedsNothingIsReadIsTold) {
  const struct {
    const char* name;
    size_t length;
  } kSizes[] = {{"kept whole", 4096}, {"read again to convert", 512 * 1024}};
  for (const auto& size : kSizes) {
    std::string text;
    while (text.size() < size.length) text += "word\n";
    for (const int at : {1, 2}) {
      for (Save save : kEverySave) {
        SCOPED_TRACE(std::string(size.name) + (at == 1 ? ", before the first read, " : ", during the read, ") +
                     SaveName(save));
        TempDir dir;
        const std::string name = dir / "f";
        WriteFile(name, text);
        MakeOld(name);
        std::string saved;
        int acted = 0;
        BatchIo io;
        io.wrap_source = [&](std::unique_ptr<BlockFile> file, const std::string&) {
          if (acted > 0) return file;
          return ActingBeforeRead(std::move(file), at, [&] {
            saved = SaveMeanwhile(save, name);
            ++acted;
          });
        };
        const Run run = Convert(Road{.name = "", .args = {"format", "--to", "lf", "-i"}, .files = 1}, {name}, io);
        ASSERT_EQ(acted, 1) << "the save never came";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "varnel-cli: " + name + ": changed meanwhile by another program; left as it is\n");
        EXPECT_TRUE(ReadFile(name) == saved) << "the save is gone";
        EXPECT_EQ(dir.List(), std::set<std::string>{"f"});
      }
    }
  }
}

// A large source converted on several threads into a new file, written
// anew in place by another program meanwhile, its length the same: the
// parts no longer join, and the run says so instead of writing a mixture.
TEST_F(SavedMeanwhileTest, ASourceWrittenAnewWhileReadInPartsIsReported) {
  // Parts may start only after the x of each run of CRs; one byte on, every
  // such place moves.
  std::string text;
  while (text.size() < kProgressThreshold + 4096) text += std::string(999, '\r') + "x";
  const std::string rewritten = "\r" + text.substr(0, text.size() - 1);
  TempDir dir;
  WriteFile(dir / "big", text);
  int acted = 0;
  BatchIo io;
  io.progress = [&](const std::string& line) {
    if (acted == 0 && line.find('%') != std::string::npos) {
      const int fd = ::open((dir / "big").c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, rewritten.data(), rewritten.size(), 0), static_cast<ssize_t>(rewritten.size()));
      ::close(fd);
      ++acted;
    }
  };
  const Run run =
      Convert({"", {"format", "--to", "lf", "-j", "4", "-o", dir / "out"}, 1, true, false}, {dir / "big"}, io);
  ASSERT_EQ(acted, 1);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "varnel-cli: " + dir / "big" + ": read failed: changed while it was read\n");
  EXPECT_EQ(dir.List(), (std::set<std::string>{"big"}));
}

// A large text whose rewrite keeps its length and every line end: only
// what the parts read tells the two apart.
struct Rewrite {
  std::string text, rewritten;
};
Rewrite SameShapeRewrite() {
  Rewrite r;
  while (r.text.size() < kProgressThreshold + 4096) r.text += "some words here\r\n";
  r.rewritten = r.text;
  for (char& c : r.rewritten)
    if (c == 'o') c = '0';
  return r;
}

// Whether the file's time stamps alone would show a write from now on.
bool StampsTell(const std::string& path) {
  struct stat info;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return ::stat(path.c_str(), &info) == 0 && !TimeStampsMayMissAWrite(info, now);
}

// Written anew in place while its parts are read, its length and line ends
// the same, with time stamps that tell: the run fails the file, into a
// copy and in place, and puts nothing in place.
TEST_F(SavedMeanwhileTest, ASourceWrittenAnewKeepingItsShapeIsSeen) {
  const Rewrite r = SameShapeRewrite();
  for (bool in_place : {false, true}) {
    TempDir dir;
    const std::string big = dir / "big";
    WriteFile(big, r.text);
    for (int i = 0; i < 5000 && !StampsTell(big); ++i) ::usleep(1000);
    ASSERT_TRUE(StampsTell(big));
    int acted = 0;
    BatchIo io;
    io.progress = [&](const std::string& line) {
      if (acted == 0 && line.find('%') != std::string::npos) {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, r.rewritten.data(), r.rewritten.size(), 0), static_cast<ssize_t>(r.rewritten.size()));
        ::close(fd);
        ++acted;
      }
    };
    std::vector<std::string> args = {"format", "--to", "lf", "-j", "4"};
    if (in_place) {
      args.insert(args.end(), {"-i"});
    } else {
      args.insert(args.end(), {"-o", dir / "out"});
    }
    const Run run = Convert({"", args, 1, true, false}, {big}, io);
    ASSERT_EQ(acted, 1);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "varnel-cli: " + big +
                           (in_place ? ": changed meanwhile by another program; left as it is\n"
                                     : ": read failed: changed while it was read\n"));
    EXPECT_TRUE(ReadFile(big) == r.rewritten);
    EXPECT_EQ(dir.List(), (std::set<std::string>{"big"}));
  }
}

// The same write where the time stamps cannot tell (the file changed
// within the tick of its clock before the parts began): the parts' bytes
// are held against the file's at the end, and the parts come up short.
TEST_F(SavedMeanwhileTest, ASourceWrittenAnewWithinItsClocksTickIsSeenByItsBytes) {
  const Rewrite r = SameShapeRewrite();
  TempDir dir;
  const std::string big = dir / "big";
  WriteFile(big, r.text);
  const int source = ::open(big.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(source, 0);
  const int dest = ::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(dest, 0);
  ParseResult parsed = ParseArguments({"format", "--to", "lf", "-o", dir / "out", big});
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  int acted = 0;
  auto progress = [&](const std::string& line) {
    if (acted == 0 && line.find('%') != std::string::npos) {
      ASSERT_EQ(::pwrite(source, r.rewritten.data(), r.rewritten.size(), 0), static_cast<ssize_t>(r.rewritten.size()));
      ++acted;
    }
  };
  // A change right before: its tick is the one the parts begin in.
  ASSERT_EQ(::pwrite(source, r.text.data(), 1, 0), 1);
  ASSERT_FALSE(StampsTell(big));
  uint64_t read = 0;
  const std::optional<ConversionResult> result = ConvertFileInParallel(
      parsed.options, TargetEnding::kLf, 4, LE_NONE, source, dest, &read, progress, "big");
  ASSERT_EQ(acted, 1);
  ASSERT_TRUE(result.has_value());
  EXPECT_LT(read, r.text.size());
  ::close(source);
  ::close(dest);
}

}  // namespace
}  // namespace varnel::cli
