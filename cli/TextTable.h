// Text forms of the command line's output: an aligned table that counts
// characters rather than bytes, and RFC 4180 fields for CSV. Both take UTF-8
// text; neither knows anything of the symbol file.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// The number of characters (code points) in UTF-8 text.
std::size_t CharacterCount(std::string_view utf8);

// The text with every C0 control character and DEL shown as its control
// picture (U+2400 to U+241F, U+2421), one character each, so that a name
// holding a tab or line break stays on its row and keeps the columns aligned.
std::string ShowControls(std::string_view utf8);

// One CSV field: quoted when it holds a comma, a double quote, CR or LF, or
// starts or ends with a blank or tab; double quotes inside are doubled.
std::string CsvField(std::string_view text);

enum class Align { kLeft, kRight };

// Rows of cells printed in columns two blanks apart, each column as wide as
// its widest cell; the last column carries no trailing blanks. A large table
// is printed in two passes, Measure over every row and then PrintRow over
// every row, so that its rows never have to be held; AddRow and Print keep
// them, for small tables.
class TextTable {
 public:
  explicit TextTable(std::vector<Align> columns) : columns_(std::move(columns)), widths_(columns_.size(), 0) {}

  void Measure(const std::vector<std::string>& cells);
  void PrintRow(std::ostream& out, const std::vector<std::string>& cells) const;

  void AddRow(std::vector<std::string> cells);
  void Print(std::ostream& out) const;

 private:
  void CheckShape(const std::vector<std::string>& cells) const;

  std::vector<Align> columns_;
  std::vector<std::size_t> widths_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace qvx
