#ifndef VARNEL_TESTING_TEST_SUPPORT_H_
#define VARNEL_TESTING_TEST_SUPPORT_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/byte_stream.h"
#include "engine/conversion_ui.h"

namespace varnel::testing {

// A file in memory. Reads and writes move at most `chunk` bytes a call, so
// stream buffers meet every boundary; after `fail_after` bytes every call
// fails with `error` (EIO for a read, ENOSPC for a full disk), and Close()
// fails with `close_error` unless it is 0.
class MemoryFile : public BlockFile {
 public:
  struct Shared {
    std::string data;
    size_t read_at = 0;
    bool closed = false;
  };
  MemoryFile(std::shared_ptr<Shared> shared, size_t chunk, size_t fail_after = SIZE_MAX, int error = 0,
             int close_error = 0)
      : shared_(std::move(shared)), chunk_(chunk), fail_after_(fail_after), error_(error),
        close_error_(close_error) {}
  long ReadBlock(uint8_t* buffer, size_t n) override;
  long WriteBlock(const uint8_t* data, size_t n) override;
  int Close() override;

 private:
  std::shared_ptr<Shared> shared_;
  size_t chunk_;
  size_t fail_after_;
  int error_;
  int close_error_;
  size_t moved_ = 0;
};

// An input stream over bytes in memory.
std::unique_ptr<InputStream> MemoryInput(const std::string& bytes, size_t chunk = 1 << 20);

// An output stream that collects into *sink.
std::unique_ptr<OutputStream> MemoryOutput(std::shared_ptr<MemoryFile::Shared> sink, size_t chunk = 1 << 20);

// Records every call as a line: "cursor wait", "caption <text>", "message <caption>|<text>|<style>".
class RecordingUi : public ConversionUi {
 public:
  void SetWindowText(const std::string& text) override { calls.push_back("caption " + text); }
  void SetCursor(StockCursor cursor) override {
    calls.push_back(cursor == StockCursor::kWait ? "cursor wait" : "cursor arrow");
  }
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;
  std::vector<std::string> calls;
  int answer = IDOK;
};

// Bytes from tokens separated by blanks: CR, LF, TAB, SP, FF (0xFF), NUL,
// and any other token for its own letters.
std::string Bytes(const std::string& tokens);

// The same bytes as readable tokens, for failure messages.
std::string Tokens(const std::string& bytes);

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_TEST_SUPPORT_H_
