// `qvx list`: a symbol file's entries as an aligned table, CSV or JSON, in
// output blocks, numbers in their shortest round-trip form with "." as the
// point, the fixed spread empty (JSON: null) where the record has none.
#include "cli/Commands.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "cli/CommandSupport.h"
#include "cli/TextTable.h"
#include "symfile/Charset.h"
#include "symfile/SymbolTable.h"

namespace qvx {
namespace {

// Output text gathered in one block of about this size before it goes to the stream.
constexpr std::size_t kListBlock = std::size_t{60} << 10;

constexpr std::array<std::string_view, 8> kColumns = {"index", "name",   "digits", "bid",
                                                      "ask",   "spread", "points", "fixed"};

// One entry's cells, each number formatted once into a buffer of its own.
class ListRow {
 public:
  ListRow(const SymbolEntry& e, std::size_t index) : name_(NameToUtf8(e.name)) {
    Put(0, index);
    cells_[1] = name_;
    Put(2, e.digits);
    Put(3, e.bid);
    Put(4, e.ask);
    Put(5, e.spread);
    Put(6, SpreadInPoints(e.digits, e.bid, e.ask));
    if (e.fixedSpread != 0) Put(7, e.fixedSpread);
  }
  ListRow(const ListRow&) = delete;  // its cells point into its own buffers
  ListRow& operator=(const ListRow&) = delete;

  // The name as UTF-8 with nothing replaced (for CSV and JSON).
  const std::string& Name() const { return name_; }
  std::string_view Cell(std::size_t c) const { return cells_[c]; }
  // A number cell as a JSON value: null where it is empty or JSON has no
  // number for it (an infinity, NaN).
  std::string_view JsonCell(std::size_t c) const { return cells_[c].empty() || !finite_[c] ? "null" : cells_[c]; }
  // The cells for the aligned table: control characters in the name shown as pictures.
  std::span<const std::string_view> TableCells() {
    if (HasControls(name_)) {
      shownName_ = ShowControls(name_);
      cells_[1] = shownName_;
    }
    return cells_;
  }

 private:
  template <class T>
  void Put(std::size_t c, T value) {
    char* at = numbers_[c].data();
    const auto [end, ec] = std::to_chars(at, at + numbers_[c].size(), value);
    cells_[c] = {at, ec == std::errc{} ? static_cast<std::size_t>(end - at) : 0};
    if constexpr (std::is_floating_point_v<T>) finite_[c] = std::isfinite(value);
  }

  std::array<std::array<char, 32>, kColumns.size()> numbers_;
  std::array<bool, kColumns.size()> finite_{true, true, true, true, true, true, true, true};
  std::string name_;
  std::string shownName_;
  std::array<std::string_view, kColumns.size()> cells_{};
};

// Hands the block to the stream once it is full (always when `last`).
void Flush(std::string& block, std::ostream& out, bool last) {
  if (last || block.size() >= kListBlock) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    block.clear();
  }
}

const SymbolEntry& Entry(const SymbolTable& table, std::size_t i) { return table.entries[i]; }

// The widths need every row first: the measuring pass formats each row once
// and keeps its cells' text one after another, and printing pads that text.
// Formatting every number a second time instead took the table at 1,000,000
// rows from 0.41 to 0.59 of the printf lister's time (tools/bench-qvx).
void PrintTable(const SymbolTable& table, std::string& block, std::ostream& out) {
  TextTable text({Align::kRight, Align::kLeft, Align::kRight, Align::kRight, Align::kRight, Align::kRight,
                  Align::kRight, Align::kRight});
  text.Measure(kColumns);
  std::string kept;
  std::vector<std::uint8_t> sizes;  // kColumns.size() a row; a cell is at most 33 bytes
  kept.reserve(ListedCount(table) * 48);
  sizes.reserve(ListedCount(table) * kColumns.size());
  for (std::size_t i = 0; i < ListedCount(table); ++i) {
    ListRow row(Entry(table, i), i);
    const std::span<const std::string_view> cells = row.TableCells();
    text.Measure(cells);
    for (const std::string_view cell : cells) {
      kept.append(cell);
      sizes.push_back(static_cast<std::uint8_t>(cell.size()));
    }
  }
  text.AppendRow(block, kColumns);
  std::array<std::string_view, kColumns.size()> cells;
  std::size_t at = 0;
  for (std::size_t i = 0; i < ListedCount(table); ++i) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      cells[c] = std::string_view(kept).substr(at, sizes[i * cells.size() + c]);
      at += cells[c].size();
    }
    text.AppendRow(block, cells);
    Flush(block, out, false);
  }
}

void PrintCsv(const SymbolTable& table, std::string& block, std::ostream& out) {
  block.append("index,name,digits,bid,ask,spread,points,fixed\n");
  for (std::size_t i = 0; i < ListedCount(table); ++i) {
    const ListRow row(Entry(table, i), i);
    block.append(row.Cell(0)).append(",").append(CsvField(row.Name()));
    for (std::size_t c = 2; c < kColumns.size(); ++c) block.append(",").append(row.Cell(c));
    block += '\n';
    Flush(block, out, false);
  }
}

// One array, one object a line, formatted directly: no row is built as a document.
void PrintJson(const SymbolTable& table, std::string& block, std::ostream& out) {
  block += '[';
  for (std::size_t i = 0; i < ListedCount(table); ++i) {
    const ListRow row(Entry(table, i), i);
    block.append(i == 0 ? "\n{" : ",\n{");
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
      block.append(c == 0 ? "\"" : ",\"").append(kColumns[c]).append("\":");
      if (c == 1) {
        AppendJsonString(block, row.Name());
      } else {
        block.append(row.JsonCell(c));
      }
    }
    block += '}';
    Flush(block, out, false);
  }
  block.append(ListedCount(table) == 0 ? "]\n" : "\n]\n");
}

}  // namespace

int ListCommand(const ListRequest& request, std::ostream& out, std::ostream& err, FileSystem& files) {
  // Listed all the same: only set refuses such a file.
  if (const std::optional<std::string> notSymbols = NotASymbolFile(request.file, files)) Say(err, *notSymbols);
  const std::optional<SymbolTable> table = LoadTable(request.file, err, files);
  if (!table) return kExitFailed;
  std::string block;
  block.reserve(kListBlock + 1024);
  switch (request.form) {
    case OutputForm::kTable:
      PrintTable(*table, block, out);
      break;
    case OutputForm::kCsv:
      PrintCsv(*table, block, out);
      break;
    case OutputForm::kJson:
      PrintJson(*table, block, out);
      break;
  }
  Flush(block, out, true);
  return kExitOk;
}

}  // namespace qvx
