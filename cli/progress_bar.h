#ifndef VARNEL_CLI_PROGRESS_BAR_H_
#define VARNEL_CLI_PROGRESS_BAR_H_

// The progress bar of a large source, drawn in place on a terminal line a
// few times a second however often it is told.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/byte_stream.h"

namespace varnel::cli {

// Sources at least this large show a progress bar on a terminal.
inline constexpr uint64_t kProgressThreshold = uint64_t{64} << 20;

// One line of text: the label, a bar of `width` cells and the percentage.
std::string RenderBar(const std::string& label, uint64_t done, uint64_t total, int width);

// A bar redrawn in place on a terminal line, at most a few times a second
// however often it is told of progress.
class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(const std::string&)>;

  // Draws to sink (standard error in the program).
  ProgressBar(std::string label, uint64_t total, Sink sink);
  // Redraws if the last drawing is old enough or the end is reached.
  void Update(uint64_t done, Clock::time_point now);
  // The same with a new label, which says how far in words.
  void Update(uint64_t done, Clock::time_point now, std::string label);
  // Erases the bar, leaving the cursor at the start of the line; the next
  // Update draws it afresh.
  void Finish();

  static constexpr std::chrono::milliseconds kInterval{200};
  static constexpr int kWidth = 30;

 private:
  std::string label_;
  uint64_t total_;
  Sink sink_;
  bool drawn_ = false;
  Clock::time_point last_{};
  size_t last_length_ = 0;
};

// Passes reads through to file and tells bar the bytes read so far, once
// per block.
class ProgressFile : public BlockFile {
 public:
  ProgressFile(std::unique_ptr<BlockFile> file, ProgressBar& bar) : file_(std::move(file)), bar_(bar) {}
  long ReadBlock(uint8_t* buffer, size_t n) override;
  long WriteBlock(const uint8_t* data, size_t n) override { return file_->WriteBlock(data, n); }
  int Close() override { return file_->Close(); }

 private:
  std::unique_ptr<BlockFile> file_;
  ProgressBar& bar_;
  uint64_t read_ = 0;
};

}  // namespace varnel::cli

#endif  // VARNEL_CLI_PROGRESS_BAR_H_
