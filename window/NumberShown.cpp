/*
 * Turns a binary64 into text: std::to_chars rounds it to a number of significant digits in
 * scientific form, and those digits are then laid out in plain decimal or with an exponent.
 * Non-finite values are answered first, so the layout sees only finite ones. Given a reader, the
 * digit count grows until the text reads back.
 */
#include "window/NumberShown.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace qvx {
namespace {

constexpr int kMostDigits = 17;  // enough for any binary64 to read back exactly
constexpr int kPlainFrom = -5;   // 0.00001
constexpr int kPlainBelow = 15;  // 10^15

// A finite `x` with `significant` digits: plain decimal inside the range, else with an exponent.
std::string Layout(double x, int significant) {
  std::array<char, 48> buffer{};
  // The precision counts digits after the point, hence one less than the significant ones.
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::scientific,
                                     significant - 1);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
  // text is [-]d[.ddd]e(+|-)dd...
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  const std::string_view expText = text.substr(e + 1);
  // from_chars takes a "-" but no "+", so a plus is stepped over.
  std::from_chars(expText.data() + (expText.front() == '+' ? 1 : 0), expText.data() + expText.size(), exponent);

  std::string shown(negative ? "-" : "");
  // The exponent is taken after rounding: 999999999999999.9 at 15 digits becomes 1e15 and is shown
  // as "1e+15".
  if (exponent >= kPlainFrom && exponent < kPlainBelow) {
    if (exponent < 0) {
      shown += "0.";
      // 0.00012 has exponent -4, so three zeros go before "12".
      shown.append(static_cast<std::size_t>(-exponent - 1), '0');
      shown += digits;
    } else {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        shown += digits;
        shown.append(whole - digits.size(), '0');
      } else {
        shown += digits.substr(0, whole);
        shown += '.';
        shown += digits.substr(whole);
      }
    }
    return shown;
  }
  shown += digits.front();
  if (digits.size() > 1) {
    shown += '.';
    shown += digits.substr(1);
  }
  shown += exponent < 0 ? "e-" : "e+";
  const std::string magnitude = std::to_string(std::abs(exponent));
  if (magnitude.size() < 2) shown += '0';
  shown += magnitude;
  return shown;
}

}  // namespace

std::string NumberShown(double x, NumberReader readBack) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (readBack == nullptr) return Layout(x, kShownDigits);
  for (int significant = kShownDigits; significant < kMostDigits; ++significant) {
    std::string shown = Layout(x, significant);
    // Bits are compared, not values, since -0 == 0 would hide a lost sign.
    if (std::bit_cast<std::uint64_t>(readBack(shown)) == std::bit_cast<std::uint64_t>(x)) return shown;
  }
  return Layout(x, kMostDigits);
}

}  // namespace qvx
