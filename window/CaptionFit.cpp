#include "window/CaptionFit.h"

#include <cstddef>

namespace qvx {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The caption's last word, split where decimals can be dropped: everything up
// to and including the point, the decimals, and what follows them (an exponent).
struct PriceParts {
  std::string_view head;
  std::string_view decimals;
  std::string_view tail;
};

bool SplitPrice(std::string_view caption, PriceParts& parts) {
  const std::size_t space = caption.find_last_of(' ');
  const std::size_t wordStart = space == std::string_view::npos ? 0 : space + 1;
  const std::size_t point = caption.find('.', wordStart);
  if (point == std::string_view::npos || point == wordStart || !IsDigit(caption[point - 1])) return false;
  std::size_t end = point + 1;
  while (end < caption.size() && IsDigit(caption[end])) ++end;
  if (end == point + 1) return false;
  parts = {caption.substr(0, point + 1), caption.substr(point + 1, end - point - 1), caption.substr(end)};
  return true;
}

}  // namespace

FittedCaption FitCaption(std::string_view caption, int width, const TextWidth& widthOf) {
  if (widthOf(caption) <= width) return {std::string(caption), true};
  PriceParts parts;
  if (!SplitPrice(caption, parts)) return {std::string(caption), false};
  std::string cut;
  for (std::size_t kept = parts.decimals.size(); kept-- > 0;) {
    cut.assign(parts.head.substr(0, parts.head.size() - (kept == 0 ? 1 : 0)));  // no point without a decimal
    cut.append(parts.decimals.substr(0, kept));
    cut.append(kCutMark);
    cut.append(parts.tail);
    if (widthOf(cut) <= width) return {cut, true};
  }
  return {cut, false};
}

}  // namespace qvx
