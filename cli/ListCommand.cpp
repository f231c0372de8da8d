// `qvx list`: a symbol file's entries as an aligned table, CSV or JSON, in
// output blocks, numbers in their shortest round-trip form with "." as the point.
#include "cli/Commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

#include "cli/CommandSupport.h"
#include "cli/TextTable.h"
#include "symfile/Charset.h"
#include "symfile/NumberText.h"
#include "symfile/SymbolTable.h"

namespace qvx {
namespace {

// Output text gathered in one block of about this size before it goes to the stream.
constexpr std::size_t kListBlock = std::size_t{60} << 10;

// The shortest round-trip text of x, as NumberToText gives it, into `at`
// (room for 32 characters) without building a string; gives its length.
std::size_t NumberInto(char* at, double x) {
  const auto [end, ec] = std::to_chars(at, at + 32, x);
  return ec == std::errc{} ? static_cast<std::size_t>(end - at) : 0;
}

// The table's cells of one record, each formatted once into a fixed buffer.
struct ListCells {
  std::array<std::array<char, 32>, 6> number{};  // index, digits, bid, ask, spread, points
  std::array<std::size_t, 6> length{};
  std::string name;

  ListCells(const SymbolEntry& e, std::int32_t i) : name(NameToUtf8(e.name)) {
    length[0] = static_cast<std::size_t>(std::to_chars(number[0].data(), number[0].data() + 32, i).ptr - number[0].data());
    length[1] = static_cast<std::size_t>(std::to_chars(number[1].data(), number[1].data() + 32, e.digits).ptr - number[1].data());
    length[2] = NumberInto(number[2].data(), e.bid);
    length[3] = NumberInto(number[3].data(), e.ask);
    length[4] = NumberInto(number[4].data(), e.spread);
    length[5] = NumberInto(number[5].data(), SpreadInPoints(e.digits, e.bid, e.ask));
  }
  std::string_view Number(std::size_t k) const { return {number[k].data(), length[k]}; }
};

// The cells the measuring pass keeps for printing, at most this many bytes:
// a million rows' worth, so that up to there every cell is formatted once and
// a larger file costs a bounded amount beyond its table.
constexpr std::size_t kKeptCells = 64u << 20;

// The list in the aligned table's form. The widths need every row first: the
// measuring pass formats each row's cells once and keeps their text, and
// printing pads that text into the output block. Past kKeptCells the rows are
// formatted again while printing rather than held.
void PrintListTable(const SymbolTable& table, std::ostream& out) {
  static constexpr std::array<std::string_view, 7> kHeader = {"index", "name", "digits", "bid", "ask", "spread",
                                                               "points"};
  std::array<std::size_t, 7> width{};
  for (std::size_t c = 0; c < kHeader.size(); ++c) width[c] = kHeader[c].size();
  std::string kept;                     // the kept rows' cells, one after another
  std::vector<std::uint8_t> keptSizes;  // seven byte counts per kept row
  std::int32_t keptRows = 0;
  const auto shown = [](const std::string& name) {
    const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    return plain ? name : ShowControls(name);
  };
  for (std::int32_t i = 0; i < table.count; ++i) {
    const ListCells cells(table.entries[static_cast<std::size_t>(i)], i);
    width[1] = std::max(width[1], CharacterCount(cells.name));  // a control picture is one character too
    for (std::size_t k = 0; k < 6; ++k) {
      const std::size_t c = k == 0 ? 0 : k + 1;
      width[c] = std::max(width[c], cells.length[k]);
    }
    if (keptRows == i && kept.size() < kKeptCells) {
      if (kept.empty()) {
        kept.reserve(std::min<std::size_t>(kKeptCells + 256, static_cast<std::size_t>(table.count) * 48));
        keptSizes.reserve(static_cast<std::size_t>(table.count) * 7);
      }
      const std::string name = shown(cells.name);
      for (std::size_t c = 0; c < 7; ++c) {
        const std::string_view text = c == 1 ? std::string_view(name) : cells.Number(c == 0 ? 0 : c - 1);
        kept.append(text);
        keptSizes.push_back(static_cast<std::uint8_t>(text.size()));
      }
      ++keptRows;
    }
  }
  std::string block;
  block.reserve(kListBlock + 1024);
  const auto cell = [&](std::size_t c, std::string_view text) {
    const std::size_t count = c == 1 ? CharacterCount(text) : text.size();
    const std::size_t pad = width[c] > count ? width[c] - count : 0;
    if (c > 0) block.append("  ");
    if (c != 1) block.append(pad, ' ');
    block.append(text);
    if (c == 1) block.append(pad, ' ');
  };
  for (std::size_t c = 0; c < kHeader.size(); ++c) cell(c, kHeader[c]);
  block += '\n';
  std::size_t at = 0;
  for (std::int32_t i = 0; i < table.count; ++i) {
    if (i < keptRows) {
      for (std::size_t c = 0; c < 7; ++c) {
        const std::size_t size = keptSizes[static_cast<std::size_t>(i) * 7 + c];
        cell(c, std::string_view(kept).substr(at, size));
        at += size;
      }
    } else {
      const ListCells cells(table.entries[static_cast<std::size_t>(i)], i);
      for (std::size_t c = 0; c < 7; ++c) cell(c, c == 1 ? shown(cells.name) : cells.Number(c == 0 ? 0 : c - 1));
    }
    block += '\n';
    if (block.size() >= kListBlock) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

void PrintList(const SymbolTable& table, OutputForm form, std::ostream& out) {
  const auto entry = [&](std::int32_t i) -> const SymbolEntry& { return table.entries[static_cast<std::size_t>(i)]; };
  if (form == OutputForm::kTable) {
    PrintListTable(table, out);
  } else if (form == OutputForm::kCsv) {
      std::string block = "index,name,digits,bid,ask,spread,points\n";
    block.reserve(kListBlock + 1024);
    for (std::int32_t i = 0; i < table.count; ++i) {
      const ListCells cells(entry(i), i);
      block.append(cells.Number(0)).append(",").append(CsvField(cells.name));
      for (std::size_t k = 1; k < 6; ++k) block.append(",").append(cells.Number(k));
      block += '\n';
      if (block.size() >= kListBlock) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        block.clear();
      }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  } else {
    // One object at a time, so that a large file is never held as one document.
    out << '[';
    for (std::int32_t i = 0; i < table.count; ++i) {
      const SymbolEntry& e = entry(i);
      const nlohmann::ordered_json row = {{"index", i},       {"name", NameToUtf8(e.name)}, {"digits", e.digits},
                                          {"bid", e.bid},     {"ask", e.ask},               {"spread", e.spread},
                                          {"points", SpreadInPoints(e.digits, e.bid, e.ask)}};
      out << (i == 0 ? "\n" : ",\n") << row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    out << "\n]\n";
  }
}

}  // namespace

int ListCommand(const ListRequest& request, std::ostream& out, std::ostream& err, FileSystem& files) {
  // Listed all the same: only set refuses such a file.
  if (const std::optional<std::string> notSymbols = NotASymbolFile(request.file, files)) Say(err, *notSymbols);
  const std::optional<SymbolTable> table = LoadTable(request.file, err, files);
  if (!table) return kExitFailed;
  PrintList(*table, request.form, out);
  return kExitOk;
}

}  // namespace qvx
