// `qvx set`: nothing is written before the whole command line, every set and
// every named symbol are checked, and then only the records whose spread was
// set and changes. It reads the file through the core's edit in place, under
// the writers' lock unless it only shows what it would write, and makes a
// table of it only to name the closest names of one not found: a record's
// last word is found from its name. It refuses a file that does not begin as
// a symbol file, a spread in pips for a symbol whose digits have no pips, and
// a set row whose two columns disagree; it writes no fixed spread unless told
// to.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>

#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/NameMatch.h"
#include "cli/SpreadSet.h"
#include "cli/TextTable.h"
#include "symfile/Charset.h"
#include "symfile/NumberText.h"
#include "symfile/SymbolTable.h"
#include "symfile/Utf8Path.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "symfile/Utf16.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qvx {
namespace {

// Where the last word on a record comes from.
enum class Origin : std::uint8_t { kNone, kAll, kSetRow, kName };

// The last word on a record, or on every record of one name: a spread of the
// command line, or a set row's columns, which say a spread, or to keep the
// bytes, only against the record's own values.
struct Word {
  double pips = 0;        // --all's or NAME=PIPS's spread in pips, or a set row's spread column
  double points = 0;      // the same in points, or a set row's points column
  std::uint32_t seq = 0;  // a set row's place among every set row read, from 1
  std::int32_t line = 0;  // a set row's line
  std::uint16_t set = 0;  // a set row's set, by its place among the --from
  Origin origin = Origin::kNone;
  bool hasPips = false;
  bool hasPoints = false;

  static Word Of(const Spread& spread, Origin origin) {
    Word word;
    (spread.points ? word.points : word.pips) = spread.value;
    (spread.points ? word.hasPoints : word.hasPips) = true;
    word.origin = origin;
    return word;
  }
  Spread spread() const { return hasPoints ? Spread{points, true} : Spread{pips, false}; }
};

// A NAME=PIPS of the command line.
struct Assignment {
  std::string name;  // a name or a glob, as list shows it
  Spread spread;
  std::string text;  // as typed, for messages
};

// A failure of one step: the line to print and the exit code.
struct Refusal {
  std::string message;
  int code = kExitFailed;
};

// A number as short as it reads, without the noise of a product of binary64s.
std::string Tidy(double x) {
  char text[512];
  std::snprintf(text, sizeof text, "%.12f", x);
  std::string tidy = text;
  while (tidy.back() == '0') tidy.pop_back();
  if (tidy.back() == '.') tidy.pop_back();
  return tidy;
}

double PipsOf(const Spread& spread, int digits) {
  return spread.points ? PipsFromPoints(digits, spread.value) : spread.value;
}

double PointsOf(const Spread& spread, int digits) {
  return spread.points ? spread.value : PointsFromPips(digits, spread.value);
}

// "GER 40 has 1 digit: 1.2 pips is 0.00012 in price; for 1.2 in price write GER 40=12pt".
std::string NoPipsThere(std::string_view name, int digits, double pips) {
  return std::string(name) + " has " + std::to_string(digits) + (digits == 1 ? " digit" : " digits") + ": " +
         Tidy(pips) + " pips is " + Tidy(pips / PipFactor(digits)) + " in price; for " + Tidy(pips) +
         " in price write " + std::string(name) + "=" + Tidy(pips * PointFactor(digits)) +
         "pt (--allow-odd-pips takes pips)";
}

// ---- the steps ----

// Parse: --all and NAME=PIPS, every number checked before any file is opened.
std::optional<Refusal> ParseCommandLine(const SetRequest& request, std::optional<Spread>& all,
                                        std::vector<Assignment>& assignments) {
  if (!request.all && request.sets.empty() && request.assignments.empty()) {
    return Refusal{"nothing to set: give --all PIPS, --from SET.csv or NAME=PIPS", kExitUsage};
  }
  const auto negative = [&](const std::string& what, double value) -> std::optional<Refusal> {
    if (value < 0 && !request.allowNegative) {
      return Refusal{what + " is a negative spread (--allow-negative takes it)", kExitUsage};
    }
    return std::nullopt;
  };
  if (request.all) {
    all = ParseSpread(*request.all);
    if (!all) return Refusal{"--all " + Quoted(*request.all) + ": not a number of pips or points", kExitUsage};
    if (auto refused = negative("--all " + Quoted(*request.all), all->value)) return refused;
  }
  for (const std::string& text : request.assignments) {
    // A name may hold "=", a number never does: the last one separates them.
    const auto eq = text.rfind('=');
    if (eq == std::string::npos) return Refusal{Quoted(text) + " is not NAME=PIPS", kExitUsage};
    const std::optional<Spread> spread = ParseSpread(std::string_view(text).substr(eq + 1));
    if (!spread) {
      return Refusal{Quoted(text) + ": " + Quoted(text.substr(eq + 1)) + " is not a number of pips or points",
                     kExitUsage};
    }
    if (auto refused = negative(Quoted(text), spread->value)) return refused;
    assignments.push_back({text.substr(0, eq), *spread, text});
  }
  return std::nullopt;
}

// The names not found, for one message: the first few with the file's closest names, and how many more.
class Unknown {
 public:
  static constexpr std::size_t kNamed = 5;

