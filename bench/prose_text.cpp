/*
 * Writes a generated text of an exact number of bytes to a file. WriteProseText opens the file and
 * hands its descriptor to a ProseWriter, which builds paragraphs of random words, gathers them in
 * a buffer and writes that out once a finished paragraph brings it to 1 MiB or more. The bytes
 * still owed are counted down in one place, where text is added, so whatever comes last is cut to
 * fit. A failed write comes back as false, and WriteProseText makes the message from errno.
 */
#include "bench/prose_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace varnel::bench {

namespace {

// clang-format off
constexpr std::string_view kWords[] = {
    "the",      "of",       "and",     "a",        "to",        "in",       "is",      "it",
    "that",     "was",      "for",     "on",       "are",       "with",     "as",      "his",
    "they",     "be",       "at",      "one",      "have",      "this",     "from",    "by",
    "river",    "morning",  "letters", "harbour",  "carefully", "between",  "winter",  "lantern",
    "window",   "question", "quietly", "mountain", "thousand",  "remember", "station", "orchard",
    "copper",   "distance", "kitchen", "evening",  "northern",  "paper",    "silver",  "machine",
    "garden",   "language", "ordinary", "bridge",  "whatever",  "captain",  "meadow",  "engine",
    "telegraph", "afterwards", "particularly", "neighbourhood", "understanding", "nevertheless",
};
// clang-format on
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
constexpr size_t kWidth = 72;

// A small generator that always starts from the same state, so every run
// writes the same text.
class Random {
 public:
  // Shifts and xors carry the state on, and bits 16 to 47 are handed out. From a state of zero
  // every step would give zero, so the start value must not be zero.
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 16);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

class ProseWriter {
 public:
  ProseWriter(int fd, uint64_t size, TextEnding ending) : fd_(fd), left_(size) {
    switch (ending) {
      case TextEnding::kCrLf: newline_ = "\r\n"; break;
      case TextEnding::kLf: newline_ = "\n"; break;
      case TextEnding::kCr: newline_ = "\r"; break;
      case TextEnding::kNone: newline_ = " "; break;
    }
    buffer_.reserve(kBufferSize + 256);
  }

  bool Run() {
    while (left_ > 0) {
      Paragraph();
      Put(newline_);
      if (buffer_.size() >= kBufferSize && !Flush()) return false;
    }
    return Flush();
  }

 private:
  static constexpr size_t kBufferSize = 1 << 20;

  void Paragraph() {
    const uint32_t lines = 2 + rng_.Below(11);
    const uint32_t indent = rng_.Below(8);  // 0: a TAB, 1 and 2: blanks
    std::string line;
    if (indent == 0) line = "\t";
    if (indent == 1 || indent == 2) line = "    ";
    for (uint32_t n = 0; n < lines;) {
      std::string_view word = kWords[rng_.Below(kWordCount)];
      // A word that does not fit ends the line and is dropped; a new one is drawn for the next
      // line. With 66 bytes in the line, a word of 6 makes 73 with its blank, over 72.
      if (line.size() + word.size() + 1 > kWidth) {
        Put(line);
        Put(newline_);
        line.clear();
        ++n;
        continue;
      }
      if (!line.empty() && line.back() != '\t' && line.back() != ' ') line += ' ';
      line += word;
      const uint32_t mark = rng_.Below(16);
      if (mark == 0) line += ".  ";  // two blanks after a full stop
      if (mark == 1) line += ",";
      if (mark == 2) line += ".";
    }
  }

  // With one byte left, CR LF is cut to its CR; once nothing is left, the rest of the paragraph is
  // drawn but not kept.
  void Put(std::string_view text) {
    if (left_ == 0) return;
    if (text.size() > left_) text = text.substr(0, left_);
    buffer_.append(text);
    left_ -= text.size();
  }

  bool Flush() {
    const char* p = buffer_.data();
    size_t n = buffer_.size();
    while (n > 0) {
      // write may take fewer bytes than asked, so the rest is offered again; an interrupted call
      // is simply repeated.
      ssize_t put = ::write(fd_, p, n);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      p += put;
      n -= put;
    }
    buffer_.clear();
    return true;
  }

  int fd_;
  uint64_t left_;
  std::string_view newline_;
  std::string buffer_;
  Random rng_;
};

}  // namespace

bool ParseTextEnding(const std::string& name, TextEnding* ending) {
  if (name == "crlf") *ending = TextEnding::kCrLf;
  else if (name == "lf") *ending = TextEnding::kLf;
  else if (name == "cr") *ending = TextEnding::kCr;
  else if (name == "none") *ending = TextEnding::kNone;
  else return false;
  return true;
}

bool WriteProseText(const std::string& path, uint64_t size, TextEnding ending, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ProseWriter(fd, size, ending).Run();
  // Read before close, which may set errno itself. A close that fails is reported only if the
  // writing went well, so the first error is the one told.
  if (!ok) *error = path + ": " + std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    *error = path + ": " + std::strerror(errno);
    ok = false;
  }
  return ok;
}

}  // namespace varnel::bench
