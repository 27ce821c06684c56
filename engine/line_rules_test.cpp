// The line rules on small texts, each where it is first broken and on how
// many lines: indentation by tabs and by spaces, the length of lines, the
// bytes that are no UTF-8, the markers that exempt lines; in any piece
// sizes, and in UTF-16 units.

#include "engine/line_rules.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/line_end_counts.h"

namespace varnel {
namespace {

RuleFindings Check(const LineRules& rules, const std::string& text, size_t piece = 0) {
  LineRuleChecker checker(rules);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  if (piece == 0) piece = text.size() + 1;
  for (size_t at = 0; at < text.size(); at += piece) checker.Add({p + at, std::min(piece, text.size() - at)});
  return checker.Finish();
}

std::string Shown(const RuleOffence& o) {
  if (!o.found()) return "none";
  return std::to_string(o.first.line) + ":" + std::to_string(o.first.column) + " x" + std::to_string(o.lines);
}

LineRules Tabs(uint32_t width) {
  LineRules r;
  r.indent = LineRules::Indent::kTabs;
  r.tab_width = width;
  return r;
}

LineRules Spaces(uint32_t size) {
  LineRules r;
  r.indent = LineRules::Indent::kSpaces;
  r.indent_size = size;
  r.tab_width = size;
  return r;
}

TEST(LineRulesTest, IndentationAsAsked) {
  struct Case {
    LineRules rules;
    std::string text;
    std::string expected;
    IndentFault fault;
  };
  const std::vector<Case> cases = {
      {Tabs(4), "a\n\tb\n\t\tc\n", "none", IndentFault::kNone},
      {Tabs(4), "\t  x\n", "none", IndentFault::kNone},           // alignment after the tabs
      {Tabs(4), "\t    x\n    y\n", "1:2 x2", IndentFault::kSpaces},  // a tab's width of spaces
      {Tabs(4), "a\n  \tb\n", "2:1 x1", IndentFault::kSpaces},         // spaces before a tab
      {Tabs(0), "\t        x\n", "none", IndentFault::kNone},          // no width known: any alignment
      {Tabs(4), "    \n\t\n", "none", IndentFault::kNone},             // blanks only: no indentation
      {Spaces(4), "a\n    b\n        c\n", "none", IndentFault::kNone},
      {Spaces(4), "a\n\tb\n  \tc\n", "2:1 x2", IndentFault::kTab},
      {Spaces(4), "a\n   b\n", "2:4 x1", IndentFault::kWidth},
      {Spaces(4), "/*\n * x\n     * y\n */\n", "none", IndentFault::kNone},  // a block comment's " *"
      {Spaces(4), "  * x\n", "1:3 x1", IndentFault::kWidth},
      {Spaces(0), "   b\n", "none", IndentFault::kNone},  // no size: any width
      {Spaces(2), "a\r\n b\r\n", "2:2 x1", IndentFault::kWidth},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{0}, size_t{1}, size_t{2}}) {
      const RuleFindings f = Check(c.rules, c.text, piece);
      EXPECT_EQ(Shown(f.indent), c.expected) << c.text;
      EXPECT_EQ(f.indent_fault, c.fault) << c.text;
    }
  }
}

TEST(LineRulesTest, LinesLongerThanAskedCountTabsToTheirStops) {
  LineRules r;
  r.max_line_length = 4;
  r.tab_width = 4;
  EXPECT_EQ(Shown(Check(r, "abcd\nabcde\nab\n").length), "2:5 x1");
  EXPECT_EQ(Shown(Check(r, "\tx\n").length), "1:2 x1");  // the tab reaches column 4
  EXPECT_EQ(Shown(Check(r, "ab\tx").length), "1:4 x1");  // the last line, without a line end
  EXPECT_EQ(Shown(Check(r, "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\n").length), "none");  // characters, not bytes
  EXPECT_EQ(Shown(Check(r, "\xEF\xBB\xBF" "abcd\r\n").length), "none");  // the mark is no column
}

TEST(LineRulesTest, BytesThatAreNoUtf8) {
  LineRules r;
  r.utf8 = true;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain \xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80\n", "none"},
      {"ok\ncaf\xE9\n\xE9t\xE9\n", "2:4 x2"},  // Latin-1
      {"\xC0\xAF\n", "1:1 x1"},                // an overlong form
      {"a\xED\xA0\x80\n", "1:2 x1"},           // a surrogate
      {"a\xF4\x90\x80\x80\n", "1:2 x1"},       // past U+10FFFF
      {"ab\xE2\x82\n", "1:3 x1"},              // cut by the line end
      {"ab\xE2\x82", "1:3 x1"},                // cut by the end
      {"\x80", "1:1 x1"},
  };
  for (const auto& [text, expected] : cases) {
    for (size_t piece : {size_t{0}, size_t{1}}) EXPECT_EQ(Shown(Check(r, text, piece).utf8), expected) << text;
  }
}

