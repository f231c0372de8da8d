// `qvx list`, `qvx set` and `qvx find`. Names are shown and matched as UTF-8,
// numbers are printed in their shortest round-trip form with "." as the
// point. Nothing is written before the whole command line, every set and every
// named symbol are checked, and then only the records whose spread was set.
#include "cli/Commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <new>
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
std::optional<SymbolTable> LoadTable(const std::string& file, std::ostream& err, FileSystem& files) {
  SymbolTable table;
  table.symbolFilePath = file;
  if (Status loaded = LoadSymbolFile(table, files); !loaded) {
    Say(err, loaded.reason());
    return std::nullopt;
  }
  if (table.count == 0) {
    Say(err, Quoted(file) + " holds no symbol record");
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

  ListCells(const SymbolEntry& e, std::int32_t i, const std::array<double, 256>& factors) : name(NameToUtf8(e.name)) {
    const double p = factors[static_cast<std::size_t>(e.digits) & 0xFF];
    length[0] = static_cast<std::size_t>(std::to_chars(number[0].data(), number[0].data() + 32, i).ptr - number[0].data());
    length[1] = static_cast<std::size_t>(std::to_chars(number[1].data(), number[1].data() + 32, e.digits).ptr - number[1].data());
    length[2] = NumberInto(number[2].data(), e.bid);
    length[3] = NumberInto(number[3].data(), e.ask);
    length[4] = NumberInto(number[4].data(), e.spread);
    length[5] = NumberInto(number[5].data(), RoundToTenth(RoundToTenth(p * e.ask) - RoundToTenth(p * e.bid)));
  }
  std::string_view Number(std::size_t k) const { return {number[k].data(), length[k]}; }
};

std::array<double, 256> PointFactors() {
  std::array<double, 256> factors{};
  for (std::size_t d = 0; d < factors.size(); ++d) factors[d] = PointFactor(static_cast<int>(d));
  return factors;
}

// The cells the measuring pass keeps for printing, at most this many bytes:
// a million rows' worth, so that up to there every cell is formatted once and
// a larger file costs a bounded amount beyond its table.
constexpr std::size_t kKeptCells = 64u << 20;

// The list in the aligned table's form. The widths need every row first: the
// measuring pass formats each row's cells once and keeps their text, and
// printing pads that text into the output block. Past kKeptCells the rows are
// formatted again while printing rather than held.
void PrintListTable(const SymbolTable& table, std::ostream& out) {
  const std::array<double, 256> factors = PointFactors();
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
    const ListCells cells(table.entries[static_cast<std::size_t>(i)], i, factors);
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
      const ListCells cells(table.entries[static_cast<std::size_t>(i)], i, factors);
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
    const std::array<double, 256> factors = PointFactors();
    std::string block = "index,name,digits,bid,ask,spread,points\n";
    block.reserve(kListBlock + 1024);
    for (std::int32_t i = 0; i < table.count; ++i) {
      const ListCells cells(entry(i), i, factors);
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
  namespace stdfs = std::filesystem;
  const std::string backup = file + ".bak";
  const stdfs::path target = PathFromUtf8Text(backup);
  std::error_code ec;
  if (force) stdfs::remove(target, ec);
  if (!stdfs::copy_file(PathFromUtf8Text(file), target, stdfs::copy_options::none, ec) || ec) {
    if (stdfs::exists(target)) {
      Say(err, Quoted(backup) + " already exists (--force replaces it); nothing written");
    } else {
      Say(err, "cannot copy " + Quoted(file) + " to " + Quoted(backup) + ": " + ec.message() + "; nothing written");
    }
    return false;
  }
  return true;
}

}  // namespace

void Say(std::ostream& err, std::string_view message) { err << "qvx: " << ShowControls(message) << '\n'; }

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

int ListCommand(const ListRequest& request, std::ostream& out, std::ostream& err, FileSystem& files) {
  const std::optional<SymbolTable> table = LoadTable(request.file, err, files);
  if (!table) return kExitFailed;
  PrintList(*table, request.form, out);
  return kExitOk;
}

int SetCommand(const SetRequest& request, std::ostream& out, std::ostream& err, FileSystem& files) {
  // The command line first: a usage error never opens the file.
  if (!request.all && request.sets.empty() && request.assignments.empty()) {
    Say(err, "nothing to set: give --all PIPS, --from SET.csv or NAME=PIPS");
    return kExitUsage;
  }
  const auto refuse = [&](const std::string& what, double value) {
    if (value < 0 && !request.allowNegative) {
      Say(err, what + " is a negative spread (--allow-negative takes it)");
      return true;
    }
    return false;
  };
  std::vector<Instruction> instructions;
  if (request.all) {
    const std::optional<Spread> all = ParseSpread(*request.all);
    if (!all) {
      Say(err, "--all " + Quoted(*request.all) + ": not a number of pips or points");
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
      Say(err, Quoted(text) + " is not NAME=PIPS");
      return kExitUsage;
    }
    const std::optional<Spread> spread = ParseSpread(std::string_view(text).substr(eq + 1));
    if (!spread) {
      Say(err, Quoted(text) + ": " + Quoted(text.substr(eq + 1)) + " is not a number of pips or points");
      return kExitUsage;
    }
    if (refuse(Quoted(text), spread->value)) return kExitUsage;
    named.push_back({false, text.substr(0, eq), *spread, {}, false});
  }
  for (const std::string& file : request.sets) {
    std::string reason;
    const std::optional<std::string> text = ReadText(file, reason);
    if (!text) {
      Say(err, reason + "; nothing written");
      return kExitFailed;
    }
    const SpreadSet set = ParseSpreadSet(file, *text, request.allowNegative);
    if (!set.error.empty()) {
      Say(err, set.error + "; nothing written");
      return set.badNumber ? kExitUsage : kExitFailed;
    }
    for (const SetLine& line : set.lines) {
      instructions.push_back(
          {false, line.name, line.spread, Quoted(file) + " line " + std::to_string(line.line), request.ignoreMissing});
    }
  }
  instructions.insert(instructions.end(), named.begin(), named.end());

  std::optional<SymbolTable> table = LoadTable(request.file, err, files);
  if (!table) return kExitFailed;

  // Which records each instruction reaches; every name must reach one before any spread changes.
  // The names are indexed only when some instruction names one: --all alone costs no index.
  std::unordered_map<std::string, std::vector<std::int32_t>> byName;
  const bool anyName = std::any_of(instructions.begin(), instructions.end(),
                                   [](const Instruction& instruction) { return !instruction.everySymbol; });
  for (std::int32_t i = 0; anyName && i < table->count; ++i) {
    byName[NameToUtf8(table->entries[static_cast<std::size_t>(i)].name)].push_back(i);
  }
  // Per record, the instruction that has the last word on it, or -1. Instructions
  // that say the same (the same name, the same glob, --all) reach the same
  // records, so only the last of each is applied, and a record keeps the latest
  // instruction that reaches it: many assignments to one shared name stay linear.
  std::vector<std::int32_t> lastWord(static_cast<std::size_t>(table->count), -1);
  std::unordered_map<std::string, std::size_t> lastOfName, lastOfGlob;
  std::optional<std::size_t> lastOfAll;
  const auto isGlob = [](const Instruction& instruction) {
    return instruction.name.find_first_of("*?") != std::string::npos;
  };
  for (std::size_t k = 0; k < instructions.size(); ++k) {
    const Instruction& instruction = instructions[k];
    if (instruction.everySymbol) {
      lastOfAll = k;
    } else {
      (isGlob(instruction) ? lastOfGlob : lastOfName)[instruction.name] = k;
    }
  }
  const auto apply = [&](std::int32_t i, std::size_t k) {
    std::int32_t& word = lastWord[static_cast<std::size_t>(i)];
    word = std::max(word, static_cast<std::int32_t>(k));
  };
  if (lastOfAll) {
    for (std::int32_t i = 0; i < table->count; ++i) apply(i, *lastOfAll);
  }
  std::unordered_map<std::string, bool> globReached;
  for (const auto& [glob, k] : lastOfGlob) {
    bool& reached = globReached[glob];
    for (const auto& [name, records] : byName) {
      if (!GlobMatches(glob, name)) continue;
      reached = true;
      for (const std::int32_t i : records) apply(i, k);
    }
  }
  for (const auto& [name, k] : lastOfName) {
    if (const auto it = byName.find(name); it != byName.end()) {
      for (const std::int32_t i : it->second) apply(i, k);
    }
  }
  std::string unknown;
  for (const Instruction& instruction : instructions) {
    if (instruction.everySymbol || instruction.mayMiss) continue;
    const bool reached =
        isGlob(instruction) ? globReached[instruction.name] : byName.count(instruction.name) > 0;
    if (reached) continue;
    unknown += (unknown.empty() ? "" : ", ") + Quoted(instruction.name);
    if (!instruction.source.empty()) unknown += " (" + instruction.source + ")";
  }
  if (!unknown.empty()) {
    Say(err, "no symbol named " + unknown + " in " + Quoted(request.file) + "; nothing written");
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
      Say(err, NumberToText(spread->value) + (spread->points ? " points" : " pips") + " gives no finite ask for record " +
                   std::to_string(i) + "; nothing written");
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
    out << "wrote 0 asks to " << ShowControls(request.file) << '\n';
    return kExitOk;
  }
  if (request.backup && !Backup(request.file, request.force, err)) return kExitFailed;
  SaveOutcome outcome;
  try {
    outcome = SaveSymbolFile(*table, records, files);
  } catch (const std::bad_alloc&) {
    Say(err, "not enough memory while writing " + Quoted(request.file) +
                 "; some asks may be written, list the file to see which");
    return kExitFailed;
  }
  if (!outcome.ok()) {
    Say(err, SaveFailure(outcome, records));
    return kExitFailed;
  }
  // The file is written: a report that cannot be printed must not read as a failed write.
  const std::string wrote = "wrote " + std::to_string(records.size()) + " asks to " + ShowControls(request.file);
  if (!(out << wrote << '\n' << std::flush)) {
    Say(err, wrote + "; only this report could not be printed (cannot write the output)");
    return kExitFailed;
  }
  return kExitOk;
}

int FindCommand(const FindRequest& request, std::ostream& out, std::ostream& err, const SearchEnvironment& env) {
  std::vector<SearchRoot> roots;
  for (const std::string& folder : request.folders) {
    std::error_code ec;
    if (!std::filesystem::is_directory(PathFromUtf8Text(folder), ec)) {
      Say(err, Quoted(folder) + " is not a folder");
      return kExitFailed;
    }
    const std::vector<SearchRoot> below = FolderRoots(PathFromUtf8Text(folder));
    roots.insert(roots.end(), below.begin(), below.end());
  }
  if (request.folders.empty()) roots = DefaultRoots(env);
  const SearchResult result = FindSymbolFiles(roots);
  if (request.verbose) {
    for (const SkippedFolder& skipped : result.skipped) {
      Say(err, "skipped " + Quoted(PathToUtf8Text(skipped.folder)) + ": " + skipped.reason);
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
