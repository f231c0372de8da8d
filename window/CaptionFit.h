// How a label's caption fits its one line: a caption that ends in a price
// ("Bid: 64123.45678") loses decimals from the right, marked by "…", until it
// fits, and never loses an integer digit, a sign or an exponent. Pure and
// toolkit-free: the backend measures with the label's own font and draws the
// result on one line, never wrapped.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qvx {

// The width `text` (UTF-8) takes on one line in the label's font, in the same
// units as the label's width.
using TextWidth = std::function<int(std::string_view text)>;

inline constexpr std::string_view kCutMark = "…";

struct FittedCaption {
  std::string text;
  bool fits = false;  // text takes no more than the width
};

// `caption` whole when it fits in `width`; else, when it ends in a number with
// decimals, the longest of its forms with decimals dropped from the right and
// kCutMark after the last one kept (before the exponent, if any) that fits;
// else the shortest of those forms, or the caption itself when it has no
// decimals to drop, which then does not fit.
FittedCaption FitCaption(std::string_view caption, int width, const TextWidth& widthOf);

}  // namespace qvx