TEST(LineRulesTest, MarkersExemptTheirLines) {
  LineRules r = Spaces(4);
  r.max_line_length = 10;
  r.markers = true;
  struct Case {
    std::string text;
    std::string indent;
    uint64_t exempt;
  };
  const std::vector<Case> cases = {
      {"\tx // editorconfig-checker-disable-line\n\ty\n", "2:1 x1", 1},
      {"# editorconfig-checker-disable-next-line\n\tx\n\ty\n", "3:1 x1", 1},
      {"a\n<!-- editorconfig-checker-disable -->\n\tx\n\ty\n<!-- editorconfig-checker-enable -->\n\tz\n", "6:1 x1",
       4},
      {"\tx\n# editorconfig-checker-disable-file\n", "1:1 x1", 0},  // only the first line's counts
      {"/* editorconfig-checker-disable-file */\n\tx\n", "none", 0},
      {"\tx editorconfig-checker-disablement\n", "none", 1},  // the marker text is what counts
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{0}, size_t{3}}) {
      const RuleFindings f = Check(r, c.text, piece);
      EXPECT_EQ(Shown(f.indent), c.indent) << c.text;
      EXPECT_EQ(f.exempt_lines, c.exempt) << c.text;
    }
  }
  EXPECT_TRUE(Check(r, "/* editorconfig-checker-disable-file */\n\tx\n").whole_file_exempt);
  r.markers = false;
  EXPECT_EQ(Shown(Check(r, "\tx // editorconfig-checker-disable-line\n").indent), "1:1 x1");
}

TEST(LineRulesTest, Utf16IsJudgedInItsUnits) {
  auto utf16le = [](const std::u16string& s) {
    std::string out = "\xFF\xFE";
    for (char16_t c : s) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
    return out;
  };
  LineRules r = Spaces(4);
  r.max_line_length = 3;
  r.utf8 = true;  // no UTF-8 is asked of UTF-16 units
  const RuleFindings f = Check(r, utf16le(u"ab\r\n\tc\r\n\u00e4\u00e4\u00e4\u00e4\r\n"), 1);
  EXPECT_EQ(Shown(f.indent), "2:1 x1");
  EXPECT_EQ(Shown(f.length), "2:1 x2");  // the tab reaches column 4
  EXPECT_EQ(Shown(f.utf8), "none");
}

