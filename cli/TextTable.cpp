// Aligned tables and CSV fields for the command line's output.
#include "cli/TextTable.h"

#include <algorithm>
#include <stdexcept>

#include "symfile/Charset.h"

namespace qvx {

std::size_t CharacterCount(std::string_view utf8) {
  // Every byte that is not a continuation byte (10xxxxxx) starts a character.
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string ShowControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      AppendUtf8(out, b == 0x7F ? U'\u2421' : static_cast<char32_t>(0x2400 + b));  // its control picture
    } else {
      out += c;
    }
  }
  return out;
}

std::string CsvField(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (blank(text.front()) || blank(text.back())));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

void TextTable::CheckShape(const std::vector<std::string>& cells) const {
  if (cells.size() != columns_.size()) throw std::invalid_argument("row has the wrong number of cells");
}

void TextTable::Measure(const std::vector<std::string>& cells) {
  CheckShape(cells);
  for (std::size_t c = 0; c < cells.size(); ++c) widths_[c] = std::max(widths_[c], CharacterCount(cells[c]));
}

void TextTable::PrintRow(std::ostream& out, const std::vector<std::string>& cells) const {
  CheckShape(cells);
  std::string line;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const std::size_t count = CharacterCount(cells[c]);
    const std::string pad(widths_[c] > count ? widths_[c] - count : 0, ' ');
    const bool last = c + 1 == cells.size();
    if (c > 0) line += "  ";
    if (columns_[c] == Align::kRight) line += pad;
    line += cells[c];
    if (columns_[c] == Align::kLeft && !last) line += pad;
  }
  out << line << '\n';
}

void TextTable::AddRow(std::vector<std::string> cells) {
  Measure(cells);
  rows_.push_back(std::move(cells));
}

void TextTable::Print(std::ostream& out) const {
  for (const auto& row : rows_) PrintRow(out, row);
}

}  // namespace qvx
