#include "cli/git_conversion.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "cli/git_attributes.h"
#include "cli/git_text_scan.h"

namespace varnel::cli {

namespace {

constexpr uint32_t kCr = 0x0D;
constexpr uint32_t kLf = 0x0A;

// An encoding's name the way iconv compares it: upper case, without '-'
// and '_'.
std::string Plain(const std::string& name) {
  std::string plain;
  for (char c : name)
    if (c != '-' && c != '_') plain.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return plain;
}

bool IsUtf16(const std::string& plain) { return plain.starts_with("UTF16") || plain.starts_with("UCS2"); }

TextUnits MarkUnits(std::span<const uint8_t> head) {
  if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xFE) return TextUnits::kUtf16Le;
  if (head.size() >= 2 && head[0] == 0xFE && head[1] == 0xFF) return TextUnits::kUtf16Be;
  return TextUnits::kBytes;
}

}  // namespace

void GitTextCounter::Unit(uint32_t u) {
  if (u == kCr) {
    if (pending_cr_ > 0) {
      ++stats_.lone_cr;
      NewLine();
    }
    cr_before_at_ = cr_at_;
    cr_at_ = Here();
    pending_cr_ = std::min(pending_cr_ + 1, 2);
    last_ctrl_z_ = false;
    return;
  }
  if (u == kLf) {
    if (pending_cr_ > 0) {
      ++stats_.crlf;
      if (!stats_.first_crlf.found()) stats_.first_crlf = cr_at_;
      if (pending_cr_ == 2) {
        ++stats_.cr_before_crlf;
        if (!stats_.first_cr_before_crlf.found()) stats_.first_cr_before_crlf = cr_before_at_;
      }
    } else {
      ++stats_.lone_lf;
      if (!stats_.first_lone_lf.found()) stats_.first_lone_lf = Here();
    }
    NewLine();
    pending_cr_ = 0;
    last_ctrl_z_ = false;
    return;
  }
  if (pending_cr_ > 0) {
    ++stats_.lone_cr;
    NewLine();
  }
  pending_cr_ = 0;
  // A column counts characters: not the bytes that continue a UTF-8 one,
  // nor the second unit of a surrogate pair.
  if (stats_.units == TextUnits::kBytes ? (u & 0xC0) != 0x80 : !(u >= 0xDC00 && u <= 0xDFFF)) ++column_;
  last_ctrl_z_ = u == 0x1A;
  if (u == 127) {
    ++stats_.nonprintable;
  } else if (u < 32) {
    if (u == '\b' || u == '\t' || u == 033 || u == 014) {
      ++stats_.printable;
    } else {
      if (u == 0) ++stats_.nul;
      ++stats_.nonprintable;
    }
  } else if (u < 0x80) {
    ++stats_.printable;
  } else if (stats_.units == TextUnits::kBytes) {
    ++stats_.printable;
  } else {
    // Its UTF-8 form: two bytes below U+0800, four for a surrogate pair.
    stats_.printable += u < 0x800 ? 2 : (u >= 0xD800 && u <= 0xDFFF) ? 2 : 3;
  }
}

void GitTextCounter::AddUnitByUnit(const uint8_t* p, const uint8_t* end) {
  while (p != end) {
    // Most of a text is printable ASCII, counted a run at a time.
    if (pending_cr_ == 0) {
      const uint8_t* q = p;
      // Eight bytes at once while none is below 0x20 or from 0x7F on,
      // then byte by byte.
      constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
      for (uint64_t x; end - q >= 8; q += 8) {
        std::memcpy(&x, q, 8);
        if ((((x - 0x20 * kOnes) & ~x) | (x + kOnes) | x) & kHigh) break;
      }
      while (q != end && static_cast<uint8_t>(*q - 0x20) < 0x5F) ++q;
      if (q != p) {
        stats_.printable += static_cast<uint64_t>(q - p);
        column_ += static_cast<uint64_t>(q - p);
        last_ctrl_z_ = false;
        p = q;
        if (p == end) break;
      }
    }
    Unit(*p++);
  }
}

