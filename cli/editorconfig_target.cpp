#include "cli/editorconfig_target.h"

#include <editorconfig/editorconfig.h>
#include <strings.h>

#include <filesystem>
#include <mutex>

namespace varnel::cli {

namespace {

// The library's thread safety is not promised; lookups take turns.
std::mutex lookup_mutex;

}  // namespace

EndOfLineSetting LookUpEndOfLine(const std::string& path) {
  EndOfLineSetting setting;
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) {
    setting.error = error.message();
    return setting;
  }
  const std::string name = full.lexically_normal().string();

  std::lock_guard<std::mutex> lock(lookup_mutex);
  editorconfig_handle handle = editorconfig_handle_init();
  if (handle == nullptr) {
    setting.error = "out of memory";
    return setting;
  }
  const int parsed = editorconfig_parse(name.c_str(), handle);
  if (parsed != 0) {
    const char* file = editorconfig_handle_get_err_file(handle);
    setting.error =
        std::string(file != nullptr ? file : ".editorconfig") + ": " +
        (parsed > 0 ? "syntax error in line " + std::to_string(parsed) : editorconfig_get_error_msg(parsed));
  } else {
    for (int i = 0, n = editorconfig_handle_get_name_value_count(handle); i < n; ++i) {
      const char* key = nullptr;
      const char* value = nullptr;
      editorconfig_handle_get_name_value(handle, i, &key, &value);
      if (key == nullptr || value == nullptr || ::strcasecmp(key, "end_of_line") != 0) continue;
      if (::strcasecmp(value, "lf") == 0) setting.target = TargetEnding::kLf;
      else if (::strcasecmp(value, "crlf") == 0) setting.target = TargetEnding::kCrLf;
      else if (::strcasecmp(value, "cr") == 0) setting.target = TargetEnding::kCr;
      else setting.target.reset();  // "unset" or a value no one knows
    }
  }
  editorconfig_handle_destroy(handle);
  return setting;
}

}  // namespace varnel::cli
