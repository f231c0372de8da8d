// Numbers as text for people and scripts: the shortest text that reads back as
// the same binary64, always with "." as the decimal point, whatever the locale.
#pragma once

#include <string>

namespace qvx {

// 1.23456 gives "1.23456", 2.2 gives "2.2", 5000 gives "5000", 1e22 gives
// "1e+22", and the non-finite values "inf", "-inf" and "nan".
std::string NumberToText(double x);

}  // namespace qvx
