#include "engine/line_rules.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/line_ending.h"

namespace varnel {

namespace {

constexpr std::string_view kPrefix = "editorconfig-checker-";
constexpr std::string_view kDisable = "editorconfig-checker-disable";
constexpr std::string_view kEnable = "editorconfig-checker-enable";
constexpr std::string_view kDisableLine = "editorconfig-checker-disable-line";
constexpr std::string_view kDisableNextLine = "editorconfig-checker-disable-next-line";
constexpr std::string_view kDisableFile = "editorconfig-checker-disable-file";
constexpr uint32_t kDefaultTab = 8;

// A unit as the markers read it: ASCII as it is, anything else as none of
// their characters.
char Plain(uint16_t u) { return u < 0x80 ? static_cast<char>(u) : '\x01'; }

}  // namespace

bool MarkedLines::Exempt(const LineMarkers& m) {
  ++line_;
  if (line_ == 1 && m.disable_file) whole_file_ = true;
  const bool exempt = whole_file_ || in_region_ || next_ || m.disable_line || m.disable || m.enable;
  next_ = m.disable_next_line;
  if (m.disable) in_region_ = true;
  if (m.enable) in_region_ = false;
  return exempt;
}

void MarkerSpotter::Add(std::span<const uint8_t> piece) {
  if (found_ || piece.empty()) return;
  static const std::string kStarts[] = {
      std::string(kPrefix),
      [] {
        std::string s;
        for (char c : kPrefix) s += std::string{c, '\0'};
        return s;
      }(),
      [] {
        std::string s;
        for (char c : kPrefix) s += std::string{'\0', c};
        return s;
      }(),
  };
  const size_t longest = 2 * kPrefix.size();
  // Where a piece ends inside a start, the next one finishes it.
  std::string joined = tail_;
  joined.append(reinterpret_cast<const char*>(piece.data()), std::min(piece.size(), longest));
  for (const std::string& start : kStarts) {
    if (joined.find(start) != std::string::npos ||
        ::memmem(piece.data(), piece.size(), start.data(), start.size()) != nullptr) {
      found_ = true;
      return;
    }
  }
  const size_t keep = std::min(piece.size(), longest - 1);
  tail_.append(reinterpret_cast<const char*>(piece.data() + piece.size() - keep), keep);
  if (tail_.size() > longest - 1) tail_.erase(0, tail_.size() - (longest - 1));
}

LineMarkers MarkersIn(std::span<const uint16_t> line) {
  std::string text(line.size(), '\0');
  std::transform(line.begin(), line.end(), text.begin(), Plain);
  LineMarkers m;
  for (size_t at = text.find(kPrefix); at != std::string::npos; at = text.find(kPrefix, at + 1)) {
    const std::string_view rest = std::string_view(text).substr(at);
    if (rest.starts_with(kDisableNextLine)) {
      m.disable_next_line = true;
    } else if (rest.starts_with(kDisableLine)) {
      m.disable_line = true;
    } else if (rest.starts_with(kDisableFile)) {
      m.disable_file = true;
    } else if (rest.starts_with(kDisable)) {
      m.disable = true;
    } else if (rest.starts_with(kEnable)) {
      m.enable = true;
    }
  }
  return m;
}

void LineRuleChecker::Add(std::span<const uint8_t> piece) {
  if (piece.empty()) return;
  if (!head_.decided()) {
    if (!head_.Take(piece)) return;
    Begin();
  }
  Feed(piece);
}

void LineRuleChecker::Begin() {
  units_ = head_.units();
  uncounted_ = head_.marked() ? 1 : 0;
  Feed(head_.bytes());
}

void LineRuleChecker::Feed(std::span<const uint8_t> bytes) {
  if (units_ == TextUnits::kBytes) {
    for (const uint8_t b : bytes) {
      if (rules_.utf8) Utf8Byte(b);
      Unit(b, (b & 0xC0) != 0x80);
    }
    return;
  }
  for (const uint8_t b : bytes) {
    if (!has_carry_) {
      has_carry_ = true;
      carry_ = b;
      continue;
    }
    has_carry_ = false;
    const uint8_t pair[2] = {carry_, b};
    Unit(UnitAt(units_, pair), true);
  }
}

void LineRuleChecker::Utf8Fault() {
  if (utf8_at_ == 0) utf8_at_ = std::max<uint64_t>(sequence_column_, 1);
}

void LineRuleChecker::Utf8Byte(uint8_t b) {
  if (due_ > 0) {
    if (b >= low_ && b <= high_) {
      --due_;
      low_ = 0x80;
      high_ = 0xBF;
      return;
    }
    Utf8Fault();  // the sequence ends early: this byte begins anew
    due_ = 0;
  }
  low_ = 0x80;
  high_ = 0xBF;
  // The column this byte's character takes (a mark takes none).
  sequence_column_ = column_ + (uncounted_ > 0 ? 0 : 1);
  if (b < 0x80) return;
  if (b >= 0xC2 && b <= 0xDF) {
    due_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    due_ = 2;
    if (b == 0xE0) low_ = 0xA0;   // no overlong form
    if (b == 0xED) high_ = 0x9F;  // no surrogate
  } else if (b >= 0xF0 && b <= 0xF4) {
    due_ = 3;
    if (b == 0xF0) low_ = 0x90;
    if (b == 0xF4) high_ = 0x8F;  // nothing past U+10FFFF
  } else {
    Utf8Fault();
  }
}

void LineRuleChecker::Note(RuleOffence& offence, uint64_t column) {
  if (!offence.found()) offence.first = {line_, column};
  ++offence.lines;
}

void LineRuleChecker::Unit(uint16_t u, bool starts_character) {
  if (pending_cr_) {
    pending_cr_ = false;
    if (u == kLF) return EndLine(LE_CRLF);
    EndLine(LE_CR);
  }
  if (u == kCR) {
    pending_cr_ = true;
    return;
  }
  if (u == kLF) return EndLine(LE_LF);
  if (!starts_character) return;
  if (uncounted_ > 0) {
    --uncounted_;
    return;
  }
  Character(u);
}

void LineRuleChecker::Character(uint16_t u) {
  ++column_;
  if (u != kBlank && u != kTab) {
    other_ = true;
    blanks_from_ = 0;
  } else if (blanks_from_ == 0) {
    blanks_from_ = column_;
  }
  const uint32_t tab = rules_.tab_width != 0 ? rules_.tab_width : kDefaultTab;
  width_ = u == kTab ? (width_ / tab + 1) * tab : width_ + 1;
  if (rules_.max_line_length != 0 && long_at_ == 0 && width_ > rules_.max_line_length) long_at_ = column_;

  if (in_indent_ && rules_.indent != LineRules::Indent::kAny) Indentation(u);
  if (rules_.markers) Marker(u);
}

void LineRuleChecker::Indentation(uint16_t u) {
  if (u == kBlank) {
    if (spaces_++ == 0) spaces_from_ = column_;
    if (rules_.indent == LineRules::Indent::kTabs && indent_at_ == 0 && rules_.tab_width != 0 &&
        spaces_ >= rules_.tab_width) {
      indent_at_ = spaces_from_;  // as many spaces as a tab: a tab is asked
      fault_ = IndentFault::kSpaces;
    }
  } else if (u == kTab) {
    if (indent_at_ == 0) {
      if (rules_.indent == LineRules::Indent::kSpaces) {
        indent_at_ = column_;
        fault_ = IndentFault::kTab;
      } else if (spaces_ > 0) {
        indent_at_ = spaces_from_;  // spaces before a tab
        fault_ = IndentFault::kSpaces;
      }
    }
    spaces_ = 0;
  } else {
    in_indent_ = false;
    // A block comment's " *" after the indentation is no part of it.
    const uint64_t width = spaces_ - (u == '*' && spaces_ > 0 ? 1 : 0);
    if (rules_.indent == LineRules::Indent::kSpaces && indent_at_ == 0 && rules_.indent_size != 0 &&
        width % rules_.indent_size != 0) {
      indent_at_ = column_;
      fault_ = IndentFault::kWidth;
    }
  }
}

void LineRuleChecker::Marker(uint16_t u) {
  tail_[chars_++ % sizeof tail_] = Plain(u);
  if (u == 'e' && chars_ >= kEnable.size()) {
    // The last characters, in order.
    char last[sizeof tail_];
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chars_, sizeof tail_));
    for (size_t i = 0; i < n; ++i) last[i] = tail_[(chars_ - n + i) % sizeof tail_];
    const std::string_view seen(last, n);
    if (seen.ends_with(kDisableNextLine)) {
      markers_.disable_next_line = true;
      plain_disables_ -= 1;  // its "disable" was no region's start
    } else if (seen.ends_with(kDisableLine)) {
      markers_.disable_line = true;
      plain_disables_ -= 1;
    } else if (seen.ends_with(kDisableFile)) {
      markers_.disable_file = true;
      plain_disables_ -= 1;
    } else if (seen.ends_with(kDisable)) {
      plain_disables_ += 1;
    } else if (seen.ends_with(kEnable)) {
      markers_.enable = true;
    }
  }
}

