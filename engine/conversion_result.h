#ifndef VARNEL_ENGINE_CONVERSION_RESULT_H_
#define VARNEL_ENGINE_CONVERSION_RESULT_H_

// What a conversion reports: which side failed, if any, and why.

#include "engine/byte_stream.h"

namespace varnel {

// Which side of a conversion failed, if any.
enum class IoFault { kNone, kRead, kWrite };

// What a conversion reports: whether every byte was read and every write
// and the final close succeeded.
struct ConversionResult {
  IoFault fault = IoFault::kNone;
  int error = 0;  // errno of the failure
  bool ok() const { return fault == IoFault::kNone; }
};

// Closes both streams, the source first, and reports the first failure of
// either (a read error before a write error).
ConversionResult CloseStreams(InputStream& source, OutputStream& dest);

}  // namespace varnel

#endif  // VARNEL_ENGINE_CONVERSION_RESULT_H_
