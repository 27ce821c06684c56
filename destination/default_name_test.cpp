#include "destination/default_name.h"

#include <gtest/gtest.h>

namespace varnel {
namespace {

struct NameCase {
  const char* source;
  char mark;
  const char* expected;
};

TEST(DefaultDestinationNameTest, ReplacesTheByteFiveBeforeTheEnd) {
  const NameCase cases[] = {
      {"/home/ann/docs/letter.txt", '_', "/home/ann/docs/lette_.txt"},
      {"/home/ann/docs/letter.txt", '$', "/home/ann/docs/lette$.txt"},
      {"/srv/a.txt", '_', "/srv/_.txt"},        // a one-letter base name goes whole
      {"/dir/file.c", '_', "/dir/f_le.c"},      // shorter extension: inside the name
      {"/readme", '$', "/r$adme"},              // no extension
      {"/x/Letter.TXT", '_', "/x/Lette_.TXT"},  // case kept
      {"ab.cd", '_', "_b.cd"},                  // exactly five bytes: the first goes
      {"/lette_.txt", '_', "/lette_.txt"},      // already the mark: the source itself
  };
  for (const NameCase& c : cases) EXPECT_EQ(DefaultDestinationName(c.source, c.mark), c.expected) << c.source;
}

// Too short for the rule: fewer than five bytes, or a separator where the
// mark would go, which would move the name out of its directory.
TEST(DefaultDestinationNameTest, ShortPathsStayUnchanged) {
  for (const char* source : {"", "/", "/x", "a:/x", "/abcd", "/d/a.tx", "/srv/x/.txt"}) {
    EXPECT_EQ(DefaultDestinationName(source, '_'), source);
    EXPECT_EQ(DefaultDestinationName(source, '$'), source);
  }
  EXPECT_EQ(DefaultDestinationName("/abcde", '_'), "/_bcde");  // one byte more: the rule applies
}

TEST(DefaultDestinationNameTest, AMultiByteCharacterGivesWayWhole) {
  const NameCase cases[] = {
      {"/r\xC3\xA9sum\xC3\xA9.txt", '_', "/r\xC3\xA9sum_.txt"},  // résumé: second byte hit
      {"/na\xC3\xA9txt", '$', "/na$txt"},                        // first byte of a pair hit
      {"/pre\xE2\x82\xAC.txt", '_', "/pre_.txt"},                // three-byte euro sign
      {"/x\xF0\x9F\x98\x80.txt", '_', "/x_.txt"},                // four-byte emoji
      {"/ab\xE2\x82\xAC"
       "c.txt",
       '_', "/ab\xE2\x82\xAC_.txt"},  // ASCII next to one: untouched
  };
  for (const NameCase& c : cases) EXPECT_EQ(DefaultDestinationName(c.source, c.mark), c.expected) << c.source;
}

TEST(DefaultDestinationNameTest, BrokenUtf8ReplacesOnlyTheOneByte) {
  const NameCase cases[] = {
      {"/ab\x80.txt", '_', "/ab_.txt"},  // a lone continuation byte
      {"/a\xC3"
       "b.txt",
       '_', "/a\xC3_.txt"},                                  // beside a broken character
      {"/a\xC3.txt", '_', "/a_.txt"},                        // a lead byte without its continuation
      {"/\x80\x80\x80\x80.txt", '_', "/\x80\x80\x80_.txt"},  // no lead within reach
  };
  for (const NameCase& c : cases) EXPECT_EQ(DefaultDestinationName(c.source, c.mark), c.expected) << c.source;
}

// varnel-cli's rule: only the file's own name changes, never a folder of
// its path, and a name of fewer than five bytes stays.
TEST(DefaultNameBesideTest, ChangesOnlyTheFilesOwnName) {
  const NameCase cases[] = {
      {"letter.txt", '_', "lette_.txt"},
      {"docs/letter.txt", '$', "docs/lette$.txt"},
      {"/srv/a.txt", '_', "/srv/_.txt"},
      {"ab.cd", '_', "_b.cd"},
      {"dir1/ab", '_', "dir1/ab"},  // the whole path would give di_1/ab
      {"src/a.c", '_', "src/a.c"},  // not sr_/a.c
      {"/d/a.tx", '_', "/d/a.tx"},
      {"dir/", '_', "dir/"},
      {"abcd", '_', "abcd"},
      {"a/b/c/r\xC3\xA9sum\xC3\xA9.txt", '_', "a/b/c/r\xC3\xA9sum_.txt"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(DefaultNameBeside(c.source, c.mark), c.expected) << c.source;
}

}  // namespace
}  // namespace varnel