  void Add(std::string_view name, std::string source, std::size_t times = 1) {
    if (names_.size() < kNamed) names_.push_back({std::string(name), std::move(source)});
    count_ += times;
  }
  bool empty() const { return count_ == 0; }

  std::string Message(const SymbolTable& table, const std::string& file) const {
    std::string text;
    for (const auto& [name, source] : names_) {
      if (!text.empty()) text += ", ";
      text += Quoted(name);
      if (!source.empty()) text += " (" + source + ")";
      const std::vector<std::string> close = ClosestNames(table, name);
      if (!close.empty()) {
        text += " (the file has ";
        for (std::size_t k = 0; k < close.size(); ++k) text += (k ? ", " : "") + ShowControls(close[k]);
        text += ")";
      }
    }
    if (count_ > names_.size()) text += " and " + std::to_string(count_ - names_.size()) + " more";
    return "no symbol named " + text + " in " + Quoted(file) + "; nothing written";
  }

 private:
  std::vector<std::pair<std::string, std::string>> names_;
  std::size_t count_ = 0;
};

// The last word for a record, found from its name alone, so that no table of
// the file is needed: NAME=PIPS beats every set row, a later set row beats an
// earlier one, and any set row beats --all.
class LastWords {
 public:
  explicit LastWords(const SetRequest& request) : request_(request) {}

  void ApplyAll(const Spread& spread) { all_ = Word::Of(spread, Origin::kAll); }

  // Reads the set whole through a checked read, each row kept as it comes.
  std::optional<Refusal> ApplySet(const std::string& set, FileSystem& files, InputSource& input) {
    sets_.push_back(set == "-" ? "standard input" : set);
    const auto index = static_cast<std::uint16_t>(sets_.size() - 1);
    SpreadSetReader reader(sets_.back(), request_.allowNegative, [&](const SetRow& row) {
      ApplyRow(row, index);
      return true;
    });
    const auto feed = [&](std::string_view piece) { return reader.Feed(piece); };
    const Status read = set == "-" ? ReadInput(input, feed) : ReadSetFile(set, files, feed);
    if (reader.error().empty() && read) reader.Finish();
    if (!reader.error().empty()) {
      return Refusal{reader.error() + "; nothing written", reader.badNumber() ? kExitUsage : kExitFailed};
    }
    if (!read) return Refusal{read.reason() + "; nothing written", kExitFailed};
    return std::nullopt;
  }

