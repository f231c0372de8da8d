// The number readers and the row rounding: what each takes from any text, and
// that no text at all makes them fail. That every shown number reads back is
// NumberShownTest's.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "window/NumberReading.h"

namespace qvx {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

TEST(SettingsNumber, ReadsTheLeadingDecimalNumberAndIgnoresTheRest) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"12", 12},
      {"7abc", 7},
      {"abc", 0},
      {"", 0},
      {"-3", -3},
      {"2.5", 2.5},
      {"-0.25x", -0.25},
      {".5", 0.5},
      {"5.", 5},
      {"-", 0},
      {".", 0},
      {"-.", 0},
      {"+5", 0},
      {" 5", 0},
      {"1.2.3", 1.2},
      {"3e2", 300},
      {"1e+22", 1e22},
      {"2.5E-1", 0.25},
      {"7e", 7},
      {"7e+", 7},
      {"7east", 7},
      {"0012", 12},
      {"1,5", 1},
      {"inf", 0},
      {"nan", 0},
      {"1e400", kMax},
      {"-1e400", -kMax},
      {"1e-400", 0},
      {"0e999999999", 0},
      {std::string(400, '9'), kMax},
      {"0." + std::string(400, '0') + "1", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ReadSettingsNumber(text), value) << text;
  EXPECT_TRUE(std::signbit(ReadSettingsNumber("-0")));
}

TEST(SpreadText, CommasBecomePointsAndTheLeadingNumberIsRead) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"2,5", 2.5},       {"2.5", 2.5}, {"1,234.5", 1.234}, {"", 0},       {"x5", 0},
      {"-3", -3},         {"+4", 4},    {"  6", 6},         {"12abc", 12}, {"1e+22", 1e22},
      {"5e-324", 5e-324}, {"info", 0},  {"Spred", 0},       {",5", 0.5},   {"-", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ReadSpreadText(text), value) << text;
}

// A spread is always a finite number: words for the non-finite values and
// magnitudes beyond binary64 are no spread, and read as plain 0.
TEST(SpreadText, NothingNonFiniteComesOut) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"inf", 0},
      {"-inf", 0},
      {"  inf", 0},
      {"infinity", 0},
      {"nan", 0},
      {"-nan", 0},
      {"NaN", 0},
      {"1e999", 0},
      {"-1e999", 0},
      {"1.8e308", 0},
      {std::string(400, '9'), 0},
      {"1.7976931348623157e308", kMax},
      {"-1.7976931348623157e308", -kMax},
      {"1e-400", 0},
  };
  for (const auto& [text, value] : cases) {
    const double read = ReadSpreadText(text);
    EXPECT_EQ(read, value) << text;
    EXPECT_TRUE(std::isfinite(read)) << text;
  }
  EXPECT_FALSE(std::signbit(ReadSpreadText("-1e999")));  // refused, not a negative zero
  EXPECT_TRUE(std::signbit(ReadSpreadText("-0")));       // a zero typed with its sign keeps it
}

TEST(RowFromIndex, RoundsHalvesToEvenAndRefusesWhatNamesNoThirtyTwoBitRow) {
  const std::vector<std::pair<double, std::optional<std::int32_t>>> cases = {
      {0, 0},
      {3, 3},
      {2.4, 2},
      {2.6, 3},
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-0.5, 0},
      {-1.5, -2},
      {-1, -1},
      {32767, 32767},
      {32768, 32768},  // past the 16-bit rows: a row like any other
      {35000, 35000},
      {35000.5, 35000},
      {65536, 65536},
      {-32769, -32769},
      {2147483647, 2147483647},
      {2147483647.4, 2147483647},
      {2147483647.5, std::nullopt},
      {2147483648.0, std::nullopt},
      {-2147483648.0, -2147483647 - 1},
      {-2147483648.5, -2147483647 - 1},
      {-2147483648.6, std::nullopt},
      {1e300, std::nullopt},
      {kInf, std::nullopt},
      {-kInf, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& [index, row] : cases) EXPECT_EQ(RowFromIndex(index), row) << index;
}

}  // namespace
}  // namespace qvx
