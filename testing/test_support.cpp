/*
 * Builds byte streams for tests, on disk or in memory, and turns bytes into readable tokens and
 * back. MemoryInput reads from a copy of its bytes, while MemoryOutput shares its sink with the
 * caller, who can look there at what was written.
 */
#include "testing/test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace varnel::testing {

std::unique_ptr<BlockFile> CreateForWriting(const std::string& path, int* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // Read straight after open, before another call can change errno; success sets 0.
  if (error) *error = fd < 0 ? errno : 0;
  return fd < 0 ? nullptr : MakeFdFile(fd, true);
}

std::unique_ptr<InputStream> MemoryInput(const std::string& bytes, size_t chunk) {
  auto shared = std::make_shared<MemoryFile::Shared>();
  shared->data = bytes;
  return std::make_unique<InputStream>(std::make_unique<MemoryFile>(shared, chunk));
}

std::unique_ptr<OutputStream> MemoryOutput(std::shared_ptr<MemoryFile::Shared> sink, size_t chunk) {
  return std::make_unique<OutputStream>(std::make_unique<MemoryFile>(std::move(sink), chunk));
}

std::string Bytes(const std::string& tokens) {
  std::istringstream words(tokens);
  std::string out;
  // Blanks only separate tokens, so a space has to be written SP: "a SP b" gives three bytes.
  for (std::string word; words >> word;) {
    if (word == "CR") out += '\r';
    else if (word == "LF") out += '\n';
    else if (word == "TAB") out += '\t';
    else if (word == "SP") out += ' ';
    else if (word == "FF") out += '\xFF';
    else if (word == "NUL") out += '\0';
    else out += word;
  }
  return out;
}

std::string Tokens(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    switch (c) {
      case '\r': out += "CR"; break;
      case '\n': out += "LF"; break;
      case '\t': out += "TAB"; break;
      case ' ': out += "SP"; break;
      default:
        if (c >= 0x21 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          // Byte 0 becomes x00, which Bytes would read as three plain characters, not as the byte.
          char hex[8];
          std::snprintf(hex, sizeof hex, "x%02X", c);
          out += hex;
        }
    }
  }
  return out;
}

}  // namespace varnel::testing
