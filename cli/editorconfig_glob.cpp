#include "cli/editorconfig_glob.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdlib>
#include <cstring>
#include <utility>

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

// Whether the braces of p pair up, as the core counts them: escaped ones
// left out, and a closing brace before its opening one pairing none.
bool BracesPair(const std::string& p) {
  int left = 0;
  int right = 0;
  for (size_t c = 0; c < p.size(); ++c) {
    if (p[c] == '\\' && c + 1 < p.size()) {
      ++c;
      continue;
    }
    if (p[c] == '}') ++right;
    if (p[c] == '{') ++left;
    if (right > left) break;
  }
  return left == right;
}

// Whether a slash comes before the closing bracket of the bracket at p[c]
// (or the end): then the brackets are plain text.
bool SlashInBrackets(const std::string& p, size_t c) {
  for (size_t cc = c; cc < p.size() && p[cc] != ']'; ++cc) {
    if (p[cc] == '\\' && cc + 1 < p.size()) {
      ++cc;
      continue;
    }
    if (p[cc] == '/') return true;
  }
  return false;
}

// Where the brace at p[c] closes when it holds no comma, in *close; false
// for a brace with a comma in it, or one that never closes.
bool SingleBrace(const std::string& p, size_t c, size_t* close) {
  size_t cc = c + 1;
  for (; cc < p.size() && p[cc] != '}'; ++cc) {
    if (p[cc] == '\\' && cc + 1 < p.size()) {
      ++cc;
      continue;
    }
    if (p[cc] == ',') return false;
  }
  *close = cc;
  return cc < p.size();
}

// A pattern turned into a regular expression a character at a time, as the
// core does it. Each step reads the pattern at c, adds to the expression
// and leaves c at the last character it took.
class Translation {
 public:
  Translation(std::string pattern, std::vector<std::pair<int, int>>* ranges)
      : p_(std::move(pattern)), ranges_(ranges), paired_(BracesPair(p_)) {}

  std::string Run() {
    for (size_t c = 0; c < p_.size(); ++c) Step(c);
    e_ += '$';
    return e_;
  }

 private:
  void Step(size_t& c) {
    const char ch = p_[c];
    switch (ch) {
      case '\\': Backslash(c); break;
      case '?': e_ += "[^/]"; break;
      case '*': Star(c); break;
      case '[': OpenBracket(c); break;
      case ']':
        in_bracket_ = false;
        e_ += ']';
        break;
      case '-': e_ += in_bracket_ ? "-" : "\\-"; break;
      case '{': OpenBrace(c); break;
      case '}': CloseBrace(); break;
      case ',': e_ += level_ > 0 ? "|" : "\\,"; break;
      case '/': Slash(c); break;
      default:
        if (!IsAlnum(ch)) e_ += '\\';
        e_ += ch;
    }
  }

  // The next character goes as it is, escaped.
  void Backslash(size_t& c) {
    if (c + 1 < p_.size()) {
      e_ += '\\';
      e_ += p_[++c];
    } else {
      e_ += "\\\\";
    }
  }

  // `*` stays within a folder, `**` crosses folders.
  void Star(size_t& c) {
    if (c + 1 < p_.size() && p_[c + 1] == '*') {
      e_ += ".*";
      ++c;
    } else {
      e_ += "[^\\/]*";
    }
  }

  void OpenBracket(size_t& c) {
    if (in_bracket_) {
      e_ += "\\[";
      return;
    }
    if (SlashInBrackets(p_, c)) {
      size_t close = p_.find(']', c);
      if (close == std::string::npos) close = p_.size();
      e_ += '\\';
      e_.append(p_, c, close - c);
      if (close < p_.size()) e_ += "\\]";
      c = close < p_.size() ? close : p_.size() - 1;
      return;
    }
    in_bracket_ = true;
    if (c + 1 < p_.size() && p_[c + 1] == '!') {
      e_ += "[^";
      ++c;
    } else {
      e_ += '[';
    }
  }

  // A brace opens a choice ({a,b}), a number range ({n..m}), or is plain
  // text: where the braces do not pair, and in {word}.
  void OpenBrace(size_t& c) {
    if (!paired_) {
      e_ += "\\{";
      return;
    }
    size_t close = 0;
    if (!SingleBrace(p_, c, &close)) {
      ++level_;
      e_ += "(?:";
      return;
    }
    if (!IsRange(std::string_view(p_).substr(c, close - c + 1))) {
      // {word} is the word itself: its closing brace is escaped.
      e_ += "\\{";
      p_.insert(close, 1, '\\');
      return;
    }
    const int from = std::atoi(p_.c_str() + c + 1);
    const int to = std::atoi(p_.c_str() + p_.find("..", c) + 2);
    ranges_->push_back({from, to});
    e_ += "([\\+\\-]?\\d+)";
    c = close;
  }

  void CloseBrace() {
    if (!paired_) {
      e_ += "\\}";
      return;
    }
    --level_;
    e_ += ')';
  }

  void Slash(size_t& c) {
    if (p_.compare(c, 4, "/**/") == 0) {  // one slash, or any folders between two
      e_ += "(\\/|\\/.*\\/)";
      c += 3;
    } else {
      e_ += "\\/";
    }
  }

  std::string p_;
  std::vector<std::pair<int, int>>* ranges_;
  const bool paired_;  // the braces pair up: they are the choice and range syntax
  std::string e_ = "^";
  int level_ = 0;  // choices open
  bool in_bracket_ = false;
};

// The pattern as a regular expression, and its number ranges in order.
std::string Translate(std::string p, std::vector<std::pair<int, int>>* ranges) {
  return Translation(std::move(p), ranges).Run();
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
