#ifndef VARNEL_TESTING_TEST_SUPPORT_H_
#define VARNEL_TESTING_TEST_SUPPORT_H_

// Streams over bytes in memory and a token notation for bytes, for the
// tables of the engine's tests.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/byte_stream.h"
#include "testing/fault_file.h"

namespace varnel::testing {

// The file at path created, or truncated to empty, for writing, as an
// OutputStream's file; null with *error set when it cannot be.
std::unique_ptr<BlockFile> CreateForWriting(const std::string& path, int* error = nullptr);

// An input stream over bytes in memory.
std::unique_ptr<InputStream> MemoryInput(const std::string& bytes, size_t chunk = 1 << 20);

// An output stream that collects into *sink.
std::unique_ptr<OutputStream> MemoryOutput(std::shared_ptr<MemoryFile::Shared> sink, size_t chunk = 1 << 20);

// Bytes from tokens separated by blanks: CR, LF, TAB, SP, FF (0xFF), NUL,
// and any other token for its own letters.
std::string Bytes(const std::string& tokens);

// The same bytes as readable tokens, for failure messages.
std::string Tokens(const std::string& bytes);

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_TEST_SUPPORT_H_
