#include "cli/parallel_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "cli/silent_ui.h"
#include "engine/conversion_settings.h"
#include "engine/format_conversion.h"
#include "engine/layout_conversion.h"
#include "engine/line_end_target.h"
#include "engine/parallel_conversion.h"
#include "engine/positioned_file.h"

namespace varnel::cli {

std::optional<ConversionResult> ConvertFileInParallel(const CliOptions& options, LineEnding kind, int source_fd,
                                                      int dest_fd, uint64_t* read) {
  const int jobs = options.jobs > 0 ? static_cast<int>(options.jobs) : DefaultParallelJobs();
  struct stat info;
  if (jobs < 2 || ::fstat(source_fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) < kParallelThreshold || ::lseek(source_fd, 0, SEEK_CUR) != 0)
    return std::nullopt;

  CutRule rule = CutRule::kAfterNonCr;
  PartConversion convert;
  if (options.target) {
    // Every line end on its own: a part that starts after a byte other
    // than CR starts as a whole run does.
    convert = [target = *options.target](InputStream& in, OutputStream& out) {
      SilentUi ui;
      return ConvertToEnding(target, ui, in, out);
    };
  } else if (options.command == Command::kLayout) {
    const ConversionOptions layout = LayoutOptionsOf(options);
    rule = CutRule::kAfterTwoOrdinary;
    convert = [kind, layout](InputStream& in, OutputStream& out) {
      SilentUi ui;
      return ConvertLayout(kind, layout, ui, in, out);
    };
  } else {
    const FormatPair pair = FormatPairOf(options);
    convert = [kind, pair](InputStream& in, OutputStream& out) {
      SilentUi ui;
      return ConvertFormat(kind, pair, ui, in, out);
    };
  }
  FdSource source(source_fd);
  FdDestination dest(dest_fd);
  ParallelSettings settings;
  settings.jobs = jobs;
  const ParallelOutcome outcome =
      ConvertInParallel(source, static_cast<uint64_t>(info.st_size), dest, rule, convert, settings);
  *read = outcome.read;
  return outcome.result;
}

}  // namespace varnel::cli
