#include "cli/editorconfig_glob.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdlib>
#include <cstring>

namespace varnel::cli {

namespace {

// What the core's fixed buffer holds: a longer expression is an error there,
// and its section matches nothing.
constexpr size_t kMostExpression = 2 * 4097 - 1;

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether t is a number range, `{` [+-]digits `..` [+-]digits `}`.
bool IsRange(std::string_view t) {
  if (t.size() < 6 || t.front() != '{' || t.back() != '}') return false;
  size_t at = 1;
  auto number = [&] {
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
    const size_t from = at;
    while (at < t.size() && IsDigit(t[at])) ++at;
    return at > from;
  };
  if (!number()) return false;
  if (t.compare(at, 2, "..") != 0) return false;
  at += 2;
  if (!number()) return false;
  return at == t.size() - 1;
}

// The pattern as a regular expression, and its number ranges in order.
std::string Translate(std::string p, std::vector<std::pair<int, int>>* ranges) {
  int left = 0;
  int right = 0;
  for (size_t c = 0; c < p.size(); ++c) {
    if (p[c] == '\\' && c + 1 < p.size()) {
      ++c;
      continue;
    }
    if (p[c] == '}') ++right;
    if (p[c] == '{') ++left;
    if (right > left) break;  // a closing brace first: none pairs
  }
  const bool paired = left == right;
  std::string e = "^";
  int level = 0;
  bool in_bracket = false;
  for (size_t c = 0; c < p.size(); ++c) {
    const char ch = p[c];
    switch (ch) {
      case '\\':  // the next character goes as it is, escaped
        if (c + 1 < p.size()) {
          e += '\\';
          e += p[++c];
        } else {
          e += "\\\\";
        }
        break;
      case '?':
        e += "[^/]";
        break;
      case '*':
        if (c + 1 < p.size() && p[c + 1] == '*') {
          e += ".*";
          ++c;
        } else {
          e += "[^\\/]*";
        }
        break;
      case '[': {
        if (in_bracket) {
          e += "\\[";
          break;
        }
        bool has_slash = false;
        for (size_t cc = c; cc < p.size() && p[cc] != ']'; ++cc) {
          if (p[cc] == '\\' && cc + 1 < p.size()) {
            ++cc;
            continue;
          }
          if (p[cc] == '/') {
            has_slash = true;
            break;
          }
        }
        if (has_slash) {  // a slash in brackets: the brackets are plain text
          size_t close = p.find(']', c);
          if (close == std::string::npos) close = p.size();
          e += '\\';
          e.append(p, c, close - c);
          if (close < p.size()) e += "\\]";
          c = close < p.size() ? close : p.size() - 1;
          break;
        }
        in_bracket = true;
        if (c + 1 < p.size() && p[c + 1] == '!') {
          e += "[^";
          ++c;
        } else {
          e += '[';
        }
        break;
      }
      case ']':
        in_bracket = false;
        e += ']';
        break;
      case '-':
        e += in_bracket ? "-" : "\\-";
        break;
      case '{': {
        if (!paired) {
          e += "\\{";
          break;
        }
        size_t cc = c + 1;
        bool single = true;
        for (; cc < p.size() && p[cc] != '}'; ++cc) {
          if (p[cc] == '\\' && cc + 1 < p.size()) {
            ++cc;
            continue;
          }
          if (p[cc] == ',') {
            single = false;
            break;
          }
        }
        if (cc >= p.size()) single = false;
        if (single) {
          if (!IsRange(std::string_view(p).substr(c, cc - c + 1))) {
            // {word} is the word itself: its closing brace is escaped.
            e += "\\{";
            p.insert(cc, 1, '\\');
            break;
          }
          const int from = std::atoi(p.c_str() + c + 1);
          const int to = std::atoi(p.c_str() + p.find("..", c) + 2);
          ranges->push_back({from, to});
          e += "([\\+\\-]?\\d+)";
          c = cc;
          break;
        }
        ++level;
        e += "(?:";
        break;
      }
      case '}':
        if (!paired) {
          e += "\\}";
          break;
        }
        --level;
        e += ')';
        break;
      case ',':
        e += level > 0 ? "|" : "\\,";
        break;
      case '/':
        if (p.compare(c, 4, "/**/") == 0) {  // one slash, or any folders between two
          e += "(\\/|\\/.*\\/)";
          c += 3;
        } else {
          e += "\\/";
        }
        break;
      default:
        if (!IsAlnum(ch)) e += '\\';
        e += ch;
    }
  }
  e += '$';
  return e;
}

struct MatchDataFree {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

}  // namespace

struct EditorConfigGlob::Code {
  explicit Code(pcre2_code* c) : code(c) { pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups); }
  ~Code() { pcre2_code_free(code); }
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
  pcre2_code* code;
  uint32_t groups = 0;
};

EditorConfigGlob::EditorConfigGlob(const std::string& pattern) : expression_(Translate(pattern, &ranges_)) {
  if (expression_.size() > kMostExpression) return;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression_.data()), expression_.size(), 0, &error,
                                   &offset, nullptr);
  if (code == nullptr) return;
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // where it cannot, matching is interpreted
  code_ = std::make_shared<Code>(code);
}

std::string EditorConfigGlob::ForSection(const std::string& dir, const std::string& section) {
  std::string pattern;
  for (const char c : dir) {
    if (std::strchr("?[]\\*-{},", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  if (section.find('/') == std::string::npos) {
    pattern += "**/";
  } else if (section.front() != '/') {
    pattern += '/';
  }
  return pattern + section;
}

bool EditorConfigGlob::Matches(std::string_view path) const {
  if (!code_) return false;
  // Each thread matches with match data of its own.
  thread_local std::unique_ptr<pcre2_match_data, MatchDataFree> data;
  thread_local uint32_t pairs = 0;
  if (!data || pairs < code_->groups + 1) {
    pairs = std::max<uint32_t>(code_->groups + 1, 16);
    data.reset(pcre2_match_data_create(pairs, nullptr));
    if (!data) {
      pairs = 0;
      return false;
    }
  }
  const int rc =
      pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(path.data()), path.size(), 0, 0, data.get(), nullptr);
  if (rc < 0) return false;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  for (size_t i = 0; i < ranges_.size(); ++i) {
    // The core takes the range's number from the group of its place in
    // the order of ranges.
    const PCRE2_SIZE from = ovector[2 * (i + 1)];
    const PCRE2_SIZE to = ovector[2 * (i + 1) + 1];
    if (from == PCRE2_UNSET || to < from) return false;
    const std::string number(path.substr(from, to - from));
    if (!number.empty() && number.front() == '0') return false;  // 010 is no number of a range
    const int n = std::atoi(number.c_str());
    if (n < ranges_[i].first || n > ranges_[i].second) return false;
  }
  return true;
}

}  // namespace varnel::cli
