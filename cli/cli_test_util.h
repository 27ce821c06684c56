#ifndef VARNEL_CLI_CLI_TEST_UTIL_H_
#define VARNEL_CLI_CLI_TEST_UTIL_H_

// What the CLI tests share beyond the test kit: every option set of the
// converting commands, what the plain rules make of a text under one, and
// short random texts.

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "cli/options.h"
#include "testing/reference_conversions.h"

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

}  // namespace varnel::cli::testing

#endif  // VARNEL_CLI_CLI_TEST_UTIL_H_
