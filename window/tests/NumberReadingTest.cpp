// The number readers and the row rounding: every text the program writes
// reads back as the same number, and no text at all makes them fail.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "symfile/NumberText.h"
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
      {"2,5", 2.5},       {"2.5", 2.5},    {"1,234.5", 1.234}, {"", 0},       {"x5", 0},
      {"-3", -3},         {"+4", 4},       {"  6", 6},         {"12abc", 12}, {"1e+22", 1e22},
      {"5e-324", 5e-324}, {"1e999", kInf}, {"-1e999", -kInf},  {"inf", kInf}, {"-inf", -kInf},
      {"info", 0},        {"Spred", 0},    {",5", 0.5},        {"-", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ReadSpreadText(text), value) << text;
  EXPECT_TRUE(std::isnan(ReadSpreadText("nan")));
  EXPECT_TRUE(std::isnan(ReadSpreadText("-nan")));
}

// Whatever the form shows in the box, typed back, is the same binary64.
TEST(SpreadText, EveryShownNumberReadsBackExactly) {
  std::vector<double> values = {0.0,  -0.0,        2.2,    3.2,  -2,    5000, 0.1,   1e22,
                                1e-7, 123456789.5, 5e-324, kMax, -kMax, kInf, -kInf, 2.2250738585072014e-308};
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    const double x = std::bit_cast<double>(random());
    if (!std::isnan(x)) values.push_back(x);
  }
  for (double x : values) {
    const std::string shown = NumberToText(x);
    const double back = ReadSpreadText(shown);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(x)) << shown;
    if (std::isfinite(x)) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(ReadSettingsNumber(shown)), std::bit_cast<std::uint64_t>(x)) << shown;
    }
  }
}

TEST(RowFromIndex, RoundsHalvesToEvenAndRefusesWhatNamesNoSixteenBitRow) {
  const std::vector<std::pair<double, std::optional<std::int16_t>>> cases = {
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
      {32767.4, 32767},
      {32767.5, std::nullopt},
      {32768, std::nullopt},
      {-32768, -32768},
      {-32768.5, -32768},
      {-32768.6, std::nullopt},
      {1e300, std::nullopt},
      {kInf, std::nullopt},
      {-kInf, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& [index, row] : cases) EXPECT_EQ(RowFromIndex(index), row) << index;
}

}  // namespace
}  // namespace qvx
