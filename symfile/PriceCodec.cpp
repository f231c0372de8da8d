// The price codec. Built on lookup tables so that a load or save of a million
// records spends its time on I/O rather than on text.
#include "symfile/PriceCodec.h"

#include <bit>
#include <cstring>

namespace qvx {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The value of each hexadecimal digit, either case; every other character reads as 0.
constexpr std::array<std::uint8_t, 256> MakeDigitValues() {
  std::array<std::uint8_t, 256> values{};
  for (std::uint8_t d = 0; d < 10; ++d) values['0' + d] = d;
  for (std::uint8_t d = 0; d < 6; ++d) {
    values['A' + d] = static_cast<std::uint8_t>(10 + d);
    values['a' + d] = static_cast<std::uint8_t>(10 + d);
  }
  return values;
}
constexpr std::array<std::uint8_t, 256> kDigitValues = MakeDigitValues();

std::uint8_t DigitValue(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

// t as exactly 16 characters: padded with "0" on the left, or cut to its first 16.
HexText<16> Widen(std::string_view t) {
  HexText<16> out;
  out.digits.fill('0');
  const std::size_t n = t.size() < 16 ? t.size() : 16;
  if (n > 0) std::memcpy(out.digits.data() + (16 - n), t.data(), n);  // an empty view may hold no pointer
  return out;
}

}  // namespace

HexText<2> ByteToHex(std::uint8_t b) { return HexText<2>{{kDigits[b >> 4], kDigits[b & 0x0F]}}; }

HexText<16> DoubleToHex(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  HexText<16> out;
  for (int i = 0; i < 8; ++i) {
    const HexText<2> pair = ByteToHex(static_cast<std::uint8_t>(bits >> (8 * i)));
    out.digits[14 - 2 * i] = pair.digits[0];
    out.digits[15 - 2 * i] = pair.digits[1];
  }
  return out;
}

HexText<16> SwapHexBytes(std::string_view t) {
  const HexText<16> in = t.size() == 16 ? HexText<16>{} : Widen(t);
  const char* src = t.size() == 16 ? t.data() : in.digits.data();
  HexText<16> out;
  for (std::size_t j = 0; j < 8; ++j) {
    out.digits[2 * j] = src[14 - 2 * j];
    out.digits[2 * j + 1] = src[15 - 2 * j];
  }
  return out;
}

std::uint8_t HexPairToByte(char high, char low) {
  return static_cast<std::uint8_t>(DigitValue(high) << 4 | DigitValue(low));
}

double HexToDouble(std::string_view t, const ShowMessage& show) {
  if (t.size() > 16) {
    if (show) show(kHexValueTooBig);
    return +0.0;
  }
  const HexText<16> in = Widen(t);
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) {
    bits |= std::uint64_t{HexPairToByte(in.digits[14 - 2 * i], in.digits[15 - 2 * i])} << (8 * i);
  }
  return std::bit_cast<double>(bits);
}

}  // namespace qvx
