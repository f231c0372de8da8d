// `qvx list`, `qvx set` and `qvx find`. Names are shown and matched as UTF-8,
// numbers are printed in their shortest round-trip form with "." as the
// point. Nothing is written before the whole command line, every set and every
// named symbol are checked, and then only the records whose spread was set.
#include "cli/Commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "cli/SpreadSet.h"
#include "cli/TextTable.h"
#include "symfile/Charset.h"
#include "symfile/NumberText.h"
#include "symfile/SymbolTable.h"

namespace qvx {
namespace {

// One instruction of a set command, in the order they apply: the last word for a symbol wins.
struct Instruction {
  bool everySymbol = false;  // --all
  std::string name;          // a name or a glob, as list shows it
  Spread spread;
  std::string source;        // where it came from, for messages: empty for the command line
  bool mayMiss = false;      // a set's name under --ignore-missing
};

// 10 to the power of the digits: one point in price units is 1 / this.
double PointFactor(int digits) { return std::pow(10.0, digits); }

// The spread in points: R(R(p * ask) - R(p * bid)) with p = 10^digits, as the pips are figured.
double PointsOf(int digits, double bid, double ask) {
  const double p = PointFactor(digits);
  return RoundToTenth(RoundToTenth(p * ask) - RoundToTenth(p * bid));
}

double PipsOf(const Spread& spread, int digits) {
  return spread.points ? spread.value * PipFactor(digits) / PointFactor(digits) : spread.value;
}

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

// Rows printed in two passes over their indices, so that no row is held: a
// file of millions of records costs no more memory than its table.
template <class CellsOf>
void PrintTwoPass(const std::vector<std::string>& header, std::vector<Align> columns,
                  const std::vector<std::int32_t>& rows, std::ostream& out, CellsOf cellsOf) {
  TextTable text(std::move(columns));
  text.Measure(header);
  for (const std::int32_t i : rows) text.Measure(cellsOf(i));
  text.PrintRow(out, header);
  for (const std::int32_t i : rows) text.PrintRow(out, cellsOf(i));
}

std::vector<std::int32_t> EveryRecord(std::int32_t count) {
  std::vector<std::int32_t> rows(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) rows[static_cast<std::size_t>(i)] = i;
  return rows;
}

void PrintList(const SymbolTable& table, OutputForm form, std::ostream& out) {
  const auto entry = [&](std::int32_t i) -> const SymbolEntry& { return table.entries[static_cast<std::size_t>(i)]; };
  if (form == OutputForm::kTable) {
    PrintTwoPass({"index", "name", "digits", "bid", "ask", "spread", "points"},
                 {Align::kRight, Align::kLeft, Align::kRight, Align::kRight, Align::kRight, Align::kRight,
                  Align::kRight},
                 EveryRecord(table.count), out, [&](std::int32_t i) {
                   const SymbolEntry& e = entry(i);
                   return std::vector<std::string>{std::to_string(i),
                                                   ShowControls(NameToUtf8(e.name)),
                                                   std::to_string(e.digits),
                                                   NumberToText(e.bid),
                                                   NumberToText(e.ask),
                                                   NumberToText(e.spread),
                                                   NumberToText(PointsOf(e.digits, e.bid, e.ask))};
                 });
  } else if (form == OutputForm::kCsv) {
    out << "index,name,digits,bid,ask,spread,points\n";
    for (std::int32_t i = 0; i < table.count; ++i) {
      const SymbolEntry& e = entry(i);
      out << i << ',' << CsvField(NameToUtf8(e.name)) << ',' << e.digits << ',' << NumberToText(e.bid) << ','
          << NumberToText(e.ask) << ',' << NumberToText(e.spread) << ','
          << NumberToText(PointsOf(e.digits, e.bid, e.ask)) << '\n';
    }
  } else {
    // One object at a time, so that a large file is never held as one document.
    out << '[';
    for (std::int32_t i = 0; i < table.count; ++i) {
      const SymbolEntry& e = entry(i);
      const nlohmann::ordered_json row = {{"index", i},       {"name", NameToUtf8(e.name)}, {"digits", e.digits},
                                          {"bid", e.bid},     {"ask", e.ask},               {"spread", e.spread},
                                          {"points", PointsOf(e.digits, e.bid, e.ask)}};
      out << (i == 0 ? "\n" : ",\n") << row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    out << "\n]\n";
  }
}

std::string SaveFailure(const SaveOutcome& outcome, const std::vector<std::int32_t>& records) {
  switch (outcome.status) {
    case SaveStatus::kWriteFailed: {
      const auto at = std::find(records.begin(), records.end(), outcome.failedRecord);
      const auto done = static_cast<std::size_t>(at - records.begin());
      const std::string k = std::to_string(outcome.failedRecord);
      return outcome.reason + "; " + std::to_string(done) + " of the " + std::to_string(records.size()) +
             " records to write hold their new asks, record " + k +
             " and those after it keep their old asks (record " + k + " may be partly written)";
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

// The set files' text, read whole; gives the one-line reason when one cannot be read.
std::optional<std::string> ReadText(const std::string& file, std::string& reason) {
  std::ifstream in(PathFromUtf8Text(file), std::ios::binary);
  if (!in) {
    reason = "cannot open the set " + Quoted(file);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    reason = "cannot read the set " + Quoted(file);
    return std::nullopt;
  }
  return text.str();
}

// Copies FILE to FILE.bak; an existing backup stays unless `force`. The copy
// itself refuses to replace a file, so a backup made meanwhile is never lost
// (and mingw's copy over an existing file fails anyway).
bool Backup(const std::string& file, bool force, std::ostream& err) {
  namespace fs = std::filesystem;
  const std::string backup = file + ".bak";
  const fs::path target = PathFromUtf8Text(backup);
  std::error_code ec;
  if (force) fs::remove(target, ec);
  if (!fs::copy_file(PathFromUtf8Text(file), target, fs::copy_options::none, ec) || ec) {
    if (fs::exists(target)) {
      err << "qvx: " << Quoted(backup) << " already exists (--force replaces it); nothing written\n";
    } else {
      err << "qvx: cannot copy " << Quoted(file) << " to " << Quoted(backup) << ": " << ec.message()
          << "; nothing written\n";
    }
    return false;
  }
  return true;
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

bool GlobMatches(std::string_view pattern, std::string_view name) {
  // The length of the UTF-8 character at `at`.
  const auto step = [](std::string_view text, std::size_t at) {
    std::size_t n = 1;
    while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
    return n;
  };
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += step(name, n);
    } else if (p < pattern.size() && step(pattern, p) == step(name, n) &&
               pattern.substr(p, step(pattern, p)) == name.substr(n, step(name, n))) {
      const std::size_t length = step(name, n);
      p += length;
      n += length;
    } else if (starP != std::string_view::npos) {
      // Let the last star take one more character and try again from there.
      starN += step(name, starN);
      n = starN;
      p = starP;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

int ListCommand(const ListRequest& request, std::ostream& out, std::ostream& err, FileSystem& fs) {
  const std::optional<SymbolTable> table = LoadTable(request.file, err, fs);
  if (!table) return kExitFailed;
  PrintList(*table, request.form, out);
  return kExitOk;
}

int SetCommand(const SetRequest& request, std::ostream& out, std::ostream& err, FileSystem& fs) {
  // The command line first: a usage error never opens the file.
  if (!request.all && request.sets.empty() && request.assignments.empty()) {
    err << "qvx: nothing to set: give --all PIPS, --from SET.csv or NAME=PIPS\n";
    return kExitUsage;
  }
  const auto refuse = [&](const std::string& what, double value) {
    if (value < 0 && !request.allowNegative) {
      err << "qvx: " << what << " is a negative spread (--allow-negative takes it)\n";
      return true;
    }
    return false;
  };
  std::vector<Instruction> instructions;
  if (request.all) {
    const std::optional<Spread> all = ParseSpread(*request.all);
    if (!all) {
      err << "qvx: --all " << Quoted(*request.all) << ": not a number of pips or points\n";
      return kExitUsage;
    }
    if (refuse("--all " + Quoted(*request.all), all->value)) return kExitUsage;
    instructions.push_back({true, {}, *all, {}, false});
  }
  std::vector<Instruction> named;
  for (const std::string& text : request.assignments) {
    // A name may hold "=", a number never does: the last one separates them.
    const auto eq = text.rfind('=');
    if (eq == std::string::npos) {
      err << "qvx: " << Quoted(text) << " is not NAME=PIPS\n";
      return kExitUsage;
    }
    const std::optional<Spread> spread = ParseSpread(std::string_view(text).substr(eq + 1));
    if (!spread) {
      err << "qvx: " << Quoted(text) << ": " << Quoted(text.substr(eq + 1)) << " is not a number of pips or points\n";
      return kExitUsage;
    }
    if (refuse(Quoted(text), spread->value)) return kExitUsage;
    named.push_back({false, text.substr(0, eq), *spread, {}, false});
  }
  for (const std::string& file : request.sets) {
    std::string reason;
    const std::optional<std::string> text = ReadText(file, reason);
    if (!text) {
      err << "qvx: " << reason << "; nothing written\n";
      return kExitFailed;
    }
    const SpreadSet set = ParseSpreadSet(file, *text, request.allowNegative);
    if (!set.error.empty()) {
      err << "qvx: " << set.error << "; nothing written\n";
      return set.badNumber ? kExitUsage : kExitFailed;
    }
    for (const SetLine& line : set.lines) {
      instructions.push_back(
          {false, line.name, line.spread, Quoted(file) + " line " + std::to_string(line.line), request.ignoreMissing});
    }
  }
  instructions.insert(instructions.end(), named.begin(), named.end());

  std::optional<SymbolTable> table = LoadTable(request.file, err, fs);
  if (!table) return kExitFailed;

  // Which records each instruction reaches; every name must reach one before any spread changes.
  // The names are indexed only when some instruction names one: --all alone costs no index.
  std::unordered_map<std::string, std::vector<std::int32_t>> byName;
  const bool anyName = std::any_of(instructions.begin(), instructions.end(),
                                   [](const Instruction& instruction) { return !instruction.everySymbol; });
  for (std::int32_t i = 0; anyName && i < table->count; ++i) {
    byName[NameToUtf8(table->entries[static_cast<std::size_t>(i)].name)].push_back(i);
  }
  // Per record, the instruction that has the last word on it, or -1.
  std::vector<std::int32_t> lastWord(static_cast<std::size_t>(table->count), -1);
  std::string unknown;
  for (std::size_t k = 0; k < instructions.size(); ++k) {
    const Instruction& instruction = instructions[k];
    bool reached = false;
    const auto apply = [&](std::int32_t i) {
      lastWord[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(k);
      reached = true;
    };
    if (instruction.everySymbol) {
      for (std::int32_t i = 0; i < table->count; ++i) apply(i);
    } else if (instruction.name.find_first_of("*?") != std::string::npos) {
      for (const auto& [name, records] : byName) {
        if (GlobMatches(instruction.name, name)) {
          for (const std::int32_t i : records) apply(i);
        }
      }
    } else if (const auto it = byName.find(instruction.name); it != byName.end()) {
      for (const std::int32_t i : it->second) apply(i);
    }
    if (!reached && !instruction.mayMiss) {
      unknown += (unknown.empty() ? "" : ", ") + Quoted(instruction.name);
      if (!instruction.source.empty()) unknown += " (" + instruction.source + ")";
    }
  }
  if (!unknown.empty()) {
    err << "qvx: no symbol named " << unknown << " in " << Quoted(request.file) << "; nothing written\n";
    return kExitFailed;
  }

  // Only the spread changes: each entry's ask stays the one read, for the dry run's old ask.
  std::vector<std::int32_t> records;
  for (std::int32_t i = 0; i < table->count; ++i) {
    const std::int32_t word = lastWord[static_cast<std::size_t>(i)];
    if (word < 0) continue;
    const Spread* spread = &instructions[static_cast<std::size_t>(word)].spread;
    SymbolEntry& e = table->entries[static_cast<std::size_t>(i)];
    const double pips = PipsOf(*spread, e.digits);
    SymbolEntry probe = e;
    probe.spread = pips;
    if (!std::isfinite(pips) || !std::isfinite(AskFromSpread(probe))) {
      err << "qvx: " << NumberToText(spread->value) << (spread->points ? " points" : " pips")
          << " gives no finite ask for record " << i << "; nothing written\n";
      return kExitUsage;
    }
    e.spread = pips;
    records.push_back(i);
  }

  if (request.dryRun) {
    PrintTwoPass({"index", "name", "digits", "bid", "old_ask", "new_ask", "spread", "points"},
                 {Align::kRight, Align::kLeft, Align::kRight, Align::kRight, Align::kRight, Align::kRight,
                  Align::kRight, Align::kRight},
                 records, out, [&](std::int32_t i) {
                   const SymbolEntry& e = table->entries[static_cast<std::size_t>(i)];
                   const double ask = AskFromSpread(e);
                   return std::vector<std::string>{std::to_string(i),
                                                   ShowControls(NameToUtf8(e.name)),
                                                   std::to_string(e.digits),
                                                   NumberToText(e.bid),
                                                   NumberToText(e.ask),
                                                   NumberToText(ask),
                                                   NumberToText(e.spread),
                                                   NumberToText(PointsOf(e.digits, e.bid, ask))};
                 });
    return kExitOk;
  }
  if (records.empty()) {
    out << "wrote 0 asks to " << request.file << '\n';
    return kExitOk;
  }
  if (request.backup && !Backup(request.file, request.force, err)) return kExitFailed;
  const SaveOutcome outcome = SaveSymbolFile(*table, records, fs);
  if (!outcome.ok()) {
    err << "qvx: " << SaveFailure(outcome, records) << '\n';
    return kExitFailed;
  }
  out << "wrote " << records.size() << " asks to " << request.file << '\n';
  return kExitOk;
}

int FindCommand(const FindRequest& request, std::ostream& out, std::ostream& err, const SearchEnvironment& env) {
  std::vector<SearchRoot> roots;
  for (const std::string& folder : request.folders) {
    std::error_code ec;
    if (!std::filesystem::is_directory(PathFromUtf8Text(folder), ec)) {
      err << "qvx: " << Quoted(folder) << " is not a folder\n";
      return kExitFailed;
    }
    const std::vector<SearchRoot> below = FolderRoots(PathFromUtf8Text(folder));
    roots.insert(roots.end(), below.begin(), below.end());
  }
  if (request.folders.empty()) roots = DefaultRoots(env);
  const SearchResult result = FindSymbolFiles(roots);
  if (request.verbose) {
    for (const SkippedFolder& skipped : result.skipped) {
      err << "qvx: skipped " << Quoted(PathToUtf8Text(skipped.folder)) << ": " << skipped.reason << '\n';
    }
  }
  const auto cells = [&](const FoundSymbolFile& f) {
    return std::vector<std::string>{f.terminal, f.server, std::to_string(f.records), UtcTimeText(f.modified),
                                    PathToUtf8Text(f.path)};
  };
  if (request.form == OutputForm::kTable) {
    TextTable text({Align::kLeft, Align::kLeft, Align::kRight, Align::kLeft, Align::kLeft});
    text.AddRow({"terminal", "server", "records", "modified", "path"});
    for (const FoundSymbolFile& f : result.files) {
      std::vector<std::string> row = cells(f);
      for (std::string& cell : row) cell = ShowControls(cell);
      text.AddRow(std::move(row));
    }
    text.Print(out);
  } else if (request.form == OutputForm::kCsv) {
    out << "terminal,server,records,modified,path\n";
    for (const FoundSymbolFile& f : result.files) {
      const std::vector<std::string> row = cells(f);
      for (std::size_t c = 0; c < row.size(); ++c) out << (c == 0 ? "" : ",") << CsvField(row[c]);
      out << '\n';
    }
  } else {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const FoundSymbolFile& f : result.files) {
      rows.push_back({{"terminal", f.terminal},
                      {"server", f.server},
                      {"records", f.records},
                      {"modified", UtcTimeText(f.modified)},
                      {"path", PathToUtf8Text(f.path)}});
    }
    out << rows.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return kExitOk;
}

}  // namespace qvx
