// An independent reading of a leading decimal number for the number-reader
// fuzz targets: the longest prefix of the form [sign] digits [. digits]
// [exponent], handed to the C library's strtod in the "C" locale.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace qvx::fuzz {

struct OracleNumber {
  double value;
  bool overflow;  // beyond the largest finite binary64
};

inline std::optional<OracleNumber> ReadWithStrtod(std::string_view s, bool allowPlus) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || (allowPlus && s[i] == '+'))) ++i;
  const auto digits = [&](std::size_t at) {
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    return at;
  };
  const std::size_t intEnd = digits(i);
  std::size_t end = intEnd;
  bool any = intEnd > i;
  if (end < s.size() && s[end] == '.') {
    const std::size_t fracEnd = digits(end + 1);
    any = any || fracEnd > end + 1;
    end = fracEnd;
  }
  if (!any) return std::nullopt;
  if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
    std::size_t j = end + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    const std::size_t expEnd = digits(j);
    if (expEnd > j) end = expEnd;
  }
  const std::string prefix(s.substr(0, end));
  errno = 0;
  const double value = std::strtod(prefix.c_str(), nullptr);
  const bool overflow = errno == ERANGE && std::isinf(value);
  return OracleNumber{value, overflow};
}

}  // namespace qvx::fuzz
