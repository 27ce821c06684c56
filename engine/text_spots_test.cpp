// The places of a text's first offences: the cases by table (UTF-8
// sequences, marks and UTF-16 units as one character), each fed whole and
// in pieces of every size.

#include "engine/text_spots.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace varnel {
namespace {

using testing::Tokens;

std::string Show(TextSpot s) { return s.found() ? std::to_string(s.line) + ":" + std::to_string(s.column) : "-"; }

// crlf lf cr trailing last-line-end end, each "LINE:COLUMN" or "-".
std::string Show(const TextSpots& s) {
  return Show(s.crlf) + " " + Show(s.lf) + " " + Show(s.cr) + " " + Show(s.trailing_blank) + " " +
         Show(s.last_line_end) + " " + Show(s.end);
}

TextSpots InPieces(const std::string& text, size_t piece) {
  TextSpotFinder finder;
  for (size_t at = 0; at < text.size(); at += piece) {
    const std::string part = text.substr(at, piece);
    finder.Add({reinterpret_cast<const uint8_t*>(part.data()), part.size()});
  }
  return finder.Finish();
}

std::string Le(const std::string& ascii) {
  std::string units = "\xFF\xFE";
  for (char c : ascii) units += std::string{c, '\0'};
  return units;
}

std::string Be(const std::string& ascii) {
  std::string units = "\xFE\xFF";
  for (char c : ascii) units += std::string{'\0', c};
  return units;
}

struct Case {
  std::string text;
  const char* spots;  // crlf lf cr trailing last end
};

std::vector<Case> Cases() {
  return {
      {"", "- - - - - 1:1"},
      {"abc", "- - - - - 1:4"},
      {"a\nb\r\nc\rd", "2:2 1:2 3:2 - 3:2 4:2"},
      {"a\r", "- - 1:2 - 1:2 2:1"},
      {"a\r\n\r\n", "1:2 - - - 2:1 3:1"},
      {"\r\r\n", "2:1 - 1:1 - 2:1 3:1"},
      // The first blanks that end a line, before a line end or at the end.
      {"a b\nc \t\r\nd  ", "2:4 1:4 - 2:2 2:4 3:4"},
      {"x\ny  ", "- 1:2 - 2:2 1:2 2:4"},
      {" \n", "- 1:2 - 1:1 1:2 2:1"},
      // Not those of a line of blanks only between a lone CR and an LF.
      {"a\r \nb \n", "- 2:2 1:2 3:2 3:3 4:1"},
      {"a\r\t\n", "- 2:2 1:2 - 2:2 3:1"},
      {"a\r\n \n", "1:2 2:2 - 2:1 2:2 3:1"},
      // A UTF-8 sequence is one character; the UTF-8 mark none.
      {"\xC3\xA9t\xC3\xA9 \r\n", "1:5 - - 1:4 1:5 2:1"},
      {"\xEF\xBB\xBFok\n", "- 1:3 - - 1:3 2:1"},
      {"\xEF\xBB\xBF", "- - - - - 1:1"},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80\n", "- 1:3 - - 1:3 2:1"},
      // UTF-16: a code unit is one character, the mark none; a unit that
      // holds a CR's byte is no CR.
      {Le("ab \r\nc\n"), "1:4 2:2 - 1:3 2:2 3:1"},
      {Be("ab \r\nc\n"), "1:4 2:2 - 1:3 2:2 3:1"},
      {"\xFF\xFE\x0D\x0A", "- - - - - 1:2"},
      {Le("a") + "\x0D", "- - - - - 1:3"},
  };
}

TEST(TextSpots, FirstOfEachKindTrailingBlanksAndTheEnd) {
  for (const Case& c : Cases()) {
    const TextSpots whole = InPieces(c.text, c.text.size() + 1);
    EXPECT_EQ(Show(whole), c.spots) << Tokens(c.text);
    for (size_t piece = 1; piece <= c.text.size(); ++piece)
      EXPECT_EQ(Show(InPieces(c.text, piece)), c.spots) << Tokens(c.text) << " in pieces of " << piece;
  }
}

// The first blank of the first line of blanks only between a lone CR and
// an LF, in bytes and in UTF-16 units.
TEST(TextSpots, TheFirstLineOfBlanksBetweenACrAndAnLf) {
  const std::pair<std::string, const char*> cases[] = {
      {"a\r \nb \n", "2:1"}, {"a \r\r\t \n", "3:1"}, {"a\r\n \n\r \r\n", "-"},
      {"a\r \r\n", "-"},     {Le("x\r \n"), "2:1"},  {Be("x\r\t\n"), "2:1"},
  };
  for (const auto& [text, spot] : cases) {
    for (size_t piece = 1; piece <= text.size() + 1; ++piece)
      EXPECT_EQ(Show(InPieces(text, piece).cr_lf_blank), spot) << Tokens(text) << " in pieces of " << piece;
  }
}

// A reader that asks only for some spots may stop once it has them: those
// it asked for are the whole text's, whichever it asked for.
TEST(TextSpots, WantedSpotsAreTheWholeTextsAndTheReadingStopsAtThem) {
  for (const Case& c : Cases()) {
    const TextSpots all = InPieces(c.text, c.text.size() + 1);
    for (unsigned mask = 0; mask < 64; ++mask) {
      const WantedSpots wanted{.crlf = (mask & 1) != 0,
                               .lf = (mask & 2) != 0,
                               .cr = (mask & 4) != 0,
                               .trailing_blank = (mask & 8) != 0,
                               .cr_lf_blank = (mask & 32) != 0,
                               .end = (mask & 16) != 0};
      for (size_t piece : {size_t{1}, c.text.size() + 1}) {
        TextSpotFinder finder(wanted);
        for (size_t at = 0; at < c.text.size(); at += piece) {
          const std::string part = c.text.substr(at, piece);
          finder.Add({reinterpret_cast<const uint8_t*>(part.data()), part.size()});
        }
        const TextSpots got = finder.Finish();
        SCOPED_TRACE(Tokens(c.text) + ", wanted " + std::to_string(mask) + ", pieces of " + std::to_string(piece));
        if (wanted.crlf) {
          EXPECT_EQ(got.crlf, all.crlf);
        }
        if (wanted.lf) {
          EXPECT_EQ(got.lf, all.lf);
        }
        if (wanted.cr) {
          EXPECT_EQ(got.cr, all.cr);
        }
        if (wanted.trailing_blank) {
          EXPECT_EQ(got.trailing_blank, all.trailing_blank);
        }
        if (wanted.cr_lf_blank) {
          EXPECT_EQ(got.cr_lf_blank, all.cr_lf_blank);
        }
        if (wanted.end) {
          EXPECT_EQ(got.last_line_end, all.last_line_end);
          EXPECT_EQ(got.end, all.end);
        }
      }
    }
  }
  // The first CR LF is all a check --to lf of a CR LF text needs: nothing
  // after the first line is read.
  std::string text = "first\r\n";
  while (text.size() < (size_t{1} << 20)) text += "a line of text\r\n";
  TextSpotFinder finder(
      WantedSpots{.crlf = true, .lf = false, .cr = false, .trailing_blank = false, .cr_lf_blank = false, .end = false});
  finder.Add({reinterpret_cast<const uint8_t*>(text.data()), 6});
  EXPECT_FALSE(finder.done());
  finder.Add({reinterpret_cast<const uint8_t*>(text.data()) + 6, 1});
  EXPECT_TRUE(finder.done());
  EXPECT_EQ(Show(finder.Finish().crlf), "1:6");
}

}  // namespace
}  // namespace varnel