void LineRuleChecker::EndLine(LineEnding kind) {
  if (due_ > 0) {  // a sequence cut by the line end
    Utf8Fault();
    due_ = 0;
  }
  if (rules_.markers) markers_.disable = plain_disables_ > 0;
  const bool exempt = rules_.markers && marked_.Exempt(markers_);
  if (exempt) ++found_.exempt_lines;
  KeptLines& kept = found_.kept;
  const TextSpot at{line_, column_ + 1};
  if (kind != LE_NONE) {
    kept.last_line_end = at;
    kept.final_line_end = kept.final_line_end_past_blanks = true;
  } else {
    kept.final_line_end = false;
    // Trimmed, a line of blanks only is gone, and the text ends as before it.
    if (exempt || other_) kept.final_line_end_past_blanks = false;
  }
  kept.end = at;
  if (!exempt) {
    if (kind == LE_CRLF && kept.crlf++ == 0) kept.crlf_at = at;
    if (kind == LE_LF && kept.lf++ == 0) kept.lf_at = at;
    if (kind == LE_CR && kept.cr++ == 0) kept.cr_at = at;
    if (blanks_from_ != 0) ++kept.blank_ended_lines;
    if (blanks_from_ != 0 && kind == LE_LF && after_lone_cr_ && !other_) {
      ++kept.cr_lf_blank_lines;
      ++kept.cr_lf_blank_lines_at_end;
      if (!kept.cr_lf_blank.found()) kept.cr_lf_blank = {line_, blanks_from_};
    } else if (blanks_from_ != 0 && !kept.trailing_blank.found()) {
      kept.trailing_blank = {line_, blanks_from_};
    }
  }
  if (other_) kept.cr_lf_blank_lines_at_end = 0;
  after_lone_cr_ = kind == LE_CR;
  if (!exempt) {
    // A line of blanks only has no indentation to judge.
    if (indent_at_ != 0 && !in_indent_) {
      if (!found_.indent.found()) found_.indent_fault = fault_;
      Note(found_.indent, indent_at_);
    }
    if (long_at_ != 0) Note(found_.length, long_at_);
  }
  if (utf8_at_ != 0) Note(found_.utf8, utf8_at_);
  ++line_;
  column_ = width_ = 0;
  in_indent_ = true;
  spaces_ = spaces_from_ = indent_at_ = long_at_ = utf8_at_ = blanks_from_ = 0;
  other_ = false;
  fault_ = IndentFault::kNone;
  chars_ = 0;
  markers_ = {};
  plain_disables_ = 0;
}

