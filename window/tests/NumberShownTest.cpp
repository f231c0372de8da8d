// The numbers the window shows: the forms a trader reads for bid and ask, and
// the spread box and qvx.ini's row, whose texts must read back bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "window/NumberReading.h"
#include "window/NumberShown.h"
#include "window/SettingsFile.h"

namespace qvx {
namespace {

// Infinity is only shown here and never read back, since the spread reader takes "inf" as 0; the
// largest finite value goes through the round trip too.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

// One table row: the double handed to NumberShown and the exact text it must give. The literal is
// rounded to the nearest binary64 before the call, so digits beyond that precision never reach the
// function.
struct Form {
  double value;
  std::string shown;
};

// The form is chosen by the value after rounding to 15 digits, not by the double itself.
// 999999999999999.9 lies below 1e15, but its 15-digit rounding is 1e15, so it gets an exponent.
TEST(NumberShown, PricesHaveAtMostFifteenDigitsAndAnExponentOnlyOutsideThePlainRange) {
  const std::vector<Form> forms = {
      {1.08015, "1.08015"},
      {1.0801500000000002, "1.08015"},  // an ask after a write
      {0.30000000000000004, "0.3"},
      {100000, "100000"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {1.23456789012345678e-5, "0.0000123456789012346"},
      {0.0000099999, "9.9999e-06"},
      {0.000009999999999999999, "0.00001"},  // rounds up into the plain range
      {110.123, "110.123"},
      {99.12, "99.12"},
      {1234.5, "1234.5"},
      {5000, "5000"},
      {12345.678901234567, "12345.6789012346"},
      {999999999999999, "999999999999999"},
      {999999999999999.9, "1e+15"},  // rounds up out of it
      {1e15, "1e+15"},
      {123456789012345678.0, "1.23456789012346e+17"},
      {1e22, "1e+22"},
      {-1.5, "-1.5"},
      {-0.00001, "-0.00001"},
      {0, "0"},
      {-0.0, "-0"},
      {5e-324, "4.94065645841247e-324"},
      {kMax, "1.79769313486232e+308"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  // Comparing texts keeps 0 and -0 apart and lets the NaN row pass; as doubles the zeros are equal
  // and NaN equals nothing.
  for (const Form& f : forms) EXPECT_EQ(NumberShown(f.value), f.shown) << f.shown;
}

// The reader passed as second argument decides how many digits are enough. 0.7999999999999999
// would be 0.8 at 15 digits, which reads back as another double, so it gets 16. 5e-324 stays at 15
// digits because doubles that small lie so far apart that 4.94065645841247e-324 still reads as the
// same one.
TEST(NumberShown, TheSpreadBoxTakesMoreDigitsOnlyWhenItsTextWouldNotReadBack) {
  const std::vector<Form> forms = {
      {2.2, "2.2"},
      {3.2, "3.2"},
      {-2, "-2"},
      {5000, "5000"},
      {0.1, "0.1"},
      {123456789.5, "123456789.5"},
      {0.7999999999999999, "0.7999999999999999"},    // 16 digits do
      {0.30000000000000004, "0.30000000000000004"},  // 17 are needed
      {1.0000000000000002, "1.0000000000000002"},
      {1e-7, "1e-07"},
      {1e22, "1e+22"},
      {-0.0, "-0"},
      {kMax, "1.7976931348623157e+308"},
      {5e-324, "4.94065645841247e-324"},
  };
  for (const Form& f : forms) EXPECT_EQ(NumberShown(f.value, ReadSpreadText), f.shown) << f.shown;
}

TEST(NumberShown, TheRowOnLineTwoIsAPlainWholeNumberForEveryRowTheListCanSelect) {
  // A form limited to six significant digits would write this row as 1e+05.
  EXPECT_EQ(FormatSettings("/t", 100000.0), "/t\r\n100000\r\n");
  EXPECT_EQ(FormatSettings("/t", 2.5), "/t\r\n2.5\r\n");
  EXPECT_EQ(FormatSettings("/t", 0.30000000000000004), "/t\r\n0.30000000000000004\r\n");
  // ASSERT rather than EXPECT, so that a broken form stops at the first row instead of reporting
  // tens of thousands.
  for (int row = -32768; row <= 32767; ++row) {
    ASSERT_EQ(FormatSettings("/t", row), "/t\r\n" + std::to_string(row) + "\r\n");
  }
  // Rows are 32-bit: every one of them, sampled across the range, its ends included.
  for (std::int64_t row = std::numeric_limits<std::int32_t>::min(); row <= std::numeric_limits<std::int32_t>::max();
       row += 65521) {
    // The counter is 64 bits wide because the last step goes past the largest 32-bit row, which
    // would overflow an int32_t.
    ASSERT_EQ(FormatSettings("/t", static_cast<double>(row)), "/t\r\n" + std::to_string(row) + "\r\n");
  }
  // Steps of 65521 from -2147483648 end at 2147483423, 224 short of the largest row, so that row
  // is checked by itself.
  EXPECT_EQ(FormatSettings("/t", 2147483647.0), "/t\r\n2147483647\r\n");
}

// Equality on doubles would let a lost minus sign pass, as -0.0 == 0.0; the bit patterns differ.
std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Counts digits from the first nonzero one up to the exponent, skipping sign and point; trailing
// zeros count. "0.00001" gives 1, "5000" gives 4 and "1e+22" gives 1. Without an 'e', find returns
// npos and substr keeps the whole text.
int SignificantDigits(const std::string& shown) {
  std::string digits;
  for (const char c : shown.substr(0, shown.find('e'))) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const std::size_t first = digits.find_first_not_of('0');
  // A zero has no nonzero digit to start from and counts as one digit.
  return first == std::string::npos ? 1 : static_cast<int>(digits.size() - first);
}

// Any finite binary64: the spread box's text and the row's read back exactly,
// with at most 17 digits; a price shows at most 15, plainly inside the range.
TEST(NumberShown, EveryFiniteNumberReadsBackAndPricesStayShort) {
  std::vector<double> values = {0.0,    -0.0,  2.2,  3.2,    -2,      5000,   0.1,    1e22, 1e-7,
                                5e-324, kMax,  -kMax, 1e-5,  9.9e-6, 1e15,    9.9e14, 123456789.5,
                                2.2250738585072014e-308};
  // The fixed seed makes the engine give the same bit patterns on each run, so a failure can be
  // repeated.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    // Random bits spread evenly over the binary exponents, which reaches huge, tiny and negative
    // values; the few patterns that are infinite or NaN are dropped.
    const double x = std::bit_cast<double>(random());
    if (std::isfinite(x)) values.push_back(x);
  }
  // Powers from 1e-7 to 1e17 cross both edges of the plain range, where the random bit patterns
  // seldom fall.
  std::uniform_real_distribution<double> prices(-7.0, 17.0);
  for (int i = 0; i < 20000; ++i) values.push_back(std::pow(10.0, prices(random)));
  for (const double x : values) {
    const std::string spread = NumberShown(x, ReadSpreadText);
    EXPECT_EQ(Bits(ReadSpreadText(spread)), Bits(x)) << spread;
    EXPECT_LE(SignificantDigits(spread), 17) << spread;
    const std::string row = NumberShown(x, ReadSettingsNumber);
    EXPECT_EQ(Bits(ReadSettingsNumber(row)), Bits(x)) << row;

    const std::string price = NumberShown(x);
    EXPECT_LE(SignificantDigits(price), 15) << price;
    const double magnitude = std::fabs(x);
    // This check and the next leave narrow gaps just below 1e-5 and 1e15, where rounding to 15
    // digits decides the form. Zero is kept out of the second one, being small yet shown plainly.
    if (magnitude >= 1e-5 && magnitude < 9.99999999999999e14) {
      EXPECT_EQ(price.find('e'), std::string::npos) << price;
    }
    if (magnitude != 0 && (magnitude < 9.9e-6 || magnitude >= 1e15)) {
      EXPECT_NE(price.find('e'), std::string::npos) << price;
    }
    // Rounding to 15 digits moves a value by at most 5 parts in 1e15, within the tolerance; the
    // added 5e-324 keeps it above zero for the tiniest values. The settings reader is needed here:
    // kMax is shown as 1.79769313486232e+308, which is beyond binary64, and this reader clamps it
    // back to kMax where ReadSpreadText would give 0.
    EXPECT_NEAR(ReadSettingsNumber(price), x, magnitude * 1e-14 + 5e-324) << price;
  }
}

}  // namespace
}  // namespace qvx
