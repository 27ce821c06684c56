#ifndef VARNEL_CLI_PARALLEL_FILE_H_
#define VARNEL_CLI_PARALLEL_FILE_H_

// A large regular file converted in parts on several threads into space
// reserved ahead, which is faster than one thread writing at the end.

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/options.h"
#include "engine/conversion_result.h"
#include "engine/line_end_target.h"
#include "engine/line_ending.h"

namespace varnel::cli {

// Sources smaller than this convert on one thread: below it starting the
// threads costs more than they win.
inline constexpr uint64_t kParallelThreshold = 4 * 1024 * 1024;

// What the parts of a conversion to a target found that leaves the file as
// it is: a NUL in its head (unless --binary), or, with --in-place, a text
// already all target. The conversion then reports a failure, so that its
// new file is dropped, and the caller tells the verdict instead.
enum class PartsVerdict { kConverted, kBinary, kUnchanged };

// Whether a write to the file found as info, made after start (the coarse
// clock's time before that look), could leave its change time as it was:
// when its last change is no more than two ticks of the file system's
// clock before start. Then a write while the file is read shows only in
// its bytes.
bool TimeStampsMayMissAWrite(const struct stat& info, const struct timespec& start);

// Converts the regular file source_fd, from its first byte, into the new
// regular file dest_fd as options and target say (kind: its first line
// end; unused with a target), on jobs threads (0: DefaultParallelJobs),
// one thread included: the parts go into space reserved ahead, which is
// faster than writing at the end. Nothing, and nothing read or written,
// when the file is below least (by default kParallelThreshold): the caller
// converts it on its own. *read is the source bytes converted.
// A source of kProgressThreshold or more draws its progress bar, labelled
// label, to progress where that is set. With a target, *verdict (where
// set) tells what the parts found. A source written while the parts read
// it shows in *read, short of its size, where its time stamps cannot tell
// (TimeStampsMayMissAWrite): the parts' bytes are then held against the
// file's once more at the end.
std::optional<ConversionResult> ConvertFileInParallel(const CliOptions& options, std::optional<TargetEnding> target,
                                                      unsigned jobs, LineEnding kind, int source_fd, int dest_fd,
                                                      uint64_t* read,
                                                      const std::function<void(const std::string&)>& progress = {},
                                                      const std::string& label = {}, PartsVerdict* verdict = nullptr,
                                                      uint64_t least = kParallelThreshold);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_PARALLEL_FILE_H_
