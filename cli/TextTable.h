// Text forms of the command line's output: the one aligned-table printer of
// qvx (it counts characters rather than bytes), RFC 4180 fields for CSV and
// JSON strings. All take UTF-8 text; none knows anything of the symbol file.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <span>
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

// True when the text holds a character that ShowControls would replace.
bool HasControls(std::string_view text);

// One CSV field: quoted when it holds a comma, a double quote, CR or LF, or
// starts or ends with a blank or tab; double quotes inside are doubled.
std::string CsvField(std::string_view text);

// Appends the text as one JSON string, quotes included: the quote, the
// backslash and every control character escaped, UTF-8 carried as it is, and
// each byte that is not part of valid UTF-8 written as \udcXX (XX the byte),
// the escape that Python's "surrogateescape" reads back as that byte.
void AppendJsonString(std::string& out, std::string_view text);

enum class Align { kLeft, kRight };

// Rows of cells printed in columns two blanks apart, each column as wide as
// its widest cell; a last left-aligned column carries no trailing blanks. A
// large table is printed in two passes, Measure over every row and then
// AppendRow (or PrintRow) over every row, so that its rows never have to be
// held; AddRow and Print keep them, for small tables.
class TextTable {
 public:
  explicit TextTable(std::vector<Align> columns) : columns_(std::move(columns)), widths_(columns_.size(), 0) {}

  void Measure(std::span<const std::string_view> cells);
  // Appends the row, padded to the widths measured so far, and its line end.
  void AppendRow(std::string& out, std::span<const std::string_view> cells) const;

  void Measure(const std::vector<std::string>& cells);
  void PrintRow(std::ostream& out, const std::vector<std::string>& cells) const;

  void AddRow(std::vector<std::string> cells);
  void Print(std::ostream& out) const;

 private:
  void CheckShape(std::size_t cells) const;

  std::vector<Align> columns_;
  std::vector<std::size_t> widths_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace qvx
