// `qvx set`: nothing is written before the whole command line, every set and
// every named symbol are checked, and then only the records whose spread was set.
#include "cli/Commands.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <unordered_map>

#include "cli/CommandSupport.h"
#include "cli/SpreadSet.h"
#include "cli/TextTable.h"
#include "symfile/Charset.h"
#include "symfile/NumberText.h"
#include "symfile/SymbolTable.h"
#include "symfile/Utf8Path.h"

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

double PipsOf(const Spread& spread, int digits) {
  return spread.points ? spread.value * PipFactor(digits) / PointFactor(digits) : spread.value;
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

std::string SaveFailure(const SaveOutcome& outcome, const std::vector<std::int32_t>& records) {
  switch (outcome.status) {
    case SaveStatus::kWriteFailed: {
      const std::string k = std::to_string(outcome.failedRecord);
      return outcome.reason + "; " + std::to_string(outcome.stored) + " of the " + std::to_string(records.size()) +
             " records to write hold their new asks, record " + k + " and those after it keep their old asks (record " +
             k + " may be partly written)";
    }
    case SaveStatus::kChangedWhileWriting:
      return outcome.reason + "; " + std::to_string(outcome.stored) + " of the " + std::to_string(records.size()) +
             " records to write hold their new asks, list the file again";
    case SaveStatus::kFlushFailed:
      return outcome.reason + "; every ask was written but the storage did not confirm it";
    case SaveStatus::kChanged:
      return outcome.reason + "; nothing written, list the file again";
    case SaveStatus::kLockRefused:
      return outcome.reason + "; --no-lock writes without the lock, if no other program writes the file meanwhile";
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
    e.spread = PipsOf(*spread, e.digits);
    records.push_back(i);
  }

  // The save's own rule, checked before a dry run or a backup: the write would refuse.
  const auto refused = std::find_if(records.begin(), records.end(), [&](std::int32_t i) {
    return SaveOf(table->entries[static_cast<std::size_t>(i)]) == EntrySave::kRefuses;
  });
  if (refused != records.end()) {
    Say(err, "the spread of " + ShowControls(NameToUtf8(table->entries[static_cast<std::size_t>(*refused)].name)) +
                 " (index " + std::to_string(*refused) + ") gives no finite ask; nothing written");
    return kExitUsage;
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
                                                   NumberToText(SpreadInPoints(e.digits, e.bid, ask))};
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
    SaveOptions options;
    options.lock = !request.noLock;
    if (request.noLock) {
      Say(err, "warning: writing " + Quoted(request.file) + " without the lock: nothing keeps another writer out");
    }
    outcome = SaveSymbolFile(*table, records, files, options);
  } catch (const std::bad_alloc&) {
    Say(err, "not enough memory while writing " + Quoted(request.file) +
                 "; some asks may be written, list the file to see which");
    return kExitFailed;
  }
  if (outcome.status == SaveStatus::kNoFiniteAsk) {
    Say(err, outcome.reason + "; nothing written");
    return kExitUsage;
  }
  if (!outcome.ok()) {
    Say(err, SaveFailure(outcome, records));
    return kExitFailed;
  }
  if (outcome.leftNotFinite > 0) {
    Say(err, outcome.leftNotFinite == 1
                 ? "1 record left as it is: its bid is not a number"
                 : std::to_string(outcome.leftNotFinite) + " records left as they are: their bid is not a number");
  }
  // The file is written: a report that cannot be printed must not read as a failed write.
  const std::string wrote = "wrote " + std::to_string(outcome.stored) + " asks to " + ShowControls(request.file);
  if (!(out << wrote << '\n' << std::flush)) {
    Say(err, wrote + "; only this report could not be printed (cannot write the output)");
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace qvx
