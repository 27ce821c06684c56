#ifndef VARNEL_TESTING_MEMORY_RUN_H_
#define VARNEL_TESTING_MEMORY_RUN_H_

// Conversions run over bytes in memory with any block size, for the tests
// of the engine.

#include <string>

#include "engine/conversion_result.h"
#include "testing/test_support.h"

namespace varnel::testing {

// What one conversion run over bytes in memory gave.
struct RunOutput {
  std::string bytes;
  ConversionResult result;
};

// Runs convert(source, dest) over `source` with the stream layer moving
// `chunk` bytes a call.
template <typename Convert>
RunOutput RunOver(Convert convert, const std::string& source, size_t chunk = 1 << 20) {
  auto in = MemoryInput(source, chunk);
  auto sink = std::make_shared<MemoryFile::Shared>();
  auto out = MemoryOutput(sink, chunk);
  RunOutput run;
  run.result = convert(*in, *out);
  run.bytes = sink->data;
  return run;
}

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_MEMORY_RUN_H_
