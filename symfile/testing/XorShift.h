// A small, fast generator of 64-bit values for tests that sweep many random
// inputs: the same seed gives the same values on every platform and library,
// so a failing case can be named by its round and found again.
#pragma once

#include <cstdint>

namespace qvx::testing {

class XorShift64 {
 public:
  explicit constexpr XorShift64(std::uint64_t seed) : state_(seed) {}  // any seed but 0

  constexpr std::uint64_t operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_;
};

}  // namespace qvx::testing
