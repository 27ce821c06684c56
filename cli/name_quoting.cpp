#include "cli/name_quoting.h"

#include <cstdint>
#include <cstdio>

namespace varnel::cli {

namespace {

// Length of the valid UTF-8 sequence at s[i] (1 to 4), or 0 when the bytes
// there are not one; *code gets its code point.
size_t Utf8Length(const std::string& s, size_t i, uint32_t* code) {
  const auto b = [&s](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) {
    *code = c;
    return 1;
  }
  size_t n;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *code = cp;
  return n;
}

bool IsControl(uint32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

void AppendEscape(std::string& out, uint8_t c) {
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  char octal[8];
  std::snprintf(octal, sizeof octal, "\\%03o", c);
  out += octal;
}

}  // namespace

std::string QuoteName(const std::string& name) {
  bool plain = true;
  for (size_t i = 0; i < name.size() && plain;) {
    uint32_t code;
    const size_t n = Utf8Length(name, i, &code);
    plain = n != 0 && !IsControl(code);
    i += n;
  }
  if (plain) return name;

  // Printable runs go in '...', the others in $'...'; a quote is '\''.
  std::string out;
  bool in_plain = false, in_escape = false;
  auto close = [&] {
    if (in_plain || in_escape) out += '\'';
    in_plain = in_escape = false;
  };
  for (size_t i = 0; i < name.size();) {
    uint32_t code;
    const size_t n = Utf8Length(name, i, &code);
    if (n != 0 && !IsControl(code)) {
      if (!in_plain) {
        close();
        out += '\'';
        in_plain = true;
      }
      if (code == '\'') {
        out += "'\\''";
      } else {
        out.append(name, i, n);
      }
      i += n;
    } else {
      if (!in_escape) {
        close();
        out += "$'";
        in_escape = true;
      }
      // An invalid sequence goes a byte at a time; a control character
      // (one to two bytes) byte by byte as well.
      const size_t bytes = n == 0 ? 1 : n;
      for (size_t k = 0; k < bytes; ++k) AppendEscape(out, static_cast<uint8_t>(name[i + k]));
      i += bytes;
    }
  }
  close();
  return out;
}

std::string JsonName(const std::string& name) {
  std::string out = "\"";
  char hex[8];
  for (size_t i = 0; i < name.size();) {
    uint32_t code;
    const size_t n = Utf8Length(name, i, &code);
    if (n == 0) {
      std::snprintf(hex, sizeof hex, "\\udc%02x", static_cast<uint8_t>(name[i]));
      out += hex;
      ++i;
      continue;
    }
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code < 0x20 || code == 0x7F) {
      std::snprintf(hex, sizeof hex, "\\u%04x", code);
      out += hex;
    } else {
      out.append(name, i, n);
    }
    i += n;
  }
  return out + "\"";
}

}  // namespace varnel::cli
