#ifndef VARNEL_CLI_FILE_JOB_H_
#define VARNEL_CLI_FILE_JOB_H_

// One file of format or layout from open to report: its settings, the
// open, the plan of what is read before the conversion, the conversion
// (held or put in place), and its lines. The scheduler only hands files
// out; every decision about one file is made here.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/batch_context.h"
#include "cli/batch_item.h"
#include "cli/file_commands.h"
#include "cli/format_verdict.h"
#include "cli/git_conversion.h"
#include "cli/options.h"
#include "engine/line_end_counts.h"
#include "engine/line_rules.h"

namespace varnel::cli {

// What is known of a source when its reading is planned.
enum class SourceKind {
  kStandardInput,
  kNamed,    // a name not yet opened
  kRegular,  // opened: a regular file
  kOther,    // opened: a pipe, a device, a socket
};

// What is read of a source before its conversion, and who reads it.
enum class ReadPlan {
  // The conversion opens the source itself and reads it once: standard
  // input, or a copy to a name given, that nothing is checked for.
  kHandOver,
  // Not known before the open: the source is opened here and planned
  // again on what it is.
  kOpen,
  // Opened here; the conversion reads it once, nothing before.
  kStream,
  // Its head tells binary and UTF-32 first, then the conversion reads it.
  kHeadThenStream,
  // In place without a target: its head tells UTF-32 (and binary under
  // the guard), then the conversion run against the file itself tells
  // whether anything changes.
  kAgainstItself,
  // Its head counted tells binary and a mark the settings cannot keep.
  kCountHead,
  // The whole text counted tells whether and how it changes (--to auto,
  // in place, the rules of its lines, git's attributes); a small one is
  // kept for the conversion, so that it is read once.
  kCountWhole,
  // A large file in place under a plain --to: the parts of its
  // conversion tell binary and "unchanged" on the way, so it is read once.
  kParts,
};

// The facts a plan is made of, beside the command line and the file's
// own settings.
struct PlanFacts {
  SourceKind source = SourceKind::kNamed;
  uint64_t size = 0;    // a regular file's, as found
  bool walked = false;  // found by the walk, not named
  bool git = false;     // under git's attributes
};

// Whether a source that shows binary stops the conversion ("skipped:
// binary"): wherever the settings would change the text's bytes, and in
// place, unless --binary; under git's attributes the whole text decides.
bool GuardsBinary(const CliOptions& options, const CliOptions& settings, bool git);

// The one plan for a source under options (the command line) and settings
// (the file's own, with its .editorconfig).
ReadPlan PlanReading(const CliOptions& options, const CliOptions& settings, const PlanFacts& facts);

// format or layout on one file of a batch, from open to report: its lines
// and outcome are left in its item (a replacement held in item.pending).
class FileJob {
 public:
  FileJob(const BatchContext& batch, Item& item);
  FileJob(const FileJob&) = delete;
  FileJob& operator=(const FileJob&) = delete;

  // Settings → open → plan → the readings the plan asks for → the
  // conversion, held or put in place → lines.
  void Run();

 private:
  // The file's .editorconfig and git's line ends into settings_; false
  // where that told the file's outcome already.
  bool TakeSettings();
  // Opens the source, takes its status before anything reads it, refuses
  // a directory, and finds the destination's folder; false: told.
  bool Open();
  PlanFacts Facts(SourceKind source) const;
  // kCountHead and kCountWhole.
  void CountThenConvert(ReadPlan plan);
  void ConvertUnderGit(const LineEndCounts& counts, const GitTextStats& stats,
                       const std::optional<RuleFindings>& broken, bool read_all);
  void ConvertUnderSettings(const LineEndCounts& counts, const std::optional<RuleFindings>& broken, bool read_all);
  // Lines the markers exempt, or indentation to rewrite, fixed in memory;
  // the conversion then settles only the end of the text and its mark.
  void FixThenConvert(const LineEndCounts& counts, const Verdict& verdict, const CliOptions& judged, bool read_all);
  // kHeadThenStream and kAgainstItself.
  void PeekThenConvert(ReadPlan plan);
  // Runs the conversion; with retry a full disk marks the item for
  // another try.
  void Convert(bool retry = true);
  // A file in place that the checks found needing no change: said so only
  // when it is no longer the file they read.
  void LeftAsItIs();
  // A binary source under the guard, or UTF-32 text: in place it is passed
  // over; any other destination gets nothing, which is a failure.
  void Skip(const char* why);

  const BatchContext& batch_;
  const CliOptions& options_;
  Item& item_;
  const std::string shown_;  // the name as lines give it
  // The file's own settings: the parsed options, with what its
  // .editorconfig files and git's attributes ask of it.
  CliOptions settings_;
  ConversionJob job_;
  std::optional<GitLineEnds> git_;
  bool guard_ = false;  // binary stops the conversion
  RunEnv env_;
  OpenedItem opened_;
  struct stat info_ {};
  std::string read_whole_;   // outlives the job that may read it
  std::string fixed_lines_;  // the same, its lines fixed, where the job reads that
};

}  // namespace varnel::cli

#endif  // VARNEL_CLI_FILE_JOB_H_
