#ifndef VARNEL_CLI_CLI_TEST_UTIL_H_
#define VARNEL_CLI_CLI_TEST_UTIL_H_

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/options.h"
#include "testing/reference_conversions.h"
#include "testing/test_files.h"

namespace varnel::cli::testing {

// What the plain reading of the rules makes of source under options.
inline std::string ReferenceOutput(const CliOptions& options, const std::string& source) {
  LineEnding kind = reference::Detect(source);
  if (options.command == Command::kLayout) {
    ConversionOptions flags;
    flags.MaintainLayout = options.maintain_layout;
    flags.CutMultipleBlanks = options.cut_blanks;
    flags.KeepTabs = options.keep_tabs;
    return reference::ConvertLayout(source, flags, kind);
  }
  return options.mac ? reference::ConvertMac(source, kind) : reference::ConvertUnix(source, kind);
}

// Every option combination of the two converting commands, with the flags
// that give it on the command line.
struct OptionSet {
  CliOptions options;
  std::vector<std::string> flags;
};
inline std::vector<OptionSet> AllOptionSets() {
  std::vector<OptionSet> sets;
  for (bool mac : {false, true}) {
    OptionSet set;
    set.options.command = Command::kFormat;
    set.options.mac = mac;
    set.flags = {"format", mac ? "--mac" : "--unix"};
    sets.push_back(set);
  }
  for (int bits = 0; bits < 8; ++bits) {
    OptionSet set;
    set.options.command = Command::kLayout;
    set.flags = {"layout"};
    if (bits & 1) set.options.maintain_layout = false, set.flags.push_back("--no-maintain-layout");
    if (bits & 2) set.options.cut_blanks = false, set.flags.push_back("--no-cut-blanks");
    if (bits & 4) set.options.keep_tabs = true, set.flags.push_back("--keep-tabs");
    sets.push_back(set);
  }
  return sets;
}

// Short texts made mostly of the bytes that matter: line ends, blanks, tabs.
inline std::string RandomText(std::mt19937& rng, size_t max_length) {
  static constexpr char kAlphabet[] = {'\r', '\n', ' ', '\t', 'a', 'b', '\xff', '\0'};
  std::uniform_int_distribution<size_t> length(1, max_length);
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 1);
  std::string text(length(rng), ' ');
  for (char& c : text) c = kAlphabet[pick(rng)];
  return text;
}

// A fresh directory under the system's temporary one, removed with all it
// holds at the end of the test.
class TempDir : public ::varnel::testing::TempDir {
 public:
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(*this / name, std::ios::binary) << bytes;
  }
  // The bytes of name; "" when it cannot be read.
  std::string Read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The names in the directory: shows a temporary file left behind.
  std::set<std::string> Names() const { return List(); }
};

// The size of the unfinished file that program pid writes in dir, or -1:
// one without a name (made with O_TMPFILE, which /proc shows as removed)
// or a hidden one.
inline long UnfinishedSize(pid_t pid, const TempDir& dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    char target[PATH_MAX];
    ssize_t length = ::readlink(entry.path().c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string file(target, static_cast<size_t>(length));
    if (file.rfind(dir.path() + "/", 0) != 0) continue;
    if (file.find(" (deleted)") == std::string::npos && file.find(".varnel-") == std::string::npos) continue;
    struct stat info;
    if (::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) return static_cast<long>(info.st_size);
  }
  return -1;
}

}  // namespace varnel::cli::testing

#endif  // VARNEL_CLI_CLI_TEST_UTIL_H_