RuleFindings LineRuleChecker::Finish() {
  if (!head_.decided()) {
    head_.Settle();
    Begin();
  }
  if (has_carry_) {  // a UTF-16 text's odd last byte: one character more
    has_carry_ = false;
    Character(0xFFFD);
  }
  if (pending_cr_) {
    pending_cr_ = false;
    EndLine(LE_CR);
  }
  if (column_ > 0 || due_ > 0 || utf8_at_ != 0) EndLine(LE_NONE);
  if (found_.kept.end.line == 0) found_.kept.end = {line_, column_ + 1};
  if (marked_.whole_file()) {
    found_ = RuleFindings{};
    found_.whole_file_exempt = true;
  }
  return found_;
}

namespace {

// A text's units, one to a byte or two to a UTF-16 unit.
struct Units {
  TextUnits kind = TextUnits::kBytes;
  size_t mark = 0;  // bytes of the mark in front
  std::vector<uint16_t> units;
};

Units Decode(std::string_view text) {
  Units u;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  u.kind = text.size() >= 2 ? UnitsOf({p, std::min<size_t>(text.size(), 3)}) : TextUnits::kBytes;
  if (u.kind != TextUnits::kBytes) {
    u.mark = 2;
    for (size_t i = 2; i + 1 < text.size(); i += 2) u.units.push_back(UnitAt(u.kind, p + i));
  } else {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") u.mark = 3;
    u.units.assign(p + u.mark, p + text.size());
  }
  return u;
}

void Put(std::string& out, TextUnits kind, uint16_t unit) {
  if (kind == TextUnits::kBytes) {
    out += static_cast<char>(unit);
  } else if (kind == TextUnits::kUtf16Le) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  } else {
    out += static_cast<char>(unit >> 8);
    out += static_cast<char>(unit & 0xFF);
  }
}

