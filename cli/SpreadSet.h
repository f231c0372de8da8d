// Spread sets: a CSV file (RFC 4180, UTF-8, a header line) naming symbols and
// their spreads, by header name: `name`, and `spread` in pips or `points` in
// the tester's unit (`spread` wins when both are there); other columns are
// ignored, so what `qvx list --csv` prints is a set. A set that cannot be read
// whole is refused with the file, line and column of its first fault.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// A spread as given: in pips, or in points (units of the symbol's last digit).
struct Spread {
  double value = 0;
  bool points = false;
};

// A decimal number of pips ("1.5") or, ending in "pt", of points ("15pt").
std::optional<Spread> ParseSpread(std::string_view text);

struct SetLine {
  std::string name;
  Spread spread;
  int line = 0;  // where it stands in the set, for messages
};

struct SpreadSet {
  std::vector<SetLine> lines;  // in the file's order
  std::string error;           // one line naming the file, line and column; empty when read
  bool badNumber = false;      // the error is a number that is not one, or a refused negative
};

// Reads a set from `text`; `file` names it in messages.
SpreadSet ParseSpreadSet(const std::string& file, std::string_view text, bool allowNegative);

}  // namespace qvx
