#ifndef VARNEL_ENGINE_TEXT_UNITS_H_
#define VARNEL_ENGINE_TEXT_UNITS_H_

// A text that starts with a UTF-16 byte order mark (FF FE little-endian, FE
// FF big-endian) is written in 16-bit code units, and its line ends are the
// code units 000D and 000A; the byte rules would take the zero bytes of
// those units for text and destroy it. The engines step through such a
// text in its units (engine/code_units.h), and so does the stage of the
// line properties. Where a conversion knows only bytes (git's round trip),
// the text goes through a stand-in byte stream instead: the units 000D,
// 000A, 0020 and 0009 stand there as the bytes CR, LF, blank and TAB, every
// other unit (the mark, a lone surrogate and U+0D0A included) as a group
// of ordinary bytes that every engine copies unchanged, and an odd last
// byte likewise. What the engine writes goes back into code units of the
// same order. Nothing is ever transcoded: UTF-16 in, the same UTF-16 out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "engine/byte_stream.h"
#include "engine/conversion_result.h"

namespace varnel {

// How a text stores what the conversions look at.
enum class TextUnits { kBytes, kUtf16Le, kUtf16Be };

// The units of a text from its first bytes: UTF-16 after its byte order
// mark, bytes otherwise (UTF-16 without a mark included). A UTF-32 mark
// (FF FE 00 00) is no UTF-16 one.
TextUnits UnitsOf(std::span<const uint8_t> head);

// UnitsOf the bytes source has not yet handed out, which stay unread.
TextUnits PeekUnits(InputStream& source);

// The byte order mark of UTF-32 text: FF FE 00 00 little-endian, 00 00 FE
// FF big-endian. No conversion reads such a text, in bytes or in 16-bit
// units: it is passed over, never converted.
enum class Utf32Mark { kNone, kLe, kBe };

// The UTF-32 mark head starts with, if any.
Utf32Mark Utf32MarkOf(std::span<const uint8_t> head);

// Utf32MarkOf the bytes source has not yet handed out, which stay unread.
Utf32Mark PeekUtf32Mark(InputStream& source);

// "UTF-32 LE" or "UTF-32 BE"; null for kNone.
const char* Utf32MarkName(Utf32Mark mark);

// Bytes a unit takes in the file: 1 or 2.
inline size_t UnitWidth(TextUnits units) { return units == TextUnits::kBytes ? 1 : 2; }

// The code unit whose two bytes start at p.
inline uint16_t UnitAt(TextUnits units, const uint8_t* p) {
  return units == TextUnits::kUtf16Be ? static_cast<uint16_t>(p[0] << 8 | p[1])
                                      : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

// The byte a unit counts as for the line and blank rules: CR, LF, blank or
// TAB for their code units, and 'x' (ordinary) for every other unit.
inline uint8_t UnitClass(uint16_t unit) {
  return unit == 0x0D || unit == 0x0A || unit == 0x20 || unit == 0x09 ? static_cast<uint8_t>(unit) : 'x';
}

// A byte conversion: converts source into dest and closes both.
using StreamConversion = std::function<ConversionResult(InputStream& source, OutputStream& dest)>;

// Where an odd last byte of a UTF-16 text stands for a conversion on its
// stand-in stream.
enum class OddLastByte {
  kInText,     // an ordinary unit at the end, as the engines take it
  kAfterText,  // outside the text: copied after what the conversion wrote,
               // so that the line properties end the text before it
};

// Runs convert over source in units: for kBytes convert itself; for UTF-16
// convert on the stand-in stream of the source's code units (from where
// source stands: a part of a file has no mark of its own), its output
// written back as code units into dest. Closes both streams.
ConversionResult ConvertInUnits(TextUnits units, InputStream& source, OutputStream& dest,
                                const StreamConversion& convert, OddLastByte odd = OddLastByte::kInText);

}  // namespace varnel

#endif  // VARNEL_ENGINE_TEXT_UNITS_H_