void PutEnding(std::string& out, TextUnits kind, LineEnding ending) {
  if (ending == LE_CRLF || ending == LE_CR) Put(out, kind, kCR);
  if (ending == LE_CRLF || ending == LE_LF) Put(out, kind, kLF);
}

void PutUnits(std::string& out, TextUnits kind, std::span<const uint16_t> units) {
  for (const uint16_t unit : units) Put(out, kind, unit);
}

// Whether the text written so far, past its mark, ends in a CR.
bool EndsInCr(const std::string& out, TextUnits kind, size_t mark) {
  const size_t width = kind == TextUnits::kBytes ? 1 : 2;
  if (out.size() < mark + width) return false;
  const auto* last = reinterpret_cast<const uint8_t*>(out.data() + out.size() - width);
  return (kind == TextUnits::kBytes ? *last : UnitAt(kind, last)) == kCR;
}

// One line of a text's units: its characters [at, end), and its line end
// (if any) [end, next).
struct TextLine {
  size_t at = 0;
  size_t end = 0;
  size_t next = 0;
  LineEnding ending = LE_NONE;
};

TextLine LineAt(std::span<const uint16_t> u, size_t at) {
  TextLine line{at, at, at, LE_NONE};
  while (line.end < u.size() && u[line.end] != kCR && u[line.end] != kLF) ++line.end;
  line.next = line.end;
  if (line.end < u.size()) {
    const size_t end = line.end;
    line.ending = u[end] == kLF ? LE_LF : end + 1 < u.size() && u[end + 1] == kLF ? LE_CRLF : LE_CR;
    line.next = end + (line.ending == LE_CRLF ? 2 : 1);
  }
  return line;
}

