// The price codec: the exact texts it makes, its one message, and that no bit
// pattern changes on the way from the file's bytes to a binary64 and back.
#include "symfile/PriceCodec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace qvx {
namespace {

TEST(ByteToHex, TwoUpperCaseDigits) {
  const struct {
    std::uint8_t byte;
    const char* hex;
  } kCases[] = {{0, "00"}, {10, "0A"}, {15, "0F"}, {16, "10"}, {171, "AB"}, {255, "FF"}};
  for (const auto& c : kCases) EXPECT_EQ(ByteToHex(c.byte), c.hex) << int{c.byte};
}

TEST(ByteToHex, EveryByteReadsBack) {
  for (int b = 0; b < 256; ++b) {
    const HexText<2> hex = ByteToHex(static_cast<std::uint8_t>(b));
    EXPECT_EQ(HexPairToByte(hex.digits[0], hex.digits[1]), b);
    for (const char c : hex.digits) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << b;
  }
}

TEST(DoubleToHex, MostSignificantByteFirst) {
  EXPECT_EQ(DoubleToHex(1.0), "3FF0000000000000");
  EXPECT_EQ(DoubleToHex(1.23456), "3FF3C0C1FC8F3238");
  EXPECT_EQ(DoubleToHex(+0.0), "0000000000000000");
  EXPECT_EQ(DoubleToHex(-0.0), "8000000000000000");
}

TEST(SwapHexBytes, ReversesTheGroupsBothWays) {
  EXPECT_EQ(SwapHexBytes("3FF3C0C1FC8F3238"), "38328FFCC1C0F33F");
  EXPECT_EQ(SwapHexBytes("38328FFCC1C0F33F"), "3FF3C0C1FC8F3238");
  EXPECT_EQ(SwapHexBytes("3FF0000000000000"), "000000000000F03F");
  EXPECT_EQ(SwapHexBytes("000000000000F03F"), "3FF0000000000000");
  // The digits inside a group keep their order.
  EXPECT_EQ(SwapHexBytes("0123456789ABCDEF"), "EFCDAB8967452301");
}

TEST(HexToDouble, ReadsMostSignificantByteFirst) {
  EXPECT_EQ(HexToDouble("3FF0000000000000"), 1.0);
  EXPECT_EQ(HexToDouble("3FF3C0C1FC8F3238"), 1.23456);
  const double zero = HexToDouble("0000000000000000");
  EXPECT_EQ(std::bit_cast<std::uint64_t>(zero), 0u);
}

TEST(HexToDouble, TooLongTextShowsItsMessageOnceAndGivesPositiveZero) {
  std::vector<std::string> shown;
  const ShowMessage show = [&](std::string_view message) { shown.emplace_back(message); };
  const double x = HexToDouble("3FF00000000000001", show);  // 17 characters
  EXPECT_EQ(std::bit_cast<std::uint64_t>(x), 0u);
  EXPECT_EQ(shown, std::vector<std::string>{"Hex Value too big"});

  // Sixteen characters are fine and show nothing.
  shown.clear();
  EXPECT_EQ(HexToDouble("3FF0000000000000", show), 1.0);
  EXPECT_TRUE(shown.empty());
  // Without a sink the guard still holds.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(HexToDouble("FFFFFFFFFFFFFFFFFF")), 0u);
}

TEST(PriceCodec, ShortAndOddTextsAsDocumented) {
  // Never passed by the load or the save; the header promises these readings.
  EXPECT_EQ(SwapHexBytes("F03F"), "3FF0000000000000");                          // padded with "0" on the left
  EXPECT_EQ(HexToDouble("3ff0000000000000"), 1.0);                              // lower case reads as upper
  EXPECT_EQ(HexToDouble("3FG0000000000000"), HexToDouble("3F00000000000000"));  // a non-digit reads as 0
  EXPECT_EQ(std::bit_cast<std::uint64_t>(HexToDouble(std::string_view())), 0u);
  EXPECT_EQ(SwapHexBytes(std::string_view()), "0000000000000000");
}

// Patterns a price field may hold that arithmetic or a careless conversion
// would change: signed zeros, infinities, quiet and signalling NaNs with
// payloads, subnormals and the ends of the range.
const std::uint64_t kPatterns[] = {
    0x0000000000000000,  // +0.0
    0x8000000000000000,  // -0.0
    0x7FF0000000000000,  // +inf
    0xFFF0000000000000,  // -inf
    0x7FF8000000000000,  // the default quiet NaN
    0x7FF8000000000ABC,  // quiet NaN with a payload
    0xFFF800000000DEF0,  // negative quiet NaN with a payload
    0x7FF0000000000001,  // signalling NaN
    0xFFF4000000001234,  // negative signalling NaN with a payload
    0x0000000000000001,  // smallest subnormal
    0x800FFFFFFFFFFFFF,  // largest negative subnormal
    0x7FEFFFFFFFFFFFFF,  // largest finite
    0x3FF3C0C1FC8F3238,  // 1.23456
};

TEST(PriceCodec, EveryBitPatternSurvivesBothPaths) {
  for (const std::uint64_t bits : kPatterns) {
    const double x = std::bit_cast<double>(bits);
    // Most significant first, as the codec's own texts are.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(HexToDouble(DoubleToHex(x))), bits) << std::hex << bits;
    // File order and back: the write path, then the read path.
    const HexText<16> fileOrder = SwapHexBytes(DoubleToHex(x));
    for (std::size_t j = 0; j < 8; ++j) {
      EXPECT_EQ(HexPairToByte(fileOrder.digits[2 * j], fileOrder.digits[2 * j + 1]),
                static_cast<std::uint8_t>(bits >> (8 * j)))
          << std::hex << bits << " byte " << j;
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(HexToDouble(SwapHexBytes(fileOrder))), bits) << std::hex << bits;
  }
}

// The text path of a field as the system defines it, built from the codec's parts.
std::uint64_t TextPathRead(const std::array<std::uint8_t, 8>& field) {
  std::string text;
  for (const std::uint8_t b : field) text += ByteToHex(b).view();
  return std::bit_cast<std::uint64_t>(HexToDouble(SwapHexBytes(text)));
}

std::array<std::uint8_t, 8> TextPathWrite(double x) {
  const HexText<16> text = SwapHexBytes(DoubleToHex(x));
  std::array<std::uint8_t, 8> out;
  for (std::size_t j = 0; j < 8; ++j) out[j] = HexPairToByte(text.digits[2 * j], text.digits[2 * j + 1]);
  return out;
}

TEST(PriceCodec, BitPathEqualsTextPathForEveryByteInEveryPlace) {
  // Every byte value in every place, over a field of zeros, of ones and of 1.23456.
  const std::array<std::uint8_t, 8> bases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {0x38, 0x32, 0x8F, 0xFC, 0xC1, 0xC0, 0xF3, 0x3F},
  };
  for (const auto& base : bases) {
    for (std::size_t place = 0; place < 8; ++place) {
      for (int value = 0; value < 256; ++value) {
        std::array<std::uint8_t, 8> field = base;
        field[place] = static_cast<std::uint8_t>(value);
        const double bitPath = PriceFromField(field);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(bitPath), TextPathRead(field)) << "place " << place << " value " << value;
        ASSERT_EQ(FieldFromPrice(bitPath), TextPathWrite(bitPath)) << "place " << place << " value " << value;
        ASSERT_EQ(FieldFromPrice(bitPath), field);
      }
    }
  }
  // The special values, by their file bytes.
  for (const std::uint64_t bits : kPatterns) {
    std::array<std::uint8_t, 8> field;
    for (std::size_t j = 0; j < 8; ++j) field[j] = static_cast<std::uint8_t>(bits >> (8 * j));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(PriceFromField(field)), bits) << std::hex << bits;
    EXPECT_EQ(TextPathRead(field), bits) << std::hex << bits;
    EXPECT_EQ(FieldFromPrice(std::bit_cast<double>(bits)), TextPathWrite(std::bit_cast<double>(bits))) << std::hex << bits;
  }
}

}  // namespace
}  // namespace qvx
