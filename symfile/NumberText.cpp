/*
 * Formats a double in a stack buffer with std::to_chars, then copies out the characters written.
 */
#include "symfile/NumberText.h"

#include <array>
#include <charconv>

namespace qvx {

std::string NumberToText(double x) {
  // The longest results, such as -2.2250738585072014e-308, take 24 characters, so 32 always
  // suffice.
  std::array<char, 32> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
  return ec == std::errc{} ? std::string(buffer.data(), end) : std::string();
}

}  // namespace qvx