// Writes the leading blanks of a line with more than blanks in it again as
// the indentation style asks, where fixes ask one; the characters of line
// they took.
size_t PutIndentation(std::string& out, const LineFixes& fixes, TextUnits kind, std::span<const uint16_t> line) {
  const uint32_t tab = fixes.tab_width;
  size_t lead = 0;
  while (lead < line.size() && (line[lead] == kBlank || line[lead] == kTab)) ++lead;
  if (fixes.indent == LineRules::Indent::kAny || tab == 0 || lead == line.size()) return 0;
  uint64_t width = 0;
  for (size_t i = 0; i < lead; ++i) width = line[i] == kTab ? (width / tab + 1) * tab : width + 1;
  const uint64_t tabs = fixes.indent == LineRules::Indent::kTabs ? width / tab : 0;
  for (uint64_t i = 0; i < tabs; ++i) Put(out, kind, kTab);
  for (uint64_t i = tabs * tab; i < width; ++i) Put(out, kind, kBlank);
  return lead;
}

// Writes a line no marker exempts as fixes say. A line end written must
// not join the one before into one CR LF: a line empty or trimmed to
// nothing after a lone CR (after_cr, an exempt line's or one kept as it
// is) stays as it is, and a line before an exempt empty one ended by LF
// keeps its own line end. marked: the markers' state after this line.
void FixLine(std::string& out, const LineFixes& fixes, TextUnits kind, std::span<const uint16_t> u,
             const TextLine& line, bool after_cr, const MarkedLines& marked) {
  const std::span<const uint16_t> chars = u.subspan(line.at, line.end - line.at);
  const LineEnding want = fixes.line_end != LE_NONE && line.ending != LE_NONE ? fixes.line_end : line.ending;
  size_t stop = chars.size();
  if (fixes.trim_trailing) {
    while (stop > 0 && (chars[stop - 1] == kBlank || chars[stop - 1] == kTab)) --stop;
  }
  if (after_cr && stop == 0 && want == LE_LF) return PutUnits(out, kind, u.subspan(line.at, line.next - line.at));
  bool keep_ending = false;
  if (want == LE_CR && line.next < u.size() && u[line.next] == kLF) {
    MarkedLines probe = marked;
    keep_ending = probe.Exempt({});
  }
  const size_t from = PutIndentation(out, fixes, kind, chars);
  PutUnits(out, kind, chars.subspan(from, stop - from));
  if (line.ending == LE_NONE) return;
  if (fixes.line_end != LE_NONE && !keep_ending) {
    PutEnding(out, kind, fixes.line_end);
  } else {
    PutUnits(out, kind, u.subspan(line.end, line.next - line.end));
  }
}

}  // namespace

std::string FixLines(const LineFixes& fixes, std::string_view text) {
  const Units decoded = Decode(text);
  const std::span<const uint16_t> u = decoded.units;
  std::string out(text.substr(0, decoded.mark));
  MarkedLines marked;
  bool after_cr = false;  // out ends in a lone CR
  // The lines from end_from on hold only blanks and line ends.
  auto soft = [](uint16_t c) { return c == kBlank || c == kTab || c == kCR || c == kLF; };
  size_t end_from = u.size();
  while (end_from > 0 && soft(u[end_from - 1])) --end_from;
  for (size_t at = 0; at < u.size();) {
    const TextLine line = LineAt(u, at);
    const bool exempt = fixes.markers && marked.Exempt(MarkersIn(u.subspan(at, line.end - at)));
    if (marked.whole_file()) return std::string(text);
    if (exempt) {
      PutUnits(out, decoded.kind, u.subspan(at, line.next - at));
    } else {
      FixLine(out, fixes, decoded.kind, u, line, after_cr && !(fixes.final_line_ends_go && at >= end_from), marked);
    }
    after_cr = EndsInCr(out, decoded.kind, decoded.mark);
    at = line.next;
  }
  // A UTF-16 text's odd last byte stays.
  if (decoded.kind != TextUnits::kBytes && text.size() > decoded.mark && (text.size() - decoded.mark) % 2 == 1)
    out += text.back();
  return out;
}

}  // namespace varnel