  // NAME=PIPS: per record the last assignment whose name or glob it matches. A few plain ASCII
  // names are compared with the record's bytes: the name as list shows it is those bytes when
  // they are ASCII, and holds a byte above 127 (so equals no ASCII name) when not.
  void ApplyAssignments(const std::vector<Assignment>& assignments) {
    assignments_ = &assignments;
    for (const Assignment& a : assignments) assignmentWords_.push_back(Word::Of(a.spread, Origin::kName));
    byName_ = byName_ || !assignments.empty();
    constexpr std::size_t kFewNames = 8;
    const auto plain = [](const Assignment& a) {
      return !IsGlob(a.name) &&
             std::all_of(a.name.begin(), a.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    fewNames_ = assignments.size() <= kFewNames && std::all_of(assignments.begin(), assignments.end(), plain);
    fewReached_.assign(fewNames_ ? assignments.size() : 0, false);
    if (!fewNames_) {
      for (std::size_t k = 0; k < assignments.size(); ++k) matcher_.Add(assignments[k].name, k);
    }
  }

  // The last word on the record; marks every name and glob that reaches it.
  const Word& Final(const SymbolRecord& record) {
    const Word* best = &all_;
    if (!named_.empty() || !globRows_.empty() || !fewNames_) {
      const SymbolName name = record.Name();  // what `shown` may view
      const std::string_view shown = ShownName(name, buffer_);
      if (!named_.empty()) {
        if (const std::optional<std::size_t> k = FindNamed(shown)) {
          named_[*k].reached = true;
          best = &named_[*k].last;
        }
      }
      if (!globRows_.empty()) {
        if (const std::optional<std::size_t> k = globs_.LastMatch(shown)) {
          const Word& glob = globRows_[*k].word;
          if (best->origin != Origin::kSetRow || best->seq < glob.seq) best = &glob;
        }
      }
      if (!fewNames_) {
        if (const std::optional<std::size_t> k = matcher_.LastMatch(shown)) return assignmentWords_[*k];
      }
    }
    if (fewNames_) {
      for (std::size_t k = assignments_->size(); k-- > 0;) {
        if (!record.NameIs((*assignments_)[k].name)) continue;
        fewReached_[k] = true;
        return assignmentWords_[k];
      }
    }
    return *best;
  }

  // A set row's name, tried first against the name after the one found last: a set that list wrote
  // names the file's symbols in the file's order.
  std::optional<std::size_t> FindNamed(std::string_view shown) {
    std::optional<std::size_t> k;
    if (nextNamed_ < namedIndex_.size() && namedIndex_.Name(nextNamed_) == shown) {
      k = nextNamed_;
    } else {
      k = namedIndex_.Find(shown);
    }
    if (k) nextNamed_ = *k + 1;
    return k;
  }

  // The last word on this record: --all's, unless a word depends on the name, which is then read.
  const Word& For(const SymbolRecord& record) { return byName_ ? Final(record) : all_; }

  // Every name or glob that reached no record, set rows in their order first, then NAME=PIPS.
  Unknown Unreached() const {
    Unknown unknown;
    if (!request_.ignoreMissing) {
      struct Row {
        std::uint32_t seq;
        const std::string* name;
        const Word* word;
        std::size_t times;
      };
      std::vector<Row> rows;
      for (std::size_t k = 0; k < named_.size(); ++k) {
        const Named& named = named_[k];
        if (!named.reached) rows.push_back({named.first.seq, &namedIndex_.Name(k), &named.first, named.rows});
      }
      for (const GlobRow& glob : globRows_) {
        if (!globs_.Reached(glob.pattern)) rows.push_back({glob.word.seq, &glob.pattern, &glob.word, 1});
      }
      std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.seq < b.seq; });
      for (const Row& row : rows) unknown.Add(*row.name, Where(*row.word), row.times);
    }
    for (std::size_t k = 0; k < assignments_->size(); ++k) {
      const std::string& name = (*assignments_)[k].name;
      bool reached = false;
      if (fewNames_) {
        // A name given twice was reached when either was.
        for (std::size_t j = 0; j < assignments_->size() && !reached; ++j) {
          reached = fewReached_[j] && (*assignments_)[j].name == name;
        }
      } else {
        reached = matcher_.Reached(name);
      }
      if (!reached) unknown.Add(name, {});
    }
    return unknown;
  }

  // Where a set row stands, for messages.
  std::string Where(const Word& word) const { return Quoted(sets_[word.set]) + " line " + std::to_string(word.line); }

 private:
  // A row names a symbol (every record of that name at once) or is a glob, tried on every name.
  void ApplyRow(const SetRow& row, std::uint16_t set) {
    byName_ = true;
    Word word;
    word.pips = row.pips.value_or(0);
    word.points = row.points.value_or(0);
    word.hasPips = row.pips.has_value();
    word.hasPoints = row.points.has_value();
    word.seq = ++rows_;
    word.line = row.line;
    word.set = set;
    word.origin = Origin::kSetRow;
    if (IsGlob(row.name)) {
      globs_.Add(row.name, globRows_.size());
      globRows_.push_back({std::string(row.name), word});
      return;
    }
    const std::size_t k = namedIndex_.Add(row.name);
    if (k == named_.size()) named_.push_back({word, word, 0, false});
    named_[k].last = word;
    ++named_[k].rows;
  }

