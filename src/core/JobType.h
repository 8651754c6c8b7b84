#pragma once
// What a card view works on.
#include <cstdint>

namespace core {

enum TJobType : std::uint8_t {
  jtMemCard = 0,  // the physical card on the parallel port (or the virtual card)
  jtFile = 1,     // a card image held in memory and kept in a file
};

}  // namespace core
