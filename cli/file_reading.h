#ifndef VARNEL_CLI_FILE_READING_H_
#define VARNEL_CLI_FILE_READING_H_

// The readings a batch makes of a file before, or instead of, its
// conversion: counted as far as the verdict needs, kept whole where it is
// small, read whole where its lines are fixed in memory.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/batch_context.h"
#include "cli/git_conversion.h"
#include "engine/byte_stream.h"
#include "engine/line_end_counts.h"
#include "engine/line_rules.h"
#include "engine/text_spots.h"

namespace varnel::cli {

// A file read whole by the checks before its conversion is kept for it up
// to this size, so that it is read once.
inline constexpr size_t kKeptWhole = size_t{1} << 20;

// How far a counting reads: to the end, to the end unless the text is
// known to be binary first (so that a source without end, /dev/zero, ends
// there too), or only the binary window, which settles binary and the
// text's mark. At a UTF-32 mark it always stops, as nothing more is needed.
enum class Reach { kWhole, kUnlessBinary, kHead };

// What else reads the blocks a counting reads; null for none.
struct CountListeners {
  TextSpotFinder* spots = nullptr;   // where things stand
  GitTextCounter* git = nullptr;     // what git looks at
  LineRuleChecker* rules = nullptr;  // how its lines keep their rules
  MarkerSpotter* markers = nullptr;  // whether it may hold any markers
};

// Counts what source holds as far as reach, leaving the stream open. With
// keep it keeps what it reads there, while that is at most kKeptWhole
// bytes; else it leaves keep empty.
LineEndCounts CountSource(InputStream& source, Reach reach, std::string* keep = nullptr,
                          const CountListeners& listeners = {});

// The file open as fd, found as info, read from its start: a regular
// file's size tells its end without a read.
std::unique_ptr<BlockFile> SizedReading(int fd, const struct stat& info);

// Reads the whole file open as fd, to be fixed in memory, into *text;
// false, the file failed and told (shown), where it is too large or
// unreadable.
bool HoldWhole(Item& item, int fd, const std::string& shown, std::string* text);

}  // namespace varnel::cli

#endif  // VARNEL_CLI_FILE_READING_H_