TEST(LineRulesTest, MarkersInALine) {
  auto in = [](const std::string& s) {
    std::vector<uint16_t> units(s.begin(), s.end());
    return MarkersIn(units);
  };
  EXPECT_TRUE(in("x editorconfig-checker-disable-line").disable_line);
  EXPECT_FALSE(in("x editorconfig-checker-disable-line").disable);
  EXPECT_TRUE(in("editorconfig-checker-disable-next-line").disable_next_line);
  EXPECT_TRUE(in("editorconfig-checker-disable-file").disable_file);
  EXPECT_TRUE(in("-- editorconfig-checker-disable").disable);
  EXPECT_TRUE(in("editorconfig-checker-enable").enable);
  EXPECT_FALSE(in("editorconfig checker disable").disable);
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

TEST(LineRulesTest, TheSpotterSeesAMarkerInAnyPieceAndEitherUnits) {
  auto spots = [](const std::string& text, size_t piece) {
    MarkerSpotter spotter;
    for (size_t at = 0; at < text.size(); at += piece)
      spotter.Add({reinterpret_cast<const uint8_t*>(text.data()) + at, std::min(piece, text.size() - at)});
    return spotter.found();
  };
  std::string le, be;
  for (char c : std::string("x editorconfig-checker-disable")) {
    le += std::string{c, '\0'};
    be += std::string{'\0', c};
  }
  for (size_t piece : {size_t{1}, size_t{5}, size_t{1000}}) {
    EXPECT_TRUE(spots("text // editorconfig-checker-disable-line\n", piece));
    EXPECT_TRUE(spots(le, piece));
    EXPECT_TRUE(spots(be, piece));
    EXPECT_FALSE(spots("editorconfig checker: plain text\n", piece));
  }
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

// On random texts of the characters the rules are about: the lines fixed
// keep their rules (one kind of line end, no trailing blanks, indentation
// of the kind asked) on every line the markers leave to them, the exempt
// lines stay as they were, and fixing again changes nothing.
TEST(LineRulesTest, FixedLinesKeepTheRulesAndFixingAgainChangesNothing) {
  const std::vector<std::string> pieces = {"a", "b", " ", "  ", "\t", "\r\n", "\n", "\r", "*", " *",
                                           "# editorconfig-checker-disable-line", "# editorconfig-checker-disable\n",
                                           "# editorconfig-checker-enable\n", "// editorconfig-checker-disable-next-line\n"};
  std::mt19937 random(37);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(random() % 24);
    for (int i = 0; i < n; ++i) text += pieces[random() % pieces.size()];
    LineFixes fixes;
    const LineEnding kinds[] = {LE_NONE, LE_LF, LE_CRLF, LE_CR};
    fixes.line_end = kinds[random() % 4];
    fixes.trim_trailing = random() % 2 == 0;
    fixes.indent = random() % 2 == 0 ? LineRules::Indent::kTabs : LineRules::Indent::kSpaces;
    fixes.tab_width = 1 + static_cast<uint32_t>(random() % 4);
    const std::string fixed = FixLines(fixes, text);
    EXPECT_EQ(FixLines(fixes, fixed), fixed) << text;

    LineRules rules;
    rules.indent = fixes.indent;
    rules.tab_width = fixes.tab_width;
    rules.markers = true;
    const RuleFindings before = Check(rules, text);
    const RuleFindings after = Check(rules, fixed);
    EXPECT_EQ(after.exempt_lines, before.exempt_lines) << text;
    if (after.indent.found()) {
      EXPECT_EQ(after.indent_fault, IndentFault::kWidth) << text;
    }
    const KeptLines& k = after.kept;
    // Beside an exempt line a line end, or the blanks before it, may have
    // to stay, or the two line ends would join into one CR LF.
    if (before.exempt_lines > 0) continue;
    if (fixes.trim_trailing) {
      // But for the lines of blanks between a lone CR and an LF kept as
      // they are, which keep them.
      LineEndCounter counter;
      counter.Add({reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size()});
      EXPECT_EQ(k.blank_ended_lines, counter.Finish().cr_lf_blank_lines) << text;
    }
    if (fixes.line_end == LE_LF) {
      EXPECT_EQ(k.crlf + k.cr, 0u) << text;
    }
    if (fixes.line_end == LE_CRLF) {
      EXPECT_EQ(k.lf + k.cr, 0u) << text;
    }
    if (fixes.line_end == LE_CR) {
      EXPECT_EQ(k.lf + k.crlf, 0u) << text;
    }
    if (fixes.line_end == LE_NONE && !fixes.trim_trailing && fixes.indent == LineRules::Indent::kSpaces &&
        text.find('\t') == std::string::npos) {
      EXPECT_EQ(fixed, text);  // nothing asked that this text falls short in
    }
  }
}

// A line end written never joins the one before into one CR LF: a lone
// CR kept as it is (an exempt line's, or one no end_of_line changes) keeps
// the line of blanks after it as it was, and a line before an empty
// exempt one keeps its LF.
TEST(LineRulesTest, FixesBesideAnExemptLineLeaveItsLineEndAlone) {
  struct Case {
    LineEnding line_end;
    std::string text;
    std::string fixed;
    bool final_line_ends_go = false;
  };
  const Case cases[] = {
      {LE_LF, "a # editorconfig-checker-disable-line\r  \nb\r", "a # editorconfig-checker-disable-line\r  \nb\n"},
      {LE_CR, "a // editorconfig-checker-disable-next-line\n\nb\n",
       "a // editorconfig-checker-disable-next-line\n\nb\r"},
      {LE_NONE, "a\r \nb \n", "a\r \nb\n"},
      {LE_NONE, "a\r\t \n \n\r \r\n", "a\r\t \n\n\r\r\n"},
      {LE_NONE, std::string("\xFF\xFEx\0\r\0 \0\n\0", 10), std::string("\xFF\xFEx\0\r\0 \0\n\0", 10)},
      {LE_NONE, std::string("\xFE\xFF\0a\0\r\0\t\0\n", 10), std::string("\xFE\xFF\0a\0\r\0\t\0\n", 10)},
      // So does the removal of the line ends at the end, where they are.
      {LE_NONE, "a\r \n\r\t\n", "a\r\n\r\n", true},
      {LE_NONE, "a\r \nb\r \n", "a\r \nb\r\n", true},
      // A CR turned into another line end lets the blanks go.
      {LE_LF, "a\r \nb", "a\n\nb"},
      {LE_CR, "a\r \nb\n", "a\r\rb\r"},
  };
  for (const Case& c : cases) {
    LineFixes fixes;
    fixes.line_end = c.line_end;
    fixes.trim_trailing = true;
    fixes.final_line_ends_go = c.final_line_ends_go;
    EXPECT_EQ(FixLines(fixes, c.text), c.fixed) << c.text;
  }
}

}  // namespace
}  // namespace varnel
