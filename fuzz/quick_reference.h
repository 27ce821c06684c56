#ifndef VARNEL_FUZZ_QUICK_REFERENCE_H_
#define VARNEL_FUZZ_QUICK_REFERENCE_H_

// The reference readings made quick on inputs that start with a long run
// of filler, so that the fuzzer can try large inputs.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/conversion_settings.h"
#include "engine/line_ending.h"

namespace varnel::fuzz {

// The plain readings of the rules (testing/reference_conversions.h), quick
// on a source whose first `filler` bytes are the filler byte 'x'. Every rule
// copies 'x' and it leaves nothing behind but "an ordinary byte came last",
// so such a run converts as one 'x' would, and the rest of it is copied.
inline constexpr char kFiller = 'x';

LineEnding QuickDetect(std::string_view source, size_t filler);
std::string QuickUnix(std::string_view source, size_t filler, LineEnding kind);
std::string QuickMac(std::string_view source, size_t filler, LineEnding kind);
std::string QuickLayout(std::string_view source, size_t filler, const ConversionOptions& options, LineEnding kind);

// How far detection reads: just past an LF, one byte past a CR, or to the end.
size_t DetectionEnd(std::string_view source, size_t filler);

}  // namespace varnel::fuzz

#endif  // VARNEL_FUZZ_QUICK_REFERENCE_H_
