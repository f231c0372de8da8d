// The numbers a person or a file hands the form as text: the row on line 2 of
// the settings file and the spread typed into txtSpred, plus the step from a
// stored row index to a list row. Pure functions: they never fail, never throw
// and read no locale, so any text at all gives a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qvx {

// The number at the start of `text`: an optional "-", decimal digits with an
// optional "." fraction, and an optional exponent ("e" or "E", a sign, digits),
// so that every finite number the settings writer puts out reads back the same.
// Whatever follows it is ignored; 0 when `text` does not begin with a number.
// Magnitudes beyond binary64 come out as the largest finite value of their sign.
double ReadSettingsNumber(std::string_view text);

// The spread in txtSpred: every "," becomes "." first; then leading spaces and
// tabs are skipped and the number read as above, with an optional "+" or "-".
// Always a finite number, so that no spread can make an ask infinite or NaN: 0
// when the text does not begin with a decimal number ("inf", "nan" and every
// other word included), and 0 for a magnitude beyond binary64, which is no spread.
double ReadSpreadText(std::string_view text);

// The list row that a stored index names: rounded to the nearest whole number,
// halves to even; nullopt when that lies outside the 32-bit range of rows or the
// index is NaN.
std::optional<std::int32_t> RowFromIndex(double index);

}  // namespace qvx