void GitTextCounter::AddLines(const uint8_t* p, const uint8_t* end) {
  GitByteCounts c;
  ActiveGitTextScan().count(p, static_cast<size_t>(end - p), &c);
  const uint64_t lone_cr = c.cr - c.crlf;
  stats_.nul += c.nul;
  stats_.crlf += c.crlf;
  stats_.lone_cr += lone_cr;
  stats_.lone_lf += c.lf - c.crlf;
  stats_.cr_before_crlf += c.cr_crlf;
  stats_.nonprintable += c.unprintable;
  stats_.printable += static_cast<uint64_t>(end - p) - c.cr - c.lf - c.unprintable;
  // An LF and a lone CR each end a line; the last of them is the LF last.
  line_ += c.lf + lone_cr;
  column_ = 0;
  last_ctrl_z_ = false;
}

void GitTextCounter::AddBytes(const uint8_t* p, const uint8_t* const end) {
  while (p != end) {
    // A CR waits for what follows it.
    if (pending_cr_ != 0) {
      Unit(*p++);
      continue;
    }
    // Whole lines are counted a vector at a time, up to the line of the
    // first place still to find, which goes a unit at a time from its
    // line's start, as does a last line without its end.
    const auto* last_lf = static_cast<const uint8_t*>(::memrchr(p, '\n', static_cast<size_t>(end - p)));
    if (last_lf == nullptr) return AddUnitByUnit(p, end);
    const uint8_t* const whole = last_lf + 1;
    const size_t n = static_cast<size_t>(whole - p);
    const unsigned unfound = (stats_.first_lone_lf.found() ? 0u : kGitLoneLf) | (stats_.first_crlf.found() ? 0u : kGitCrLf) |
                             (stats_.first_cr_before_crlf.found() ? 0u : kGitCrCrLf);
    const size_t at = unfound == 0 ? n : ActiveGitTextScan().find(p, n, unfound);
    if (at == n) {
      AddLines(p, whole);
      p = whole;
      continue;
    }
    const auto* before = static_cast<const uint8_t*>(::memrchr(p, '\n', at));
    const uint8_t* const line = before == nullptr ? p : before + 1;
    if (line != p) AddLines(p, line);
    // Its line to the LF that ends what is found.
    const uint8_t* const lf = static_cast<const uint8_t*>(std::memchr(p + at, '\n', static_cast<size_t>(whole - (p + at))));
    AddUnitByUnit(line, lf + 1);
    p = lf + 1;
  }
}

void GitTextCounter::Add(std::span<const uint8_t> piece) {
  if (!decided_ && !piece.empty()) {
    decided_ = true;
    stats_.units = GitUnitsOf(encoding_, piece);
  }
  if (stats_.units == TextUnits::kBytes) {
    const uint8_t* p = piece.data();
    const uint8_t* const end = p + piece.size();
    // The first two bytes: a UTF-16 mark, for the note.
    for (; p != end && seen_ < 2; ++p, ++seen_) {
      if (seen_ == 0) carry_ = *p;
      if (seen_ == 1) {
        const uint8_t head[2] = {carry_, *p};
        stats_.mark = MarkUnits(head) != TextUnits::kBytes;
      }
      Unit(*p);
    }
    seen_ += static_cast<uint64_t>(end - p);
    AddBytes(p, end);
    return;
  }
  for (const uint8_t byte : piece) {
    if (seen_++ % 2 == 0) {
      carry_ = byte;
      continue;
    }
    const uint8_t pair[2] = {carry_, byte};
    const uint16_t u = UnitAt(stats_.units, pair);
    if (seen_ == 2 && u == 0xFEFF) {
      stats_.mark = true;  // not part of the text git counts
      continue;
    }
    Unit(u);
  }
}

GitTextStats GitTextCounter::Finish() {
  if (pending_cr_ > 0) ++stats_.lone_cr;
  pending_cr_ = 0;
  // Git does not count a Ctrl-Z that ends the text.
  if (last_ctrl_z_ && stats_.nonprintable > 0) --stats_.nonprintable;
  last_ctrl_z_ = false;
  return stats_;
}

bool GitTakesForBinary(const GitTextStats& s) {
  return s.lone_cr > 0 || s.nul > 0 || (s.printable >> 7) < s.nonprintable;
}

