#ifndef VARNEL_TESTING_TEST_SUPPORT_H_
#define VARNEL_TESTING_TEST_SUPPORT_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/byte_stream.h"
#include "engine/conversion_ui.h"
#include "testing/fault_file.h"

namespace varnel::testing {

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