  struct Named {
    Word first;  // its first row, for messages
    Word last;   // its last row, which has the word
    std::size_t rows = 0;
    bool reached = false;
  };
  struct GlobRow {
    std::string pattern;
    Word word;
  };

  const SetRequest& request_;
  Word all_;  // --all's word, or none
  const std::vector<Assignment>* assignments_ = nullptr;
  std::vector<Word> assignmentWords_;  // each NAME=PIPS's word, in order
  bool byName_ = false;                // whether any word depends on a record's name
  bool fewNames_ = false;
  std::vector<bool> fewReached_;
  NameMatcher matcher_;        // NAME=PIPS, numbered in order, when not a few names
  NameIndex namedIndex_;       // the names of set rows by name, numbered as in named_
  std::size_t nextNamed_ = 0;  // the name after the one found last
  std::vector<Named> named_;
  NameMatcher globs_;  // set rows by glob, numbered as in globRows_
  std::vector<GlobRow> globRows_;
  std::vector<std::string> sets_;  // the sets as messages name them
  std::uint32_t rows_ = 0;
  std::string buffer_;
};

// A set row's word on one record: the column whose value differs from what list shows is the
// spread; none differing keeps its bytes; both differing and disagreeing is refused.
std::optional<Spread> RowSpread(const Word& row, const SymbolEntry& e, const LastWords& words,
                                std::optional<Refusal>& refused) {
  const double pipsNow = e.spread;
  const double pointsNow = row.hasPoints ? SpreadInPoints(e.digits, e.bid, e.ask) : 0;
  const bool pipsNew = row.hasPips && row.pips != pipsNow;
  const bool pointsNew = row.hasPoints && row.points != pointsNow;
  if (pipsNew && pointsNew) {
    const double asPips = PipsOf({row.points, true}, e.digits);
    if (std::fabs(asPips - row.pips) > 1e-9 * std::max(1.0, std::fabs(row.pips))) {
      std::string buffer;
      refused = Refusal{words.Where(row) + ": " + std::string(ShownName(e.name, buffer)) + " has " +
                            NumberToText(pipsNow) + " pips, " + NumberToText(pointsNow) + " points; the row says " +
                            NumberToText(row.pips) + " pips but " + NumberToText(row.points) +
                            " points (change one, or both alike)" + "; nothing written",
                        kExitUsage};
      return std::nullopt;
    }
  }
  if (pointsNew) return Spread{row.points, true};
  if (pipsNew) return Spread{row.pips, false};
  return std::nullopt;
}

// What a word does to one record: keep its bytes, leave it out and say so, write it, or refuse the set.
enum class Verdict { kKeep, kLeftOddPips, kLeftNotFinite, kWrite, kWriteFixedUnchanged, kRefused };

// The refusals a record can meet, made only when one is: a million records make no million strings.
// "EURUSD (index 3)".
[[gnu::cold]] std::string Symbol(const SymbolRecord& record, std::int32_t i) {
  std::string buffer;
  return ShowControls(ShownName(record.Name(), buffer)) + " (index " + std::to_string(i) + ")";
}

[[gnu::cold]] Refusal NoPipsRefusal(const LastWords& words, const Word& word, const SymbolRecord& record, int digits,
                                    double pips) {
  std::string buffer;
  const std::string where = word.origin == Origin::kSetRow ? words.Where(word) + ": " : "";
  return {where + NoPipsThere(ShownName(record.Name(), buffer), digits, pips) + "; nothing written", kExitUsage};
}

[[gnu::cold]] Refusal NoFiniteAsk(const SymbolRecord& record, std::int32_t i) {
  return {"the spread of " + Symbol(record, i) + " gives no finite ask; nothing written", kExitUsage};
}

[[gnu::cold]] Refusal NotWholePoints(const SymbolRecord& record, std::int32_t i, const Spread& spread, double points) {
  return {Symbol(record, i) + " has a fixed spread: " + Tidy(spread.value) + (spread.points ? " points" : " pips") +
              " is " + Tidy(points) +
              " points, not a whole number of points above 0 (--fixed writes the fixed spread); nothing written",
          kExitUsage};
}

// The record's entry as a decision needs it: with its name and old spread only when they are printed
// or a set row compares them.
SymbolEntry EntryFor(const SymbolRecord& record, const Word& word, bool printed) {
  return printed || word.origin == Origin::kSetRow ? record.Entry() : record.Stored();
}

// Decides from the record alone, so that the same decision is made again from its bytes just before
// its store: `e`, the record's entry (EntryFor), becomes the entry to write, with its new spread (and
// fixed spread). Refuses, into `refused`, a spread in pips where the digits have none, an ask that
// is not finite and a fixed spread --fixed cannot write.
[[gnu::noinline]] Verdict DecideFully(const SetRequest& request, const LastWords& words, std::int32_t i,
                                      const SymbolRecord& record, const Word& word, SymbolEntry& e,
                                      std::optional<Refusal>& refused) {
  if (word.origin == Origin::kNone) return Verdict::kKeep;
  std::optional<Spread> spread = word.spread();
  if (word.origin == Origin::kSetRow) {
    spread = RowSpread(word, e, words, refused);
    if (refused) return Verdict::kRefused;
    if (!spread) return Verdict::kKeep;  // the row says what the record has: its bytes stay
  }
  if (!spread->points && !HasPips(e.digits) && !request.allowOddPips) {
    if (word.origin == Origin::kAll) return Verdict::kLeftOddPips;
    refused = NoPipsRefusal(words, word, record, e.digits, spread->value);
    return Verdict::kRefused;
  }
  e.spread = PipsOf(*spread, e.digits);
  // The save's own rule, applied before a dry run or a backup.
  switch (SaveOf(e)) {
    case EntrySave::kWrites:
      break;
    case EntrySave::kLeaves:
      return Verdict::kLeftNotFinite;
    case EntrySave::kRefuses:
      refused = NoFiniteAsk(record, i);
      return Verdict::kRefused;
  }
  if (e.fixedSpread == 0) return Verdict::kWrite;
  if (!request.fixed) return Verdict::kWriteFixedUnchanged;
  const double points = PointsOf(*spread, e.digits);
  const double whole = std::round(points);
  if (!(whole >= 1 && whole <= std::numeric_limits<std::uint32_t>::max()) ||
      std::fabs(points - whole) > 1e-9 * std::max(1.0, std::fabs(points))) {
    refused = NotWholePoints(record, i, *spread, points);
    return Verdict::kRefused;
  }
  e.fixedSpread = static_cast<std::uint32_t>(whole);
  e.spread = PipsFromPoints(e.digits, whole);
  return Verdict::kWrite;
}

// The same, with the case of most records, a spread in pips for a symbol that has pips and no fixed
// spread, taken on its own: a million records are decided twice each.
Verdict Decide(const SetRequest& request, const LastWords& words, std::int32_t i, const SymbolRecord& record,
               const Word& word, SymbolEntry& e, std::optional<Refusal>& refused) {
  if (word.origin == Origin::kNone) return Verdict::kKeep;
  if (word.origin != Origin::kSetRow && !word.hasPoints && HasPips(e.digits) && e.fixedSpread == 0) {
    e.spread = word.pips;
    if (SaveOf(e) == EntrySave::kWrites) return Verdict::kWrite;
  }
  return DecideFully(request, words, i, record, word, e, refused);
}

// The records to write, found in one pass over the file; counts what --all leaves out and the fixed
// spreads left as they were. Their entries are kept only when they are printed.
struct Plan {
  std::vector<std::int32_t> records;
  std::vector<SymbolEntry> entries;  // beside `records`, with the asks as read, when they are printed
  std::int64_t leftOddPips = 0;      // --all in pips over symbols whose digits have no pips
  std::int64_t fixedUnchanged = 0;   // written symbols whose fixed spread keeps its old value
  std::int64_t leftNotFinite = 0;    // records set whose bid is not a number, which the save leaves
};

// The file's records as a table, for the message that names the closest names.
SymbolTable TableOf(SymbolFileEdit& edit, const std::string& file) {
  SymbolTable table;
  table.symbolFilePath = file;
  const Status scanned = edit.Scan([&](std::int32_t, const SymbolRecord& record) {
    table.entries.push_back(record.Entry());
    return true;
  });
  if (!scanned) table.entries.clear();
  table.count = static_cast<std::int32_t>(table.entries.size());
  return table;
}

// Plan: every record decided, reading each name and making an entry only for a record a word reaches.
// The first refusal holds, but the pass goes on, so that names not found are said first.
std::optional<Refusal> MakePlan(const SetRequest& request, SymbolFileEdit& edit, LastWords& words, Plan& plan) {
  const bool keepEntries = request.dryRun || request.json;
  std::optional<Refusal> refused;
  const Status scanned = edit.Scan([&](std::int32_t i, const SymbolRecord& record) {
    const Word& word = words.For(record);
    if (word.origin == Origin::kNone || refused) return true;
    SymbolEntry entry = EntryFor(record, word, keepEntries);
    switch (Decide(request, words, i, record, word, entry, refused)) {
      case Verdict::kKeep:
      case Verdict::kRefused:
        break;
      case Verdict::kLeftOddPips:
        ++plan.leftOddPips;
        break;
      case Verdict::kLeftNotFinite:
        ++plan.leftNotFinite;
        break;
      case Verdict::kWriteFixedUnchanged:
        ++plan.fixedUnchanged;
        [[fallthrough]];
      case Verdict::kWrite:
        plan.records.push_back(i);
        if (keepEntries) plan.entries.push_back(entry);
        break;
    }
    return true;
  });
  if (!scanned) return Refusal{scanned.reason() + "; nothing written"};
  if (const Unknown unknown = words.Unreached(); !unknown.empty()) {
    return Refusal{unknown.Message(TableOf(edit, request.file), request.file)};
  }
  return refused;
}

// The records written or to be written, as a table or as JSON.
void PrintRecords(const Plan& plan, bool json, std::ostream& out) {
  const std::vector<std::int32_t>& records = plan.records;
  const auto cells = [&](std::size_t k) {
    const SymbolEntry& e = plan.entries[k];
    const double ask = AskFromSpread(e);
    return std::vector<std::string>{std::to_string(records[k]), ShowControls(NameToUtf8(e.name)),
                                    std::to_string(e.digits),   NumberToText(e.bid),
                                    NumberToText(e.ask),        NumberToText(ask),
                                    NumberToText(e.spread),     NumberToText(SpreadInPoints(e.digits, e.bid, ask))};
  };
  if (json) {
    out << '[';
    for (std::size_t k = 0; k < records.size(); ++k) {
      const SymbolEntry& e = plan.entries[k];
      const double ask = AskFromSpread(e);
      const nlohmann::ordered_json row = {{"index", records[k]}, {"name", NameToUtf8(e.name)},
                                          {"digits", e.digits},  {"bid", e.bid},
                                          {"old_ask", e.ask},    {"new_ask", ask},
                                          {"spread", e.spread},  {"points", SpreadInPoints(e.digits, e.bid, ask)}};
      out << (k == 0 ? "\n" : ",\n") << row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    out << (records.empty() ? "]\n" : "\n]\n");
    return;
  }
  // Two passes over the indices, so that no row is held.
  const std::vector<std::string> header = {"index", "name", "digits", "bid", "old_ask", "new_ask", "spread", "points"};
  TextTable text({Align::kRight, Align::kLeft, Align::kRight, Align::kRight, Align::kRight, Align::kRight,
                  Align::kRight, Align::kRight});
  text.Measure(header);
  for (std::size_t k = 0; k < records.size(); ++k) text.Measure(cells(k));
  text.PrintRow(out, header);
  for (std::size_t k = 0; k < records.size(); ++k) text.PrintRow(out, cells(k));
}

// Backup: FILE copied to FILE.bak, every write checked; a copy that fails is removed, so no partial
// backup is ever left. An existing backup stays unless `force`; the copy never replaces a file.
std::optional<Refusal> Backup(const std::string& file, bool force, FileSystem& files) {
  const std::string backup = file + ".bak";
  const auto failed = [&](const std::string& why) {
    return Refusal{"cannot copy " + Quoted(file) + " to " + Quoted(backup) + ": " + why + "; nothing written"};
  };
#ifdef _WIN32
  const std::wstring target = Utf8ToUtf16(backup);
  if (force) _wunlink(target.c_str());
  const int fd = _wopen(target.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  const auto write = [](int to, const void* bytes, std::size_t n) {
    return static_cast<long long>(_write(to, bytes, static_cast<unsigned>(n)));
  };
  const auto sync = [](int to) { return _commit(to); };
  const auto close = [](int to) { return _close(to); };
  const auto remove = [&]() { _wunlink(target.c_str()); };
#else
  if (force) ::unlink(backup.c_str());
  const int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  const auto write = [](int to, const void* bytes, std::size_t n) {
    return static_cast<long long>(::write(to, bytes, n));
  };
  const auto sync = [](int to) { return ::fsync(to); };
  const auto close = [](int to) { return ::close(to); };
  const auto remove = [&]() { ::unlink(backup.c_str()); };
#endif
  if (fd < 0) {
    if (errno == EEXIST) {
      return Refusal{Quoted(backup) + " already exists (--force replaces it); nothing written"};
    }
    return failed(std::strerror(errno));
  }
  // The copy's own failure, with the backup removed again.
  const auto abandon = [&](const std::string& why) {
    close(fd);
    remove();
    return failed(why);
  };
  OpenedFile source = files.Open(file, OpenMode::kRead);
  if (!source.file) return abandon(source.reason);
  Result<std::uint64_t> size = source.file->Size();
  if (!size) return abandon(size.reason());
  std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
  for (std::uint64_t at = 0; at < *size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), *size - at));
    if (Status read = source.file->ReadAt(at, std::span(chunk).first(n)); !read) return abandon(read.reason());
    for (std::size_t done = 0; done < n;) {
      const long long wrote = write(fd, chunk.data() + done, n - done);
      if (wrote <= 0) return abandon(wrote < 0 ? std::strerror(errno) : "nothing could be written");
      done += static_cast<std::size_t>(wrote);
    }
    at += n;
  }
  if (sync(fd) != 0) return abandon(std::strerror(errno));
  if (close(fd) != 0) {
    const std::string why = std::strerror(errno);
    remove();
    return failed(why);
  }
  return std::nullopt;
}

