/*
 * Makes file names printable in two forms, shell quoting for messages and JSON strings for machine
 * output. Both walk the name with Utf8SequenceAt, taking its length and code for a valid sequence
 * and 0 for an invalid one; an invalid byte is escaped alone and the walk goes on after it.
 */
#include "cli/name_quoting.h"

#include <cstdint>
#include <cstdio>

#include "destination/utf8_sequence.h"

namespace varnel::cli {

namespace {

// Besides the codes below 0x20 and DEL this takes in 0x80 to 0x9F: U+009B, two bytes in UTF-8, can
// start an escape sequence on a terminal.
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
    // An n of 0 clears plain, which ends the loop, so the walk cannot stay on one byte for ever.
    const size_t n = Utf8SequenceAt(name, i, &code);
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
    const size_t n = Utf8SequenceAt(name, i, &code);
    if (n != 0 && !IsControl(code)) {
      if (!in_plain) {
        close();
        out += '\'';
        in_plain = true;
      }
      if (code == '\'') {
        // Ends the run, adds an escaped quote and opens a new run, so in_plain stays true: it's
        // followed by a line feed becomes 'it'\''s'$'\n'.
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
    const size_t n = Utf8SequenceAt(name, i, &code);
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
