#ifndef VARNEL_TESTING_RECORDING_UI_H_
#define VARNEL_TESTING_RECORDING_UI_H_

// A ConversionUi that records every call as a line, for tests to compare.

#include <cstdio>
#include <string>
#include <vector>

#include "commands/conversion_ui.h"

namespace varnel::testing {

// Records every call as a line: "cursor wait", "caption <text>", "message <caption>|<text>|<style>".
class RecordingUi : public ConversionUi {
 public:
  void SetWindowText(const std::string& text) override { calls.push_back("caption " + text); }
  void SetCursor(StockCursor cursor) override {
    calls.push_back(cursor == StockCursor::kWait ? "cursor wait" : "cursor arrow");
  }
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override {
    char hex[16];
    // At least two digits: style 0 gives 0x00, 0x124 stays 0x124.
    std::snprintf(hex, sizeof hex, "0x%02X", style);
    calls.push_back("message " + caption + "|" + text + "|" + hex);
    return answer;
  }
  std::vector<std::string> calls;
  int answer = IDOK;
};

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_RECORDING_UI_H_
