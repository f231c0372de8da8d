#include "window/NumberReading.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace qvx {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipDigits(std::string_view s, std::size_t i) {
  while (i < s.size() && IsDigit(s[i])) ++i;
  return i;
}

// What a magnitude beyond binary64 reads as.
enum class Beyond { kZero, kLargestFinite };

// Reads [sign] digits [. digits] [exponent] from the start of `s`; nullopt when
// there is no digit before the exponent.
std::optional<double> LeadingDecimal(std::string_view s, bool allowPlus, Beyond overflow) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || (allowPlus && s[i] == '+'))) {
    negative = s[i] == '-';
    ++i;
  }
  const std::size_t intBegin = i;
  i = SkipDigits(s, i);
  const std::size_t intEnd = i;
  std::size_t fracBegin = i, fracEnd = i;
  if (i < s.size() && s[i] == '.') {
    fracBegin = i + 1;
    fracEnd = SkipDigits(s, fracBegin);
  }
  if (intEnd == intBegin && fracEnd == fracBegin) return std::nullopt;
  i = fracEnd;
  long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    bool expNegative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) expNegative = s[j++] == '-';
    const std::size_t expEnd = SkipDigits(s, j);
    if (expEnd > j) {
      for (std::size_t k = j; k < expEnd && exponent < 1000000; ++k) exponent = exponent * 10 + (s[k] - '0');
      if (expNegative) exponent = -exponent;
      i = expEnd;
    }
  }

  // from_chars reads the digits without the sign (it takes no "+"); the sign is put back afterwards.
  double value = 0;
  const std::errc ec = std::from_chars(s.data() + intBegin, s.data() + i, value, std::chars_format::general).ec;
  if (ec == std::errc::result_out_of_range) {
    // Too small or too large: the decimal order of the first non-zero digit tells which.
    std::optional<long> order;
    for (std::size_t k = intBegin; k < intEnd && !order; ++k) {
      if (s[k] != '0') order = static_cast<long>(intEnd - k) - 1;
    }
    for (std::size_t k = fracBegin; k < fracEnd && !order; ++k) {
      if (s[k] != '0') order = -static_cast<long>(k - fracBegin) - 1;
    }
    if (!order || *order + exponent < 0) {
      value = 0;
    } else if (overflow == Beyond::kZero) {
      return 0.0;  // no sign: a refused number is plain 0
    } else {
      value = std::numeric_limits<double>::max();
    }
  } else if (ec != std::errc{}) {
    value = 0;
  }
  return negative ? -value : value;
}

}  // namespace

double ReadSettingsNumber(std::string_view text) {
  return LeadingDecimal(text, false, Beyond::kLargestFinite).value_or(0.0);
}

double ReadSpreadText(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  std::string_view rest = s;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  return LeadingDecimal(rest, true, Beyond::kZero).value_or(0.0);
}

std::optional<std::int32_t> RowFromIndex(double index) {
  constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
  if (!(index >= kLowest - 0.5 && index <= kHighest + 0.5)) return std::nullopt;  // NaN too
  const double below = std::floor(index);
  const double fraction = index - below;
  double row = below;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) row = below + 1;
  if (row < kLowest || row > kHighest) return std::nullopt;
  return static_cast<std::int32_t>(row);
}

}  // namespace qvx
