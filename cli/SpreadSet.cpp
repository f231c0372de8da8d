// The set reader: a small RFC 4180 parser that keeps where each field starts,
// so that a fault is named by line and column.
#include "cli/SpreadSet.h"

#include "cli/Commands.h"
#include "symfile/Result.h"

namespace qvx {
namespace {

struct Field {
  std::string text;
  int line = 1;
  int column = 1;  // in characters, from 1
};

std::string Where(const std::string& file, int line, int column) {
  return Quoted(file) + " line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits the text into records of fields. Gives the error text when a quote is not closed
// or a closing quote is followed by anything but a comma or a line end.
std::string SplitRecords(const std::string& file, std::string_view text, std::vector<std::vector<Field>>& records) {
  int line = 1, column = 1;
  std::size_t i = 0;
  const auto advance = [&]() {
    const auto b = static_cast<unsigned char>(text[i]);
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((b & 0xC0) != 0x80) {
      ++column;
    }
    ++i;
  };
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // a byte-order mark some editors write
  std::vector<Field> record;
  while (i < text.size()) {
    Field field{{}, line, column};
    if (text[i] == '"') {
      advance();
      for (;;) {
        if (i >= text.size()) {
          return Where(file, field.line, field.column) + ": the quote opened here is not closed";
        }
        if (text[i] == '"') {
          advance();
          if (i < text.size() && text[i] == '"') {
            field.text += '"';
            advance();
            continue;
          }
          break;
        }
        field.text += text[i];
        advance();
      }
      if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
        return Where(file, line, column) + ": text after a closing quote";
      }
    } else {
      while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
        field.text += text[i];
        advance();
      }
    }
    record.push_back(std::move(field));
    if (i < text.size() && text[i] == ',') {
      advance();
      if (i < text.size()) continue;
      record.push_back({{}, line, column});  // the empty last field after a comma that ends the text
    }
    if (i < text.size() && text[i] == '\r') advance();
    if (i < text.size() && text[i] == '\n') advance();
    // A line with nothing on it is no record.
    if (!(record.size() == 1 && record[0].text.empty())) records.push_back(std::move(record));
    record.clear();
  }
  return {};
}

}  // namespace

std::optional<Spread> ParseSpread(std::string_view text) {
  Spread spread;
  if (text.size() > 2 && text.substr(text.size() - 2) == "pt") {
    spread.points = true;
    text.remove_suffix(2);
  }
  const std::optional<double> value = ParsePips(text);
  if (!value) return std::nullopt;
  spread.value = *value;
  return spread;
}

SpreadSet ParseSpreadSet(const std::string& file, std::string_view text, bool allowNegative) {
  SpreadSet set;
  std::vector<std::vector<Field>> records;
  set.error = SplitRecords(file, text, records);
  if (!set.error.empty()) return set;
  if (records.empty()) {
    set.error = Where(file, 1, 1) + ": no header line";
    return set;
  }
  const std::vector<Field>& header = records.front();
  std::optional<std::size_t> nameColumn, spreadColumn, pointsColumn;
  for (std::size_t c = 0; c < header.size(); ++c) {
    const std::string name = Lower(Trimmed(header[c].text));
    if (name == "name" && !nameColumn) nameColumn = c;
    if (name == "spread" && !spreadColumn) spreadColumn = c;
    if (name == "points" && !pointsColumn) pointsColumn = c;
  }
  const int headerLine = header.front().line;
  if (!nameColumn) {
    set.error = Where(file, headerLine, 1) + ": the header has no name column";
    return set;
  }
  if (!spreadColumn && !pointsColumn) {
    set.error = Where(file, headerLine, 1) + ": the header has no spread or points column";
    return set;
  }
  const bool points = !spreadColumn;
  const std::size_t valueColumn = points ? *pointsColumn : *spreadColumn;
  const char* unit = points ? "points" : "pips";
  for (std::size_t r = 1; r < records.size(); ++r) {
    const std::vector<Field>& record = records[r];
    const std::size_t needed = std::max(*nameColumn, valueColumn) + 1;
    if (record.size() < needed) {
      const Field& last = record.back();
      set.error = Where(file, last.line, last.column) + ": the line has " + std::to_string(record.size()) +
                  " fields, the header " + std::to_string(header.size());
      return set;
    }
    const Field& value = record[valueColumn];
    const std::optional<double> number = ParsePips(Trimmed(value.text));
    if (!number) {
      set.error = Where(file, value.line, value.column) + ": " + Quoted(value.text) + " is not a number of " + unit;
      set.badNumber = true;
      return set;
    }
    if (*number < 0 && !allowNegative) {
      set.error = Where(file, value.line, value.column) + ": " + Quoted(value.text) +
                  " is a negative spread (--allow-negative takes it)";
      set.badNumber = true;
      return set;
    }
    set.lines.push_back({record[*nameColumn].text, {*number, points}, record[*nameColumn].line});
  }
  return set;
}

}  // namespace qvx