std::string SaveFailure(const SaveOutcome& outcome, const std::vector<std::int32_t>& records) {
  const std::string stored = std::to_string(outcome.stored) + " of the " + std::to_string(records.size()) +
                             " records to write hold their new asks";
  switch (outcome.status) {
    case SaveStatus::kWriteFailed: {
      const std::string k = std::to_string(outcome.failedRecord);
      return outcome.reason + "; " + stored + ", record " + k + " and those after it keep their old asks (record " + k +
             " may be partly written)";
    }
    case SaveStatus::kChangedWhileWriting:
      return outcome.reason + "; " + stored + ", list the file again";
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

// Save: the planned records written through the edit, each decided again from its bytes just before its
// store, so that its ask is its bid as it stands plus the spread meant.
std::optional<Refusal> Save(const SetRequest& request, SymbolFileEdit& edit, LastWords& words, Plan& plan) {
  const bool keepEntries = !plan.entries.empty();
  std::size_t next = 0;  // the next planned record, whose kept entry the decision replaces
  const SymbolFileEdit::Decide decide = [&](std::int32_t i, const SymbolRecord& now, SymbolEntry& entry) {
    const Word& word = words.For(now);
    if (keepEntries || word.origin == Origin::kSetRow) entry = EntryFor(now, word, keepEntries);
    std::optional<Refusal> refused;
    const Verdict verdict = Decide(request, words, i, now, word, entry, refused);
    if (verdict != Verdict::kWrite && verdict != Verdict::kWriteFixedUnchanged) return false;
    if (keepEntries) {
      while (next < plan.records.size() && plan.records[next] < i) ++next;
      if (next < plan.records.size()) plan.entries[next] = entry;
    }
    return true;
  };
  SaveOutcome outcome;
  try {
    outcome = edit.Write(plan.records, decide);
  } catch (const std::bad_alloc&) {
    return Refusal{"not enough memory while writing " + Quoted(request.file) +
                   "; some asks may be written, list the file to see which"};
  }
  if (!outcome.ok()) return Refusal{SaveFailure(outcome, plan.records)};
  return std::nullopt;
}

std::string Asks(std::size_t n) { return std::to_string(n) + (n == 1 ? " ask" : " asks"); }

// Report: what was written, then what was left as it was.
int Report(const SetRequest& request, const Plan& plan, std::ostream& out, std::ostream& err) {
  if (plan.leftOddPips > 0) {
    Say(err, "--all left out " + std::to_string(plan.leftOddPips) +
                 " symbols with 0, 1 or more than 5 digits, where a pip means nothing (give points, e.g. --all " +
                 *request.all + "pt, or --allow-odd-pips)");
  }
  if (plan.leftNotFinite > 0) {
    Say(err, plan.leftNotFinite == 1
                 ? "1 record left as it is: its bid is not a number"
                 : std::to_string(plan.leftNotFinite) + " records left as they are: their bid is not a number");
  }
  if (plan.fixedUnchanged > 0) {
    Say(err, std::to_string(plan.fixedUnchanged) + " of the symbols " + (request.dryRun ? "to write" : "written") +
                 " have a fixed spread, which still holds its old value (--fixed writes it too)");
  }
  // The file is written: a report that cannot be printed must not read as a failed write.
  if (request.json) {
    PrintRecords(plan, true, out);
  } else if (request.dryRun) {
    PrintRecords(plan, false, out);
  } else {
    out << "wrote " << Asks(plan.records.size()) << " to " << ShowControls(request.file) << '\n';
  }
  if (!(out << std::flush) && !request.dryRun) {
    Say(err, "wrote " + Asks(plan.records.size()) + " to " + request.file +
                 "; only this report could not be printed (cannot write the output)");
    return kExitFailed;
  }
  return kExitOk;
}

int Refused(const Refusal& refusal, std::ostream& err) {
  Say(err, refusal.message);
  return refusal.code;
}

// Open: the file opened once, for writing with the writers' lock held from the first read to the last
// store (a dry run only reads it); then its header and its records looked at.
std::optional<Refusal> OpenFile(const SetRequest& request, SymbolFileEdit& edit, std::ostream& err) {
  const std::string& file = request.file;
  SaveOptions options;
  options.writeFixed = request.fixed;
  options.lock = !request.noLock;
  if (request.noLock && !request.dryRun) {
    Say(err, "warning: writing " + Quoted(file) + " without the lock: nothing keeps another writer out");
  }
  const auto access = request.dryRun ? SymbolFileEdit::Access::kRead : SymbolFileEdit::Access::kWrite;
  if (const SaveOutcome opened = edit.Open(access, options); !opened.ok()) {
    return Refusal{request.dryRun ? opened.reason : SaveFailure(opened, {})};
  }
  if (!request.anyHeader) {
    const Result<std::vector<std::uint8_t>> header = edit.Header();
    if (!header) return Refusal{header.reason() + "; nothing written"};
    if (auto notSymbols = NotASymbolFile(file, header.value())) {
      return Refusal{*notSymbols + " (--any-header writes it anyway); nothing written"};
    }
  }
  if (edit.records() == 0) return Refusal{NoRecord(file)};
  NoteOtherCopy(file, err);
  return std::nullopt;
}

}  // namespace

int SetCommand(const SetRequest& request, std::ostream& out, std::ostream& err, FileSystem& files, InputSource& input) {
  std::optional<Spread> all;
  std::vector<Assignment> assignments;
  if (auto refused = ParseCommandLine(request, all, assignments)) return Refused(*refused, err);

  // Every set is read before the file is opened, so that the lock is never held while a set is awaited.
  LastWords words(request);
  if (all) words.ApplyAll(*all);
  for (const std::string& set : request.sets) {
    try {
      if (auto refused = words.ApplySet(set, files, input)) return Refused(*refused, err);
    } catch (const std::bad_alloc&) {
      return Refused(
          {"not enough memory to read the set " + Quoted(set == "-" ? "standard input" : set) + "; nothing written"},
          err);
    }
  }
  words.ApplyAssignments(assignments);

  SymbolFileEdit edit(request.file, files);
  if (auto refused = OpenFile(request, edit, err)) return Refused(*refused, err);
  Plan plan;
  if (auto refused = MakePlan(request, edit, words, plan)) return Refused(*refused, err);
  if (request.dryRun) return Report(request, plan, out, err);
  if (!plan.records.empty()) {
    if (request.backup) {
      if (auto refused = Backup(request.file, request.force, files)) return Refused(*refused, err);
    }
    if (auto refused = Save(request, edit, words, plan)) return Refused(*refused, err);
  }
  return Report(request, plan, out, err);
}

}  // namespace qvx
