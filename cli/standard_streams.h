#ifndef VARNEL_CLI_STANDARD_STREAMS_H_
#define VARNEL_CLI_STANDARD_STREAMS_H_

// The program's standard output and standard error, written in the order
// things are said, so that the two read in order where they go to one
// place, with as few writes as that order allows.

#include <cstdio>
#include <string>

namespace varnel::cli {

// Lines for standard output wait in its stdio buffer and lines for
// standard error in one of their own; at most one of the two holds
// anything, and a line for the other first writes out what it holds. A
// progress line is drawn at once.
class StandardStreams {
 public:
  // The program's own streams: stdout and standard error's descriptor.
  StandardStreams() : StandardStreams(stdout, 2) {}
  // out is buffered by stdio; err_fd takes whole writes.
  StandardStreams(FILE* out, int err_fd) : out_(out), err_fd_(err_fd) {}

  // Leaves text for standard output; it goes out with the next flush, or
  // earlier where the buffer fills.
  void Out(const std::string& text);
  // Leaves text for standard error, after all that standard output has
  // been given; it goes out with the next flush, in one write with the
  // other lines waiting there.
  void Err(const std::string& text);
  // Draws text (a progress line) on standard error at once, after all that
  // was said before it.
  void Draw(const std::string& text);
  // Writes out whatever waits, before the program waits for anything.
  void Flush();
  // Flushes and tells whether everything meant for standard output reached
  // it; otherwise says why on standard error.
  bool OutWritten();

 private:
  void FlushOut();
  void FlushErr();
  void WriteErr(const char* data, size_t size) const;

  FILE* out_;
  int err_fd_;
  std::string err_;  // lines for standard error not yet written
  // Why the first write to standard output that failed failed: the later
  // flushes find nothing left to write and say nothing.
  int out_error_ = 0;
};

}  // namespace varnel::cli

#endif  // VARNEL_CLI_STANDARD_STREAMS_H_
