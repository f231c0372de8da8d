// The price codec: carries every price between the file's 8 bytes and a
// binary64 by way of a text of 16 upper-case hexadecimal digits. The functions
// hold no state and change no bit of any pattern (negative zero, infinities and
// NaN payloads pass unchanged).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qvx {

// A text of exactly N characters, kept inline so that the codec allocates nothing.
template <std::size_t N>
struct HexText {
  std::array<char, N> digits{};

  constexpr std::string_view view() const { return {digits.data(), N}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  std::string str() const { return std::string(view()); }
  friend bool operator==(const HexText& a, std::string_view b) { return a.view() == b; }
};

// How a caller shows a message to the user; the core itself never shows one.
using ShowMessage = std::function<void(std::string_view message)>;

inline constexpr std::string_view kHexValueTooBig = "Hex Value too big";

// b as exactly two upper-case hexadecimal digits: 10 gives 0A, 255 gives FF.
HexText<2> ByteToHex(std::uint8_t b);

// The bit pattern of x, most significant byte first: 1.0 gives 3FF0000000000000.
HexText<16> DoubleToHex(double x);

// The eight two-digit groups of t in reverse order; applied twice it gives t back.
// A text shorter than 16 characters is taken as if padded with "0" on the left;
// only the first 16 characters of a longer one are used.
HexText<16> SwapHexBytes(std::string_view t);

// The binary64 whose pattern is t read most significant byte first. A text of
// more than 16 characters hands kHexValueTooBig to `show` (when given) and
// gives +0.0. A shorter text counts as padded with "0" on the left; lower-case
// digits read as upper-case, and any other character reads as 0.
double HexToDouble(std::string_view t, const ShowMessage& show = {});

// The byte that two hexadecimal digits name; a non-digit reads as 0.
std::uint8_t HexPairToByte(char high, char low);

}  // namespace qvx
