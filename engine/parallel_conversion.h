#ifndef VARNEL_ENGINE_PARALLEL_CONVERSION_H_
#define VARNEL_ENGINE_PARALLEL_CONVERSION_H_

// One conversion split into parts that run on several threads, cut where
// the parts put together give exactly the output of one run.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/byte_stream.h"
#include "engine/conversion_result.h"
#include "engine/line_properties.h"
#include "engine/part_cuts.h"
#include "engine/positioned_file.h"
#include "engine/text_units.h"

namespace varnel {

// The sequential engine with its inputs bound: converts source into dest
// and closes both. Runs on several threads at once, so it reads no state
// another run writes.
using PartConversion = std::function<ConversionResult(InputStream& source, OutputStream& dest)>;

// A PartConversion that also leaves in *changed whether what it wrote
// differs from what it read (*changed is true when it is called).
using TellingPartConversion = std::function<ConversionResult(InputStream& source, OutputStream& dest, bool* changed)>;

// Source bytes a part is meant to hold: its input and output stay in the
// processor's own cache.
inline constexpr uint64_t kPartSize = 512 * 1024;

// Where the destination's writes start and end, but for the last one's end:
// the kernel then caches the file in large pieces, which are written much
// faster than the small ones a write from anywhere begins with.
inline constexpr uint64_t kWriteAlignment = 256 * 1024;

// How a parallel run cuts its source and how many threads it uses.
struct ParallelSettings {
  int jobs = 1;  // threads, the caller's one included
  uint64_t part_size = kPartSize;
  // Every write starts at a multiple of this (0 counts as 1): the bytes a
  // part leaves past the last multiple are written by the part after it.
  uint64_t write_alignment = kWriteAlignment;
  // Where the parts are meant to start instead of every part_size bytes:
  // ascending, the first 0. Tests put cuts anywhere with it.
  std::vector<uint64_t> starts;
  // The source's units: with UTF-16 the cuts stand between code units and
  // the rule looks at units, not bytes (the parts' conversion runs in
  // units, ConvertInUnits, as a part has no mark of its own).
  TextUnits units = TextUnits::kBytes;
  // Told the source bytes converted and placed so far, growing, as each
  // part takes its place; one call at a time, from any thread.
  std::function<void(uint64_t converted)> progress;
  // Set: a NUL byte within the source's first kBinaryWindow bytes ends the
  // run as binary, found by the part that reads it, before anything is
  // finished.
  bool binary_guard = false;
  // Set: the parts add up the fingerprint of what they read
  // (source_fingerprint.h) with this seed, for a check afterwards that the
  // file still holds those bytes.
  bool fingerprint = false;
  uint64_t fingerprint_seed = 0;
  // Set: each part's output passes the line properties in the source's
  // units (the rule must leave a unit neither CR, LF, blank nor TAB before
  // each cut, and added_kind must be given): the mark is settled by the
  // first part, whose cut comes after the marks and the three bytes past
  // them, the final line end by the last, the trailing blanks by each.
  // UTF-16 keeps its mark, and an odd last byte stays after the text's
  // end, as ConvertWithProperties has it.
  std::optional<LineProperties> properties;
};

// What a parallel run did.
struct ParallelOutcome {
  ConversionResult result;
  // Source bytes converted from the start without a gap: less than the
  // size when the file shrank while it was read, more when it grew.
  uint64_t read = 0;
  uint64_t written = 0;  // the destination's length
  // With binary_guard: the source's head holds a NUL byte. The run was
  // stopped there and dest left unfinished; result tells no failure.
  bool binary = false;
  // Some part's output differs from its source bytes. Only a
  // TellingPartConversion can say otherwise: when every part of a run
  // that succeeded says so, dest holds exactly the source's bytes.
  bool changed = true;
  // With settings.fingerprint: the fingerprint of the bytes the parts read,
  // the source's first `read` bytes.
  uint64_t fingerprint = 0;
};

// Converts size bytes of source (and whatever the file has grown by at its
// end) into the empty dest, on settings.jobs threads. Each thread converts
// one part at a time with convert into memory of its own; a part's place in
// the destination follows from the lengths of the parts before it, and it
// is written there as soon as that is known, up to the last multiple of
// settings.write_alignment (the rest goes with the next part's write).
// Memory stays at a few parts a thread whatever the size. The first failure
// (a read error, a failed write) ends every thread; a source that comes up
// short ends them too and shows in read. On success dest is cut to its
// final length.
ParallelOutcome ConvertInParallel(PositionedSource& source, uint64_t size, PositionedDestination& dest, CutRule rule,
                                  const PartConversion& convert, const ParallelSettings& settings);

// ConvertInParallel with parts that tell whether they changed anything,
// so that outcome.changed says whether the whole text did: what lets a
// file that is already as asked stay untouched without a reading of its
// own before the conversion.
ParallelOutcome ConvertInParallel(PositionedSource& source, uint64_t size, PositionedDestination& dest, CutRule rule,
                                  const TellingPartConversion& convert, const ParallelSettings& settings);

// The processors this process may run on, at least 1.
int AvailableProcessors();

// How long a part takes to convert beside the kernel's writing of it.
enum class PartWork {
  kLight,  // the format conversions of bytes, where the loops are vectors
  kHeavy,  // layout, and any conversion of UTF-16 code units
};

// Threads a parallel run uses unless told otherwise: the processors, but no
// more than two for light parts and four for heavy ones. Every write to one
// file holds that file's lock in the kernel: two threads converting light
// parts keep it busy, and more only spin on it (four came out no faster
// and used twice the processor time); heavy parts take four to keep up, as
// do the format conversions where the loops go a byte at a time.
int DefaultParallelJobs(PartWork work);

}  // namespace varnel

#endif  // VARNEL_ENGINE_PARALLEL_CONVERSION_H_
