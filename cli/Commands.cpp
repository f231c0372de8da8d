// `qvx list` and `qvx set`. Names are shown and matched as UTF-8, numbers are
// printed in their shortest round-trip form with "." as the point. Nothing is
// written before the whole command line and every named symbol are checked.
#include "cli/Commands.h"

#include <charconv>
#include <cmath>
#include <map>

#include "cli/TextTable.h"
#include "symfile/Charset.h"
#include "symfile/NumberText.h"
#include "symfile/SymbolTable.h"

namespace qvx {
namespace {

struct Assignment {
  std::string name;
  double pips = 0;
};

// Loads the file; prints why not and gives nothing when it cannot be read or holds no record.
std::optional<SymbolTable> LoadTable(const std::string& file, std::ostream& err, FileSystem& fs) {
  SymbolTable table;
  table.symbolFilePath = file;
  if (Status loaded = LoadSymbolFile(table, fs); !loaded) {
    err << "qvx: " << loaded.reason() << '\n';
    return std::nullopt;
  }
  if (table.count == 0) {
    err << "qvx: " << Quoted(file) << " holds no symbol record\n";
    return std::nullopt;
  }
  return table;
}

// The rows as `list` shows them; `ask` gives each entry's ask column. Two
// passes over the entries, so that no row is held: a file of millions of
// records costs no more memory than its table.
template <class AskOf>
void PrintTable(const SymbolTable& table, std::ostream& out, AskOf askOf) {
  TextTable text({Align::kRight, Align::kLeft, Align::kRight, Align::kRight, Align::kRight, Align::kRight});
  const std::vector<std::string> header = {"index", "name", "digits", "bid", "ask", "spread"};
  const auto cellsOf = [&](std::int32_t i) {
    const SymbolEntry& e = table.entries[static_cast<std::size_t>(i)];
    return std::vector<std::string>{std::to_string(i),   ShowControls(NameToUtf8(e.name)), std::to_string(e.digits),
                                    NumberToText(e.bid), NumberToText(askOf(e)),           NumberToText(e.spread)};
  };
  text.Measure(header);
  for (std::int32_t i = 0; i < table.count; ++i) text.Measure(cellsOf(i));
  text.PrintRow(out, header);
  for (std::int32_t i = 0; i < table.count; ++i) text.PrintRow(out, cellsOf(i));
}

void PrintCsv(const SymbolTable& table, std::ostream& out) {
  out << "index,name,digits,bid,ask,spread\n";
  for (std::int32_t i = 0; i < table.count; ++i) {
    const SymbolEntry& e = table.entries[static_cast<std::size_t>(i)];
    out << i << ',' << CsvField(NameToUtf8(e.name)) << ',' << e.digits << ',' << NumberToText(e.bid) << ','
        << NumberToText(e.ask) << ',' << NumberToText(e.spread) << '\n';
  }
}

std::string SaveFailure(const SaveOutcome& outcome, std::int32_t count) {
  switch (outcome.status) {
    case SaveStatus::kWriteFailed: {
      const std::string k = std::to_string(outcome.failedRecord);
      const std::string done = outcome.failedRecord > 0 ? "records 0 to " + std::to_string(outcome.failedRecord - 1) +
                                                              " hold their new asks, "
                                                        : "";
      return outcome.reason + "; " + done + "records " + k + " to " + std::to_string(count - 1) +
             " keep their old asks (record " + k + " may be partly written)";
    }
    case SaveStatus::kFlushFailed:
      return outcome.reason + "; every ask was written but the storage did not confirm it";
    case SaveStatus::kChanged:
      return outcome.reason + "; nothing written, list the file again";
    case SaveStatus::kBusy:
    case SaveStatus::kReplaced:
      return outcome.reason;
    default:
      return outcome.reason + "; nothing written";
  }
}

}  // namespace

std::optional<double> ParsePips(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars alone would also take "inf", "nan" and a second sign.
  if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (ec != std::errc{} || stop != end || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

int ListCommand(const ListRequest& request, std::ostream& out, std::ostream& err, FileSystem& fs) {
  const std::optional<SymbolTable> table = LoadTable(request.file, err, fs);
  if (!table) return kExitFailed;
  if (request.csv) {
    PrintCsv(*table, out);
  } else {
    PrintTable(*table, out, [](const SymbolEntry& e) { return e.ask; });
  }
  return kExitOk;
}

int SetCommand(const SetRequest& request, std::ostream& out, std::ostream& err, FileSystem& fs) {
  // The command line first: a usage error never opens the file.
  std::optional<double> all;
  if (request.all) {
    all = ParsePips(*request.all);
    if (!all) {
      err << "qvx: --all " << Quoted(*request.all) << ": not a number of pips\n";
      return kExitUsage;
    }
  }
  std::vector<Assignment> assignments;
  for (const std::string& text : request.assignments) {
    // A name may hold "=", a number never does: the last one separates them.
    const auto eq = text.rfind('=');
    if (eq == std::string::npos) {
      err << "qvx: " << Quoted(text) << " is not NAME=PIPS\n";
      return kExitUsage;
    }
    const std::optional<double> pips = ParsePips(std::string_view(text).substr(eq + 1));
    if (!pips) {
      err << "qvx: " << Quoted(text) << ": " << Quoted(text.substr(eq + 1)) << " is not a number of pips\n";
      return kExitUsage;
    }
    assignments.push_back({text.substr(0, eq), *pips});
  }

  std::optional<SymbolTable> table = LoadTable(request.file, err, fs);
  if (!table) return kExitFailed;

  // Every name must be known before any spread changes.
  std::multimap<std::string, std::size_t> byName;
  for (std::int32_t i = 0; !assignments.empty() && i < table->count; ++i) {
    byName.emplace(NameToUtf8(table->entries[static_cast<std::size_t>(i)].name), static_cast<std::size_t>(i));
  }
  std::string unknown;
  for (const Assignment& a : assignments) {
    if (byName.count(a.name) == 0) unknown += (unknown.empty() ? "" : ", ") + Quoted(a.name);
  }
  if (!unknown.empty()) {
    err << "qvx: no symbol named " << unknown << " in " << Quoted(request.file) << "; nothing written\n";
    return kExitFailed;
  }

  if (all) {
    for (std::int32_t i = 0; i < table->count; ++i) table->entries[static_cast<std::size_t>(i)].spread = *all;
  }
  for (const Assignment& a : assignments) {
    const auto [first, last] = byName.equal_range(a.name);
    for (auto it = first; it != last; ++it) table->entries[it->second].spread = a.pips;
  }

  if (request.dryRun) {
    PrintTable(*table, out, [](const SymbolEntry& e) { return AskFromSpread(e); });
    return kExitOk;
  }
  const SaveOutcome outcome = SaveSymbolFile(*table, fs);
  if (!outcome.ok()) {
    err << "qvx: " << SaveFailure(outcome, table->count) << '\n';
    return kExitFailed;
  }
  out << "wrote " << table->count << " asks to " << request.file << '\n';
  return kExitOk;
}

}  // namespace qvx
