/*
 * Checks both ways of writing a name against tables of names and expected results. The cases cover
 * changes between plain and escaped runs, invalid bytes and control characters.
 */
#include "cli/name_quoting.h"

#include <gtest/gtest.h>

namespace varnel::cli {
namespace {

// Blanks and quotes alone leave a name unquoted; a quote is escaped only once a control or invalid
// byte forces quoting, as "it's\n" shows.
TEST(QuoteNameTest, QuotesOnlyNamesWithControlOrInvalidBytes) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"two  blanks 'and' quotes.txt", "two  blanks 'and' quotes.txt"},
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},  // UTF-8 as it is
      {"a\nb", "'a'$'\\n''b'"},
      {"\nb", "$'\\n''b'"},
      {"a\n", "'a'$'\\n'"},
      {"a\n\tb", "'a'$'\\n\\t''b'"},
      {"\x1b[31mred", "$'\\033''[31mred'"},  // no escape sequence reaches the terminal
      {"it's\n", "'it'\\''s'$'\\n'"},
      {"\xff\xfe\xc3(.txt", "$'\\377\\376\\303''(.txt'"},
      {"del\x7f", "'del'$'\\177'"},
      {"c1\xc2\x85", "'c1'$'\\302\\205'"},     // U+0085, a control in UTF-8
      {"\xed\xa0\x80", "$'\\355\\240\\200'"},  // a surrogate is no UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteName(c.name), c.shown) << c.shown;
}

// The name with a NUL is built with its length, 5, since a plain literal would end at the NUL. In
// the last case the literal is split so that the a is not read as a further hex digit of \xff.
TEST(JsonNameTest, EscapesSoThatEveryLineIsValidJson) {
  struct Case {
    std::string name;
    std::string json;
  } cases[] = {
      {"a.txt", "\"a.txt\""},
      {"q\"b\\s", "\"q\\\"b\\\\s\""},
      {"a\nb\tc\r", "\"a\\nb\\tc\\r\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x1b", "\"\\u001b\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff"
       "a\xc3",
       "\"\\udcffa\\udcc3\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonName(c.name), c.json) << c.json;
}

}  // namespace
}  // namespace varnel::cli
