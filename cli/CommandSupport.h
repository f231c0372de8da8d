// What the commands of qvx share: the table loaded with its one-line reason,
// and the spread in points as `list` shows it.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "symfile/FileAccess.h"
#include "symfile/SymbolTable.h"

namespace qvx {

// 10 to the power of the digits: one point in price units is 1 / this.
double PointFactor(int digits);

// The spread in points: R(R(p * ask) - R(p * bid)) with p = 10^digits, as the pips are figured.
double PointsOf(int digits, double bid, double ask);

// Loads the file; prints why not and gives nothing when it cannot be read or holds no record.
std::optional<SymbolTable> LoadTable(const std::string& file, std::ostream& err, FileSystem& files);

}  // namespace qvx
