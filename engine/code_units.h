#ifndef VARNEL_ENGINE_CODE_UNITS_H_
#define VARNEL_ENGINE_CODE_UNITS_H_

// The code units the engines and their loops step through, one type per way
// a text stores them: bytes, or 16-bit units in either byte order. A unit's
// value is what its bytes say in the text's order, so the rules compare it
// with CR, LF, blank and TAB as they compare a byte; every other unit is
// copied as its bytes stand.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varnel {

// A text of bytes: every byte is a unit.
struct ByteUnits {
  static constexpr size_t kWidth = 1;
  static uint32_t Get(const uint8_t* p) { return *p; }
  // Writes the unit of value code (CR, LF, blank or TAB).
  static void Put(uint8_t* out, uint8_t code) { *out = code; }
  // Writes the unit of any value.
  static void PutValue(uint8_t* out, uint32_t value) { *out = static_cast<uint8_t>(value); }
};

// A text of 16-bit units, big-endian or little-endian.
template <bool kBigEndian>
struct Utf16Units {
  static constexpr size_t kWidth = 2;
  static uint32_t Get(const uint8_t* p) { return kBigEndian ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0]; }
  static void Put(uint8_t* out, uint8_t code) {
    out[kBigEndian ? 1 : 0] = code;
    out[kBigEndian ? 0 : 1] = 0;
  }
  static void PutValue(uint8_t* out, uint32_t value) {
    out[kBigEndian ? 1 : 0] = static_cast<uint8_t>(value);
    out[kBigEndian ? 0 : 1] = static_cast<uint8_t>(value >> 8);
  }
};
using Utf16LeUnits = Utf16Units<false>;
using Utf16BeUnits = Utf16Units<true>;

// The unit of value code as the processor loads the unit's two bytes from
// memory: what a 16-bit compare of loaded text looks for.
template <class U>
uint16_t LoadedUnit(uint8_t code) {
  uint8_t bytes[2] = {0, 0};
  U::Put(bytes, code);
  uint16_t loaded;
  std::memcpy(&loaded, bytes, sizeof loaded);
  return U::kWidth == 1 ? code : loaded;
}

// Copies the unit at p to out.
template <class U>
void CopyUnit(uint8_t* out, const uint8_t* p) {
  if constexpr (U::kWidth == 1) {
    *out = *p;
  } else {
    out[0] = p[0];
    out[1] = p[1];
  }
}

}  // namespace varnel

#endif  // VARNEL_ENGINE_CODE_UNITS_H_
