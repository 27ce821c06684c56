/*
 * Converts whole texts in memory by walking them one byte at a time through a Reader, which hands
 * out each byte as a non-negative int and kEnd past the last. The conversions build a new string;
 * those that take a kind trust the caller for it, who can get it from Detect, and don't check it
 * against the bytes. ApplyLineProperties rewrites its own copy in a fixed order: mark, trailing
 * blanks, final line end.
 */
#include "testing/reference_conversions.h"

namespace varnel::reference {

namespace {

constexpr int kEnd = -1;
constexpr int CR = 0x0D, LF = 0x0A, SP = 0x20, TAB = 0x09;

// Keeps only a reference, so the string must outlive the reader. The casts to unsigned char keep
// byte 0xFF (255) apart from kEnd (-1).
struct Reader {
  const std::string& s;
  size_t at = 0;
  int Read() { return at < s.size() ? static_cast<unsigned char>(s[at++]) : kEnd; }
  int Peek() const { return at < s.size() ? static_cast<unsigned char>(s[at]) : kEnd; }
};

}  // namespace

std::string AllLineEndsAs(const std::string& source, const std::string& end) {
  Reader in{source};
  std::string out;
  for (int c; (c = in.Read()) != kEnd;) {
    // The pair is taken as one line end: with end "\n", "a\r\n\rb" becomes "a\n\nb".
    if (c == CR && in.Peek() == LF) in.Read();
    if (c == CR || c == LF) {
      out += end;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

LineEnding Detect(const std::string& source) {
  Reader in{source};
  for (;;) {
    int c = in.Read();
    if (c == kEnd) return LE_NONE;
    if (c == LF) return LE_LF;
    // A CR as the last byte is LE_CR too, since the read after it gives kEnd.
    if (c == CR) return in.Read() == LF ? LE_CRLF : LE_CR;
  }
}

std::string ConvertUnix(const std::string& source, LineEnding kind) {
  Reader in{source};
  std::string out;
  for (int c; (c = in.Read()) != kEnd;) {
    if (kind == LE_CRLF) {
      // Drops a CR with no LF after it as well: "a\rb\r\n" becomes "ab\n".
      if (c != CR) out += static_cast<char>(c);
    } else if (kind == LE_LF) {
      if (c == LF) out += '\r';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string ConvertMac(const std::string& source, LineEnding kind) {
  Reader in{source};
  std::string out;
  for (int c; (c = in.Read()) != kEnd;) {
    if (kind == LE_CRLF) {
      out += static_cast<char>(c);
      if (c == CR && in.Peek() == LF) in.Read();  // the pair's LF; any other byte is the next one
    } else if (kind == LE_CR) {
      out += static_cast<char>(c);
      if (c == CR) out += '\n';
    } else if (c != CR) {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Between rounds, previous is the last byte the round before consumed, drop_blanks swallows the
// next space, and paragraph_break says that the output already ends in a line end written for an
// empty line.
std::string ConvertLayout(const std::string& source, const ConversionOptions& options, LineEnding kind) {
  Reader in{source};
  std::string out;
  auto put = [&out](int c) { out += static_cast<char>(c); };
  auto newline = [&out] { out += "\r\n"; };
  bool drop_blanks = false, paragraph_break = false;
  int current = 0, previous = 0;
  for (;;) {
    previous = current;
    int c = in.Read();
    if (c == kEnd) break;
    current = c;
    if (c == CR || c == LF) {
      // Without MaintainLayout, "a \n b" gives "a  b": one space for its own, one for the line
      // end, and the one before b is dropped.
      if (previous == SP) drop_blanks = true;
      // Outside a CR source a CR takes the LF after it; any other byte after
      // it is read as the next one.
      if (c == CR && kind != LE_CR && in.Peek() == LF) current = in.Read();
      if (!options.MaintainLayout) {
        put(SP);
        continue;
      }
      int next = in.Read();
      if (next == kEnd) {
        if (!paragraph_break && previous != SP) put(SP);
        break;
      }
      current = next;
      // An empty line ends the paragraph: "a\n\nb" becomes "a\r\n\r\nb". In a CR LF source only
      // the CR of the second pair is read here; its LF comes round as a line end of its own, and
      // paragraph_break keeps that from adding a space.
      if (next == CR || next == LF) {
        newline();
        if (!paragraph_break) newline();
        paragraph_break = true;
      } else if (next == SP || next == TAB) {
        paragraph_break = false;
        newline();
        put(next == TAB && options.KeepTabs ? TAB : SP);
      } else {
        // A single line end joins the lines with one space: "a\nb" and "a \nb" both give "a b".
        if (!paragraph_break && previous != SP) put(SP);
        put(next);
        paragraph_break = false;
        drop_blanks = false;
      }
      continue;
    }
    if (c == TAB && !options.KeepTabs) {
      put(SP);
      continue;
    }
    if (!(c == SP && drop_blanks)) put(c);
    // Stays set through a run of spaces, so "a   b" becomes "a b" when blanks are cut.
    drop_blanks = c == SP && options.CutMultipleBlanks;
    paragraph_break = false;
  }
  return out;
}

std::string ApplyLineProperties(std::string s, const LineProperties& p) {
  const std::string mark = "\xEF\xBB\xBF";
  const bool marked = s.rfind(mark, 0) == 0;
  while (p.utf8_mark == Utf8Mark::kRemove && s.rfind(mark, 0) == 0) s.erase(0, 3);
  if (p.utf8_mark == Utf8Mark::kAdd && !marked && !s.empty()) s = mark + s;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto line_end = [](char c) { return c == '\r' || c == '\n'; };
  const std::string written = s;  // its first line end gives the kind added
  if (p.trim_trailing) {
    std::string t;
    for (size_t i = 0; i < s.size(); ++i) {
      if (blank(s[i])) {
        size_t j = i;
        while (j < s.size() && blank(s[j])) ++j;
        // A line of blanks between a CR and an LF keeps them: trimmed, the
        // two would stand as one CR LF.
        const bool joins = i > 0 && s[i - 1] == '\r' && j < s.size() && s[j] == '\n';
        // A run that reaches the end of the text is dropped too: "a \n b " becomes "a\n b".
        if (j < s.size() && (!line_end(s[j]) || joins)) t.append(s, i, j - i);
        i = j - 1;
      } else {
        t += s[i];
      }
    }
    s = t;
  }
  // Takes every line end off the end, not just the last. With trimming, "a\r \n" becomes "a": the
  // blank kept above goes here.
  if (p.final_line_end == FinalLineEnd::kRemove) {
    while (!s.empty() && (line_end(s.back()) || (p.trim_trailing && blank(s.back())))) s.pop_back();
  }
  if (p.final_line_end == FinalLineEnd::kAdd && !s.empty() && !line_end(s.back())) {
    LineEnding kind = p.added_kind;
    if (kind == LE_NONE) {
      // For "a\r\nb", at is 1 and an LF follows, so CR LF is added; a text with no line end gets
      // an LF.
      const size_t at = written.find_first_of("\r\n");
      kind = at == std::string::npos || written[at] == '\n' ? LE_LF
             : at + 1 < written.size() && written[at + 1] == '\n' ? LE_CRLF
                                                                  : LE_CR;
    }
    s += kind == LE_CRLF ? "\r\n" : kind == LE_CR ? "\r" : "\n";
  }
  return s;
}

}  // namespace varnel::reference
