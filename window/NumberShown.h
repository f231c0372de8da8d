// Numbers as the window shows them to a trader: a handful of significant
// digits in plain decimal notation, an exponent only for magnitudes no price
// has, "." as the point whatever the locale. Pure and toolkit-free; it never
// fails. Where a text must read back as the very same binary64 (the spread
// box, the row in qvx.ini) the caller names the reader, and the text gets
// more digits only when the reader needs them.
#pragma once

#include <string>
#include <string_view>

namespace qvx {

// How a caller reads a shown text back: ReadSpreadText, ReadSettingsNumber.
using NumberReader = double (*)(std::string_view text);

// The most significant digits a number is shown with when no reader is named.
inline constexpr int kShownDigits = 15;

// `x` rounded to kShownDigits significant digits, trailing zeros dropped; in
// plain decimal when the rounded magnitude lies in [0.00001, 10^15), otherwise
// as digits and an exponent ("1e+15", "2.5e-06"). 1.08015 gives "1.08015",
// 100000 "100000", 0.00001 "0.00001", 0.30000000000000004 "0.3"; -0 gives
// "-0"; the non-finite values "inf", "-inf" and "nan".
//
// With `readBack`: the same form with kShownDigits digits when readBack of it
// gives x bit for bit, else with 16, else with 17 (which always do for a finite
// x): 0.30000000000000004 then gives "0.30000000000000004".
std::string NumberShown(double x, NumberReader readBack = nullptr);

}  // namespace qvx
