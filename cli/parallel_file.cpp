#include "cli/parallel_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "cli/progress_bar.h"
#include "engine/conversion_settings.h"
#include "engine/format_conversion.h"
#include "engine/layout_conversion.h"
#include "engine/line_end_target.h"
#include "engine/line_properties.h"
#include "engine/parallel_conversion.h"
#include "engine/positioned_file.h"
#include "engine/source_fingerprint.h"
#include "engine/text_units.h"

namespace varnel::cli {

bool TimeStampsMayMissAWrite(const struct stat& info, const struct timespec& start) {
  // The file system's clock moves in ticks of the kernel's coarse clock, or
  // in whole seconds where it keeps no more.
  struct timespec tick = {0, 10 * 1000 * 1000};
  ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
  int64_t tick_ns = int64_t{tick.tv_sec} * 1000000000 + tick.tv_nsec;
  if (info.st_ctim.tv_nsec == 0 && info.st_mtim.tv_nsec == 0) tick_ns = 1000000000;
  const int64_t changed = int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec;
  const int64_t now = int64_t{start.tv_sec} * 1000000000 + start.tv_nsec;
  return changed + 2 * tick_ns >= now;
}

namespace {

// The kind of the first line end the conversion writes, which a final
// line end added takes: the target's, CR LF for layout, and where the line
// ends are kept that of the source's first (LF without any). None for the
// toggle, which the properties never go with.
LineEnding AddedKind(const CliOptions& options, std::optional<TargetEnding> target, LineEnding kind) {
  if (target) return LineEndingOf(*target);
  if (options.command == Command::kLayout) return LE_CRLF;
  if (options.keep_line_ends) return kind == LE_NONE ? LE_LF : kind;
  return LE_NONE;
}

// What each part runs: the conversion options and target ask for, in the
// text's units, and where a part may start (*rule).
TellingPartConversion PartConversionOf(const CliOptions& options, std::optional<TargetEnding> target, LineEnding kind,
                                       TextUnits units, CutRule* rule) {
  if (options.keep_line_ends && !target)
    return [](InputStream& in, OutputStream& out, bool*) { return CopyText(in, out); };
  if (target) {
    // Every line end on its own: a part that starts after a byte other
    // than CR starts as a whole run does.
    return [target = *target, units](InputStream& in, OutputStream& out, bool* changed) {
      return ConvertToEnding(target, in, out, changed, units);
    };
  }
  if (options.command == Command::kLayout) {
    const ConversionOptions layout = LayoutOptionsOf(options);
    *rule = CutRule::kAfterTwoOrdinary;
    return [kind, layout, units](InputStream& in, OutputStream& out, bool*) {
      return ConvertLayout(kind, layout, in, out, units);
    };
  }
  const FormatPair pair = FormatPairOf(options);
  return [kind, pair, units](InputStream& in, OutputStream& out, bool*) {
    return ConvertFormat(kind, pair, in, out, units);
  };
}

// The parts' settings for a file found as info at start, in units; none
// where the properties have no kind to add a line end in. Moves *rule
// where the properties need it.
std::optional<ParallelSettings> SettingsOf(const CliOptions& options, std::optional<TargetEnding> target,
                                           LineEnding kind, TextUnits units, unsigned threads, const struct stat& info,
                                           const struct timespec& start, CutRule* rule) {
  const bool properties = options.line.any() || options.keep_line_ends;
  // UTF-16 is scanned in its units as fast as bytes are.
  const bool light = target || options.command != Command::kLayout;
  ParallelSettings settings;
  if (properties) {
    // No cut right after a blank or a line end: a part's trailing blanks
    // and the text's last line ends are then all within one part.
    if (*rule == CutRule::kAfterNonCr) *rule = CutRule::kAfterOrdinary;
    LineProperties line = options.line;
    line.added_kind = AddedKind(options, target, kind);
    if (line.added_kind == LE_NONE) return std::nullopt;
    settings.properties = line;
  }
  settings.jobs =
      threads > 0 ? static_cast<int>(threads) : DefaultParallelJobs(light ? PartWork::kLight : PartWork::kHeavy);
  settings.units = units;
  // UTF-16 text holds NUL bytes and is text all the same.
  settings.binary_guard = (target.has_value() || properties) && !options.binary && units == TextUnits::kBytes;
  // A write while the parts read gives the file a new change time, which the
  // road compares afterwards, unless the write falls within the tick of
  // the file's clock its last change had: then the parts' bytes are held
  // against the file's once more at the end.
  settings.fingerprint = TimeStampsMayMissAWrite(info, start);
  if (settings.fingerprint) settings.fingerprint_seed = FingerprintSeed();
  return settings;
}

}  // namespace

std::optional<ConversionResult> ConvertFileInParallel(const CliOptions& options, std::optional<TargetEnding> target,
                                                      unsigned threads, LineEnding kind, int source_fd, int dest_fd,
                                                      uint64_t* read,
                                                      const std::function<void(const std::string&)>& progress,
                                                      const std::string& label, PartsVerdict* verdict, uint64_t least) {
  struct stat info;
  // The time the parts start from, taken before the file's status.
  struct timespec start;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
  if (threads > INT_MAX || ::fstat(source_fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) < least || ::lseek(source_fd, 0, SEEK_CUR) != 0)
    return std::nullopt;

  // A UTF-16 file is cut between code units and converted in them (a part
  // has no mark of its own); UTF-32 text is the one pass's to refuse.
  uint8_t head[4];
  if (::pread(source_fd, head, sizeof head, 0) != sizeof head) return std::nullopt;
  if (Utf32MarkOf(head) != Utf32Mark::kNone) return std::nullopt;
  const TextUnits units = UnitsOf(head);
  // The line properties go inside the parts, each settling what it holds,
  // in the text's units; a UTF-8 mark for UTF-16 is the one pass's to refuse.
  if (units != TextUnits::kBytes && options.line.utf8_mark != Utf8Mark::kLeave) return std::nullopt;
  CutRule rule = CutRule::kAfterNonCr;
  const TellingPartConversion convert = PartConversionOf(options, target, kind, units, &rule);
  std::optional<ParallelSettings> settings = SettingsOf(options, target, kind, units, threads, info, start, &rule);
  if (!settings) return std::nullopt;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  FdSource source(source_fd);
  FdDestination dest(dest_fd);
  std::unique_ptr<ProgressBar> bar;
  if (progress && size >= kProgressThreshold) {
    bar = std::make_unique<ProgressBar>(label, size, progress);
    settings->progress = [&bar](uint64_t converted) { bar->Update(converted, ProgressBar::Clock::now()); };
  }
  const ParallelOutcome outcome = ConvertInParallel(source, size, dest, rule, convert, *settings);
  if (bar) bar->Finish();
  *read = outcome.read;
  if (settings->fingerprint && outcome.result.ok() && !outcome.binary && outcome.read >= size) {
    const std::optional<uint64_t> now = FingerprintOfSource(source, outcome.read, settings->fingerprint_seed);
    if (!now) return ConversionResult{IoFault::kRead, errno};
    // Other bytes than the parts read: none of them is the file's.
    if (*now != outcome.fingerprint) {
      *read = 0;
      return ConversionResult{};
    }
  }
  const bool unchanged = target && options.in_place && outcome.result.ok() && outcome.read >= size && !outcome.changed;
  if (outcome.binary || unchanged) {
    if (verdict) *verdict = outcome.binary ? PartsVerdict::kBinary : PartsVerdict::kUnchanged;
    return ConversionResult{IoFault::kWrite, ECANCELED};
  }
  return outcome.result;
}

}  // namespace varnel::cli
