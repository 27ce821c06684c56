/*
 * Turns .editorconfig text into sections with compiled patterns, then folds the sections that
 * match a path into one list of properties. Parsing is a single pass over the lines: a property
 * joins the last named section unless an unnamed one is open, and a bad line is recorded without
 * stopping the pass. Matching walks the chain in the order given, so a later file or section
 * overwrites an earlier value, and derives the indent defaults only once the whole chain is
 * merged.
 */
#include "cli/editorconfig_file.h"

#include <strings.h>

namespace varnel::cli {

namespace {

// The longest name, value and section name the core reads; longer ones it
// passes over.
constexpr size_t kMostName = 1024;
constexpr size_t kMostValue = 4096;
constexpr size_t kMostSection = 4096;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The properties whose values are read in any case.
bool ValueInAnyCase(const std::string& name) {
  return name == "end_of_line" || name == "indent_style" || name == "indent_size" || name == "insert_final_newline" ||
         name == "trim_trailing_whitespace" || name == "charset";
}

}  // namespace

EditorConfigFile ParseEditorConfig(std::string_view text, const std::string& dir) {
  EditorConfigFile file;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The section the lines belong to: an empty name (the preamble, or [])
  // matches no file, but says root.
  bool unnamed = true;
  int line_number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view line = Trimmed(text.substr(at, end - at));
    // CR LF is stepped over as one end, so it counts as one line. When the last line has no end,
    // at lands one past text.size(), which ends the loop.
    at = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    ++line_number;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // The last bracket closes the name: [[a-c]x] gives [a-c]x. What follows that bracket is
      // dropped, so [a]b gives a.
      const size_t close = line.rfind(']');
      if (close == 0 || close == std::string_view::npos) {
        // Only the first bad line is kept. The current section stays as it was, so properties
        // below an unclosed header join the section before it.
        if (file.error_line == 0) file.error_line = line_number;
        continue;
      }
      const std::string name(line.substr(1, close - 1));
      if (name.size() > kMostSection) continue;  // its properties go to the section before
      unnamed = name.empty();
      if (!unnamed) file.sections.push_back({EditorConfigGlob(EditorConfigGlob::ForSection(dir, name)), {}});
      continue;
    }
    // An = anywhere wins over a colon: a:b = c has the name a:b. The first = splits, so k = v = w
    // has the value v = w.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) eq = line.find(':');
    if (eq == std::string_view::npos) {
      if (file.error_line == 0) file.error_line = line_number;
      continue;
    }
    const std::string_view raw_name = Trimmed(line.substr(0, eq));
    const std::string_view value = Trimmed(line.substr(eq + 1));
    if (raw_name.size() > kMostName || value.size() > kMostValue) continue;
    if (unnamed) {
      // Only root counts here: such a section's pattern ends in a slash.
      if (::strncasecmp(raw_name.data(), "root", raw_name.size()) == 0 && raw_name.size() == 4 &&
          value.size() == 4 && ::strncasecmp(value.data(), "true", 4) == 0) {
        file.root = true;
      }
      continue;
    }
    std::string name = Lower(raw_name);
    std::string v = ValueInAnyCase(name) ? Lower(value) : std::string(value);
    // sections has an element here, since unnamed turns false only where one is pushed. Repeated
    // names are kept as written; Set settles them at matching.
    file.sections.back().properties.emplace_back(std::move(name), std::move(v));
  }
  return file;
}

namespace {

// Sets name to value: in its place when set before, else after the others.
void Set(std::vector<EditorConfigProperty>& all, const std::string& name, const std::string& value) {
  for (EditorConfigProperty& p : all) {
    if (p.first == name) {
      p.second = value;
      return;
    }
  }
  all.emplace_back(name, value);
}

// The pointer reaches into all and may dangle once Set adds an element, so look up again after a
// Set.
const std::string* Find(const std::vector<EditorConfigProperty>& all, const char* name) {
  for (const EditorConfigProperty& p : all) {
    if (p.first == name) return &p.second;
  }
  return nullptr;
}

}  // namespace

std::vector<EditorConfigProperty> MatchEditorConfig(const std::vector<const EditorConfigFile*>& chain,
                                                    std::string_view path, EditorConfigVersion version) {
  std::vector<EditorConfigProperty> all;
  for (const EditorConfigFile* file : chain) {
    for (const EditorConfigSection& section : file->sections) {
      if (section.properties.empty() || !section.glob.Matches(path)) continue;
      for (const EditorConfigProperty& p : section.properties) Set(all, p.first, p.second);
    }
  }
  const bool since_0_9 = version.major > 0 || version.minor >= 9;
  if (since_0_9) {
    // The order of these steps matters: with indent_style = tab and tab_width = 3, indent_size is
    // first set to tab and then to 3.
    const std::string* style = Find(all, "indent_style");
    if (style != nullptr && *style == "tab" && Find(all, "indent_size") == nullptr) Set(all, "indent_size", "tab");
    const std::string* size = Find(all, "indent_size");
    const std::string* width = Find(all, "tab_width");
    if (size != nullptr && width != nullptr && *size == "tab") Set(all, "indent_size", std::string(*width));
  }
  const std::string* size = Find(all, "indent_size");
  // indent_size = 4 alone gives tab_width = 4. From 0.9 on, a size that is still tab here has no
  // width to go with it and none is added; before that, tab_width becomes the word tab.
  if (size != nullptr && Find(all, "tab_width") == nullptr && (!since_0_9 || *size != "tab")) {
    Set(all, "tab_width", std::string(*size));
  }
  return all;
}

}  // namespace varnel::cli