TextUnits GitUnitsOf(const std::string& encoding, std::span<const uint8_t> head) {
  const std::string plain = Plain(encoding);
  if (!IsUtf16(plain)) return TextUnits::kBytes;
  if (plain.starts_with("UTF16LE") || plain.starts_with("UCS2LE")) return TextUnits::kUtf16Le;
  if (plain.starts_with("UTF16BE") || plain.starts_with("UCS2BE")) return TextUnits::kUtf16Be;
  // UTF-16 alone: the order its mark says; without one, as it comes.
  const TextUnits marked = MarkUnits(head);
  return marked != TextUnits::kBytes ? marked : TextUnits::kUtf16Be;
}

std::optional<GitRoundTrip> RoundTripOf(const GitLineEnds& ends, const GitTextStats& stats, std::string* note) {
  if (ends.kind == GitLineEnds::Kind::kLeave) return std::nullopt;
  if (!ends.encoding.empty()) {
    const std::string plain = Plain(ends.encoding);
    if (IsUtf16(plain) && plain == "UTF16" && !stats.mark) {
      *note = "working-tree-encoding " + ends.encoding + " without a byte order mark, which git refuses to add; left as it is";
      return std::nullopt;
    }
    if (!IsUtf16(plain) && plain != "UTF8") {
      *note = "working-tree-encoding " + ends.encoding + ": its line ends are not judged; left as it is";
      return std::nullopt;
    }
  }
  if (ends.kind == GitLineEnds::Kind::kAuto && GitTakesForBinary(stats)) return std::nullopt;
  if (stats.units == TextUnits::kBytes && stats.mark) {
    *note = "UTF-16 text without a working-tree-encoding: git's rule for bytes would damage it; left as it is";
    return std::nullopt;
  }
  return GitRoundTrip{ends.crlf, stats.units};
}

std::vector<Finding> RoundTripFindings(const GitRoundTrip& trip, const GitTextStats& s, const std::string& rule) {
  std::vector<Finding> findings;
  auto add = [&](const char* what, uint64_t n, TextSpot at) {
    if (n == 0) return;
    Finding f;
    if (at.found()) {
      f.line = at.line;
      f.column = at.column;
    }
    f.what = std::string(what) + " (git: " + rule + ")";
    f.lines = n;
    findings.push_back(std::move(f));
  };
  if (trip.crlf) {
    // A CR LF stays; an LF gets its CR; a CR LF after a CR loses that CR.
    add("LF line end, not CRLF", s.lone_lf, s.first_lone_lf);
    add("CR before a CRLF line end, which git drops", s.cr_before_crlf, s.first_cr_before_crlf);
  } else {
    add("CRLF line end, not LF", s.crlf, s.first_crlf);
  }
  return findings;
}

ConversionResult WriteRoundTrip(const GitRoundTrip& trip, InputStream& source, OutputStream& dest) {
  if (trip.units != TextUnits::kBytes) {
    return ConvertInUnits(trip.units, source, dest, [crlf = trip.crlf](InputStream& in, OutputStream& out) {
      return WriteRoundTrip({crlf, TextUnits::kBytes}, in, out);
    });
  }
  // One pass: a CR is held until what follows shows whether it goes (an
  // LF) or stays; what the way in keeps, the way out writes, with a CR
  // before an LF that has none there.
  bool held_cr = false;
  uint8_t previous = 0;  // the last byte the way in kept
  std::string out;
  out.reserve(kStreamBlockSize + 2);
  auto keep = [&](uint8_t c) {
    if (c == '\n' && trip.crlf && previous != '\r') out.push_back('\r');
    out.push_back(static_cast<char>(c));
    previous = c;
  };
  for (std::span<const uint8_t> block; !(block = NextBlock(source, dest)).empty();) {
    out.clear();
    for (const uint8_t c : block) {
      if (held_cr) {
        held_cr = false;
        if (c == '\n') {
          keep('\n');
          continue;
        }
        keep('\r');
      }
      if (c == '\r') {
        held_cr = true;
      } else {
        keep(c);
      }
    }
    dest.Write(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    source.Skip(block.size());
  }
  if (held_cr && !source.failed()) dest.Write('\r');
  return CloseStreams(source, dest);
}

}  // namespace varnel::cli
