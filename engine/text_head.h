#ifndef VARNEL_ENGINE_TEXT_HEAD_H_
#define VARNEL_ENGINE_TEXT_HEAD_H_

// The first bytes of a text, held until they tell its units and whether it
// starts with a mark, which is no character: what counts characters (the
// places of check's findings, the rules of a text's lines) starts there.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/text_units.h"

namespace varnel {

class TextHead {
 public:
  // Moves what the head still lacks from the start of piece into it. True
  // when that makes it whole: the head's bytes() come before the rest of
  // piece.
  bool Take(std::span<const uint8_t>& piece);
  // Decides on what is held: a text shorter than the head ends.
  void Settle() { decided_ = true; }
  bool decided() const { return decided_; }

  std::span<const uint8_t> bytes() const { return {head_, seen_}; }
  // UTF-16 after its mark, bytes otherwise.
  TextUnits units() const;
  // Starts with UTF-16's or UTF-8's mark.
  bool marked() const;

 private:
  uint8_t head_[3] = {};
  size_t seen_ = 0;
  bool decided_ = false;
};

}  // namespace varnel

#endif  // VARNEL_ENGINE_TEXT_HEAD_H_
