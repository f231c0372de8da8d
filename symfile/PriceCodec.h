// The price codec: carries every price between the file's 8 bytes and a
// binary64 by way of a text of 16 upper-case hexadecimal digits. The functions
// hold no state and change no bit of any pattern (negative zero, infinities and
// NaN payloads pass unchanged).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace qvx {

// A text of exactly N characters, kept inline so that the codec allocates nothing.
template <std::size_t N>
struct HexText {
  std::array<char, N> digits{};

  constexpr std::string_view view() const { return {digits.data(), N}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  friend bool operator==(const HexText& a, std::string_view b) { return a.view() == b; }
};

// How a caller shows a message to the user; the core itself never shows one.
using ShowMessage = std::function<void(std::string_view message)>;

inline constexpr std::string_view kHexValueTooBig = "Hex Value too big";

// b as exactly two upper-case hexadecimal digits: 10 gives 0A, 255 gives FF.
inline HexText<2> ByteToHex(std::uint8_t b);

// The bit pattern of x, most significant byte first: 1.0 gives 3FF0000000000000.
inline HexText<16> DoubleToHex(double x);

// The eight two-digit groups of t in reverse order; applied twice it gives t back.
// A text shorter than 16 characters is taken as if padded with "0" on the left;
// only the first 16 characters of a longer one are used.
inline HexText<16> SwapHexBytes(std::string_view t);

// The binary64 whose pattern is t read most significant byte first. A text of
// more than 16 characters hands kHexValueTooBig to `show` (when given) and
// gives +0.0. A shorter text counts as padded with "0" on the left; lower-case
// digits read as upper-case, and any other character reads as 0.
inline double HexToDouble(std::string_view t, const ShowMessage& show = {});

// The byte that two hexadecimal digits name; a non-digit reads as 0.
inline std::uint8_t HexPairToByte(char high, char low);

// A price field of the file (8 bytes, least significant first) read and
// written without the text: each byte's two digits (ByteToHex), the groups
// swapped (SwapHexBytes) and decoded (HexToDouble) give exactly the pattern
// the bytes hold, and the write path gives the bytes back, for every pattern;
// the codec's tests hold the two ways equal for every byte value in every place.
inline double PriceFromField(std::span<const std::uint8_t, 8> field);
inline std::array<std::uint8_t, 8> FieldFromPrice(double x);

// Definitions, in the header so that the load and save passes fold the text
// detour into their loops.

namespace codec_detail {

inline constexpr char kDigits[] = "0123456789ABCDEF";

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
inline constexpr std::array<std::uint8_t, 256> kDigitValues = MakeDigitValues();

inline std::uint8_t DigitValue(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

// The two digits of every byte, made once: the load and save pass eight bytes
// per price through ByteToHex, and a lookup beats two nibble extractions.
constexpr std::array<HexText<2>, 256> MakeBytePairs() {
  std::array<HexText<2>, 256> pairs{};
  for (std::size_t b = 0; b < 256; ++b) pairs[b] = HexText<2>{{kDigits[b >> 4], kDigits[b & 0x0F]}};
  return pairs;
}
inline constexpr std::array<HexText<2>, 256> kBytePairs = MakeBytePairs();

// t as exactly 16 characters: padded with "0" on the left, or cut to its first 16.
inline HexText<16> PadHex(std::string_view t) {
  HexText<16> out;
  out.digits.fill('0');
  const std::size_t n = t.size() < 16 ? t.size() : 16;
  if (n > 0) std::memcpy(out.digits.data() + (16 - n), t.data(), n);  // an empty view may hold no pointer
  return out;
}

// The swaps below move whole words; the bytes of a word are numbered in memory
// order, so on a big-endian machine a load is turned round to match.
constexpr std::uint64_t ByteSwap(std::uint64_t w) {
  w = (w >> 32) | (w << 32);
  w = ((w >> 16) & 0x0000FFFF0000FFFFull) | ((w & 0x0000FFFF0000FFFFull) << 16);
  return ((w >> 8) & 0x00FF00FF00FF00FFull) | ((w & 0x00FF00FF00FF00FFull) << 8);
}

// Eight characters from p as a word whose least significant byte is p[0].
inline std::uint64_t LoadChars(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return std::endian::native == std::endian::little ? w : ByteSwap(w);
}

inline void StoreChars(char* p, std::uint64_t w) {
  if constexpr (std::endian::native != std::endian::little) w = ByteSwap(w);
  std::memcpy(p, &w, sizeof w);
}

// The four two-character groups of a word in reverse order, each group's two
// characters kept in theirs.
constexpr std::uint64_t ReverseGroups(std::uint64_t w) {
  w = (w >> 32) | (w << 32);
  return ((w >> 16) & 0x0000FFFF0000FFFFull) | ((w & 0x0000FFFF0000FFFFull) << 16);
}

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The high bit of each byte of w set where that byte lies in [lo, hi]; every
// byte of w must be below 0x80, so that no byte's sum carries into the next.
constexpr std::uint64_t BytesInRange(std::uint64_t w, std::uint8_t lo, std::uint8_t hi) {
  const std::uint64_t atLeastLo = w + kEveryByte * (0x80u - lo);
  const std::uint64_t aboveHi = w + kEveryByte * (0x7Fu - hi);
  return atLeastLo & ~aboveHi & kHighBits;
}

// True when all eight characters of w are 0 to 9 or upper-case A to F, the
// only digits the system itself writes.
constexpr bool AllUpperHex(std::uint64_t w) {
  if ((w & kHighBits) != 0) return false;
  return (BytesInRange(w, '0', '9') | BytesInRange(w, 'A', 'F')) == kHighBits;
}

// Eight upper-case hexadecimal digits (p[0] first) as the four bytes they name,
// the first pair in the least significant byte.
constexpr std::uint64_t PackDigits(std::uint64_t w) {
  // '0'-'9' keep their low nibble; 'A'-'F' have bit 6 set and a low nibble of 1 to 6.
  const std::uint64_t nibbles = (w & (kEveryByte * 0x0F)) + ((w >> 6) & kEveryByte) * 9;
  // Join each pair of nibbles into a byte, then close up the gaps between the bytes.
  w = ((nibbles & 0x000F000F000F000Full) << 4) | ((nibbles >> 8) & 0x000F000F000F000Full);
  w = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
  return (w | (w >> 16)) & 0x00000000FFFFFFFFull;
}

}  // namespace codec_detail

inline HexText<2> ByteToHex(std::uint8_t b) { return codec_detail::kBytePairs[b]; }

inline HexText<16> DoubleToHex(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  HexText<16> out;
  for (int i = 0; i < 8; ++i) {
    const HexText<2> pair = ByteToHex(static_cast<std::uint8_t>(bits >> (8 * i)));
    out.digits[14 - 2 * i] = pair.digits[0];
    out.digits[15 - 2 * i] = pair.digits[1];
  }
  return out;
}

inline HexText<16> SwapHexBytes(std::string_view t) {
  if (t.size() != 16) return SwapHexBytes(codec_detail::PadHex(t));
  // The last eight characters' groups, reversed, become the first eight and the other way round.
  const std::uint64_t front = codec_detail::LoadChars(t.data());
  const std::uint64_t back = codec_detail::LoadChars(t.data() + 8);
  HexText<16> out;
  codec_detail::StoreChars(out.digits.data(), codec_detail::ReverseGroups(back));
  codec_detail::StoreChars(out.digits.data() + 8, codec_detail::ReverseGroups(front));
  return out;
}

inline std::uint8_t HexPairToByte(char high, char low) {
  return static_cast<std::uint8_t>(codec_detail::DigitValue(high) << 4 | codec_detail::DigitValue(low));
}

inline double HexToDouble(std::string_view t, const ShowMessage& show) {
  if (t.size() > 16) {
    if (show) show(kHexValueTooBig);
    return +0.0;
  }
  if (t.size() < 16) return HexToDouble(codec_detail::PadHex(t), show);
  const std::uint64_t front = codec_detail::LoadChars(t.data());
  const std::uint64_t back = codec_detail::LoadChars(t.data() + 8);
  if (codec_detail::AllUpperHex(front) && codec_detail::AllUpperHex(back)) {
    // Every text the system makes takes this way; the bytes come out first pair lowest.
    const std::uint64_t firstPairLowest = codec_detail::PackDigits(front) | codec_detail::PackDigits(back) << 32;
    return std::bit_cast<double>(codec_detail::ByteSwap(firstPairLowest));
  }
  // Lower-case digits and other characters: one pair at a time through the table.
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) {
    bits |= std::uint64_t{HexPairToByte(t[14 - 2 * i], t[15 - 2 * i])} << (8 * i);
  }
  return std::bit_cast<double>(bits);
}

// Where the machine is little-endian the field is the binary64's own bytes, and
// one load or store moves them (the compiler does not join the byte loop).
inline double PriceFromField(std::span<const std::uint8_t, 8> field) {
  std::uint64_t bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, field.data(), sizeof bits);
  } else {
    for (std::size_t j = 0; j < 8; ++j) bits |= std::uint64_t{field[j]} << (8 * j);
  }
  return std::bit_cast<double>(bits);
}

inline std::array<std::uint8_t, 8> FieldFromPrice(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  std::array<std::uint8_t, 8> out;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out.data(), &bits, sizeof bits);
  } else {
    for (std::size_t j = 0; j < 8; ++j) out[j] = static_cast<std::uint8_t>(bits >> (8 * j));
  }
  return out;
}

}  // namespace qvx
