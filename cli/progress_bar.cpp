/*
 * Draws progress as one text line and rewrites it in place through a sink. ProgressFile adds up
 * the bytes it reads and hands the sum to Update, which drops calls that come too soon, renders
 * the line and remembers its length. Update and Finish use that length to blank leftovers.
 */
#include "cli/progress_bar.h"

#include <algorithm>

namespace varnel::cli {

std::string RenderBar(const std::string& label, uint64_t done, uint64_t total, int width) {
  done = std::min(done, total);
  // In floating point, so that no size can overflow the product.
  int percent = total == 0 ? 100 : static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
  // Both divisions round down: 99 of 200 is 49 percent, and 49 * 10 / 100 fills 4 of 10 cells.
  int filled = percent * width / 100;
  std::string line = label + " [";
  line.append(filled, '#');
  line.append(width - filled, '.');
  line += "] ";
  std::string number = std::to_string(percent);
  line.append(3 - std::min<size_t>(3, number.size()), ' ');
  line += number + "%";
  return line;
}

ProgressBar::ProgressBar(std::string label, uint64_t total, Sink sink)
    : label_(std::move(label)), total_(total), sink_(std::move(sink)) {}

void ProgressBar::Update(uint64_t done, Clock::time_point now) {
  bool at_end = done >= total_;
  // The first call and a call at the end draw whatever the interval.
  if (drawn_ && !at_end && now - last_ < kInterval) return;
  drawn_ = true;
  last_ = now;
  std::string line = RenderBar(label_, done, total_, kWidth);
  std::string text = "\r";
  text += line;
  // Blank out what a longer earlier line left.
  if (line.size() < last_length_) text.append(last_length_ - line.size(), ' ');
  last_length_ = line.size();
  sink_(text);
}

void ProgressBar::Update(uint64_t done, Clock::time_point now, std::string label) {
  label_ = std::move(label);
  Update(done, now);
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  std::string blank(last_length_ + 2, ' ');  // "\r", blanks, "\r"
  blank.front() = blank.back() = '\r';
  sink_(blank);
  drawn_ = false;
  last_length_ = 0;
}

long ProgressFile::ReadBlock(uint8_t* buffer, size_t n) {
  long got = file_->ReadBlock(buffer, n);
  // Zero and negative results pass through without being counted.
  if (got > 0) {
    read_ += static_cast<uint64_t>(got);
    bar_.Update(read_, ProgressBar::Clock::now());
  }
  return got;
}

}  // namespace varnel::cli
