/*
 * Reads a file's bytes ahead of its conversion, by two routes. CountSource pulls blocks from a
 * stream and shows each one to the counter and the listeners, so a single pass serves them all.
 * HoldWhole instead fills a string straight from the descriptor, and reports its own failures on
 * the item.
 */
#include "cli/file_reading.h"

#include <unistd.h>

#include <cerrno>
#include <span>

namespace varnel::cli {

namespace {

// A text whose lines EditorConfig's markers exempt, or whose indentation
// --fix-indent rewrites, is fixed in memory, up to this size.
constexpr uint64_t kMostFixedInMemory = uint64_t{256} << 20;
constexpr char kTooLargeToFixText[] =
    ": larger than 256 MiB, too large to fix beside editorconfig-checker markers or with --fix-indent; not written";

// Reads the whole file open as fd from its start into *text. False with
// errno on failure.
bool ReadWhole(int fd, std::string* text) {
  text->clear();
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    // The explicit offset leaves the descriptor's own position unmoved, and an interrupted read
    // repeats at the same place.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text->append(buffer, static_cast<size_t>(got));
    at += got;
  }
}

}  // namespace

LineEndCounts CountSource(InputStream& source, Reach reach, std::string* keep, const CountListeners& listeners) {
  LineEndCounter counter;
  uint64_t added = 0;
  for (std::span<const uint8_t> block; !(block = source.Buffered()).empty();) {
    counter.Add(block);
    if (listeners.spots) listeners.spots->Add(block);
    if (listeners.git) listeners.git->Add(block);
    if (listeners.rules) listeners.rules->Add(block);
    if (listeners.markers) listeners.markers->Add(block);
    // Exactly 1048576 bytes are still kept; one more drops everything, and the null pointer stops
    // a later, smaller block from being appended after the gap.
    if (keep && keep->size() + block.size() <= kKeptWhole) {
      keep->append(reinterpret_cast<const char*>(block.data()), block.size());
    } else if (keep) {
      keep->clear();
      keep->shrink_to_fit();
      keep = nullptr;
    }
    source.Skip(block.size());
    added += block.size();
    // Tested only after a whole block is counted, so a head reading may take in more than the
    // window.
    if ((reach != Reach::kWhole && counter.KnownBinary()) || counter.KnownUtf32() ||
        (reach == Reach::kHead && added >= kBinaryWindow))
      break;
  }
  return counter.Finish();
}

std::unique_ptr<BlockFile> SizedReading(int fd, const struct stat& info) {
  // A size of 0 proves nothing, as files under /proc report it while holding text, so those are
  // read until they end.
  if (S_ISREG(info.st_mode) && info.st_size > 0) return MakeFdFileOfSize(fd, static_cast<uint64_t>(info.st_size));
  return MakeFdFile(fd, false);
}

bool HoldWhole(Item& item, int fd, const std::string& shown, std::string* text) {
  if (item.bytes > kMostFixedInMemory) {
    Fail(item, shown + kTooLargeToFixText);
    return false;
  }
  if (!ReadWhole(fd, text)) {
    Fail(item, shown + ": read failed: " + Reason(errno));
    return false;
  }
  return true;
}

}  // namespace varnel::cli
