#ifndef VARNEL_CLI_EDITORCONFIG_GLOB_H_
#define VARNEL_CLI_EDITORCONFIG_GLOB_H_

// A section's pattern compiled once, so that a section matches exactly the
// files EditorConfig's own core matches with it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::cli {

// One section's pattern of an .editorconfig, compiled once and matched
// against any number of absolute file names, from any number of threads at
// once. The pattern is turned into a regular expression character by
// character as EditorConfig's own core does it (its `*`, `**`, `?`,
// `[...]`, `{a,b}`, `{n..m}` and backslash rules, quirks included), so a
// section matches exactly the files it matches there.
class EditorConfigGlob {
 public:
  // The full pattern: the .editorconfig's directory (special characters
  // escaped) and the section's name, joined as the lookup does it.
  explicit EditorConfigGlob(const std::string& pattern);
  // The pattern a section of the .editorconfig in dir stands for.
  static std::string ForSection(const std::string& dir, const std::string& section);

  bool Matches(std::string_view path) const;

  // The regular expression the pattern became (for the tests).
  const std::string& expression() const { return expression_; }

 private:
  struct Code;
  std::vector<std::pair<int, int>> ranges_;  // each {n..m} in order (made with expression_)
  std::string expression_;
  std::shared_ptr<Code> code_;               // none: it matches nothing
};

}  // namespace varnel::cli

#endif  // VARNEL_CLI_EDITORCONFIG_GLOB_H_
