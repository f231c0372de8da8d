// `qvx set`: nothing is written before the whole command line, every set and
// every named symbol are checked, and then only the records whose spread was
// set and changes. It refuses a file that does not begin as a symbol file, a
// spread in pips for a symbol whose digits have no pips, and a set row whose
// two columns disagree; it writes no fixed spread unless told to.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <unordered_map>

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

  void Add(std::string_view name, std::string source) {
    if (names_.size() < kNamed) names_.push_back({std::string(name), std::move(source)});
    ++count_;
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

// Resolve and apply: the last word for each record, --all first, then the sets, then NAME=PIPS.
class LastWords {
 public:
  LastWords(const SetRequest& request, const SymbolTable& table) : request_(request), table_(table) {}

  // One word for every record, held once: each record gets its own only when a later word reaches it.
  void ApplyAll(const Spread& spread) {
    words_.clear();
    all_ = Word::Of(spread, Origin::kAll);
  }

  // Reads the set whole through a checked read, each row applied as it comes.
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

  // NAME=PIPS: per record the last assignment whose name or glob it matches.
  void ApplyAssignments(const std::vector<Assignment>& assignments) {
    if (assignments.empty()) return;
    if (ApplyFewNames(assignments)) return;
    NameMatcher matcher;
    for (std::size_t k = 0; k < assignments.size(); ++k) matcher.Add(assignments[k].name, k);
    std::string buffer;
    for (std::int32_t i = 0; i < table_.count; ++i) {
      const std::optional<std::size_t> k =
          matcher.LastMatch(ShownName(table_.entries[static_cast<std::size_t>(i)].name, buffer));
      if (k) Own(i) = Word::Of(assignments[*k].spread, Origin::kName);
    }
    for (const Assignment& assignment : assignments) {
      if (!matcher.Reached(assignment.name)) unknown_.Add(assignment.name, {});
    }
  }

  // The last word on record i: its own, or its name's set row when that came later.
  Word Final(std::int32_t i) const {
    const Word& own = words_.empty() ? all_ : words_[static_cast<std::size_t>(i)];
    if (!index_ || own.origin == Origin::kName) return own;
    const std::int32_t row = named_[static_cast<std::size_t>(index_->GroupOfRecord(i))];
    if (row < 0) return own;
    const Word& named = namedRows_[static_cast<std::size_t>(row)];
    const bool later = named.origin == Origin::kSetRow && (own.origin != Origin::kSetRow || own.seq < named.seq);
    return later ? named : own;
  }

  // Where a set row stands, for messages.
  std::string Where(const Word& word) const { return Quoted(sets_[word.set]) + " line " + std::to_string(word.line); }

  const Unknown& unknown() const { return unknown_; }

 private:
  // A few plain ASCII names, compared with each record's bytes: the name as list shows it is those
  // bytes when they are ASCII, and holds a byte above 127 (so equals no ASCII name) when not.
  // False, having done nothing, for any other assignments.
  bool ApplyFewNames(const std::vector<Assignment>& assignments) {
    constexpr std::size_t kFewNames = 8;
    const auto plain = [](const Assignment& a) {
      return !IsGlob(a.name) &&
             std::all_of(a.name.begin(), a.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (assignments.size() > kFewNames || !std::all_of(assignments.begin(), assignments.end(), plain)) return false;
    std::vector<bool> reached(assignments.size());
    for (std::int32_t i = 0; i < table_.count; ++i) {
      const std::string_view name = table_.entries[static_cast<std::size_t>(i)].name.view();
      for (std::size_t k = assignments.size(); k-- > 0;) {
        if (assignments[k].name != name) continue;
        Own(i) = Word::Of(assignments[k].spread, Origin::kName);
        reached[k] = true;
        break;
      }
    }
    // A name given twice was reached when either was.
    for (const Assignment& assignment : assignments) {
      bool found = false;
      for (std::size_t k = 0; k < assignments.size() && !found; ++k) {
        found = reached[k] && assignments[k].name == assignment.name;
      }
      if (!found) unknown_.Add(assignment.name, {});
    }
    return true;
  }

  // A row names a symbol (every record of that name at once) or is a glob, tried on every name.
  void ApplyRow(const SetRow& row, std::uint16_t set) {
    Word word;
    word.pips = row.pips.value_or(0);
    word.points = row.points.value_or(0);
    word.hasPips = row.pips.has_value();
    word.hasPoints = row.points.has_value();
    word.seq = ++rows_;
    word.line = row.line;
    word.set = set;
    word.origin = Origin::kSetRow;
    bool reached = false;
    if (IsGlob(row.name)) {
      NameMatcher glob;
      glob.Add(row.name, 0);
      std::string buffer;
      for (std::int32_t i = 0; i < table_.count; ++i) {
        if (!glob.LastMatch(ShownName(table_.entries[static_cast<std::size_t>(i)].name, buffer))) continue;
        Own(i) = word;
        reached = true;
      }
    } else {
      if (!index_) {
        index_.emplace(table_);
        named_.assign(index_->groups(), -1);
      }
      if (const std::optional<std::int32_t> group = index_->GroupOf(row.name)) {
        std::int32_t& row = named_[static_cast<std::size_t>(*group)];
        if (row < 0) {
          row = static_cast<std::int32_t>(namedRows_.size());
          namedRows_.push_back(word);
        } else {
          namedRows_[static_cast<std::size_t>(row)] = word;
        }
        reached = true;
      }
    }
    if (!reached && !request_.ignoreMissing) unknown_.Add(row.name, Where(word));
  }

  const SetRequest& request_;
  const SymbolTable& table_;
  // Record i's own last word, the words made (each --all's, or none) when the first is given.
  Word& Own(std::int32_t i) {
    if (words_.empty()) words_.assign(static_cast<std::size_t>(table_.count), all_);
    return words_[static_cast<std::size_t>(i)];
  }

  Word all_;                         // --all's word, every record's until it has its own; or none
  std::vector<Word> words_;          // each record's own last word, or none: only --all or sets by name
  std::optional<NameIndex> index_;   // built for the first set row that names a symbol
  std::vector<std::int32_t> named_;  // per name (the index's groups), its last set row in namedRows_, or -1
  std::vector<Word> namedRows_;      // one per name a set row reached
  std::vector<std::string> sets_;    // the sets as messages name them
  std::uint32_t rows_ = 0;
  Unknown unknown_;
};

// A set row's word on one record: the column whose value differs from what list shows is the
// spread; none differing keeps its bytes; both differing and disagreeing is refused.
std::optional<Spread> RowSpread(const Word& row, const SymbolEntry& e, const std::string& where,
                                std::optional<Refusal>& refused) {
  const double pipsNow = e.spread;
  const double pointsNow = SpreadInPoints(e.digits, e.bid, e.ask);
  const bool pipsNew = row.hasPips && row.pips != pipsNow;
  const bool pointsNew = row.hasPoints && row.points != pointsNow;
  if (pipsNew && pointsNew) {
    const double asPips = PipsOf({row.points, true}, e.digits);
    if (std::fabs(asPips - row.pips) > 1e-9 * std::max(1.0, std::fabs(row.pips))) {
      std::string buffer;
      refused =
          Refusal{where + ": " + std::string(ShownName(e.name, buffer)) + " has " + NumberToText(pipsNow) + " pips, " +
                      NumberToText(pointsNow) + " points; the row says " + NumberToText(row.pips) + " pips but " +
                      NumberToText(row.points) + " points (change one, or both alike)" + "; nothing written",
                  kExitUsage};
      return std::nullopt;
    }
  }
  if (pointsNew) return Spread{row.points, true};
  if (pipsNew) return Spread{row.pips, false};
  return std::nullopt;
}

// Validate: the records to write with their new spreads; refuses an ask that is not finite, and a fixed
// spread that --fixed cannot write. Counts what --all leaves out and the fixed spreads left as they were.
struct Plan {
  std::vector<std::int32_t> records;
  std::vector<double> oldAsks;      // each record's ask as read, beside `records`, when they are printed
  std::int64_t leftOddPips = 0;     // --all in pips over symbols whose digits have no pips
  std::int64_t fixedUnchanged = 0;  // written symbols whose fixed spread keeps its old value
  std::int64_t leftNotFinite = 0;   // records set whose bid is not a number, which the save leaves
};

std::optional<Refusal> MakePlan(const SetRequest& request, SymbolTable& table, const LastWords& words, Plan& plan) {
  std::string buffer;
  plan.records.reserve(static_cast<std::size_t>(table.count));  // grown by doubling, it would copy itself over
  for (std::int32_t i = 0; i < table.count; ++i) {
    const Word word = words.Final(i);
    if (word.origin == Origin::kNone) continue;
    SymbolEntry& e = table.entries[static_cast<std::size_t>(i)];
    std::optional<Spread> spread = word.spread();
    if (word.origin == Origin::kSetRow) {
      std::optional<Refusal> refused;
      spread = RowSpread(word, e, words.Where(word), refused);
      if (refused) return refused;
      if (!spread) continue;  // the row says what the record has: its bytes stay
    }
    if (!spread->points && !HasPips(e.digits) && !request.allowOddPips) {
      if (word.origin == Origin::kAll) {
        ++plan.leftOddPips;
        continue;
      }
      const std::string where = word.origin == Origin::kSetRow ? words.Where(word) + ": " : "";
      return Refusal{where + NoPipsThere(ShownName(e.name, buffer), e.digits, spread->value) + "; nothing written",
                     kExitUsage};
    }
    // Named only in a refusal: a million records make no million strings.
    const auto symbol = [&] { return ShowControls(ShownName(e.name, buffer)) + " (index " + std::to_string(i) + ")"; };
    e.spread = PipsOf(*spread, e.digits);
    // The save's own rule, applied before a dry run or a backup.
    const EntrySave save = SaveOf(e);
    if (save == EntrySave::kRefuses) {
      return Refusal{"the spread of " + symbol() + " gives no finite ask; nothing written", kExitUsage};
    }
    if (save == EntrySave::kLeaves) {
      ++plan.leftNotFinite;
      continue;
    }
    if (e.fixedSpread != 0) {
      if (request.fixed) {
        const double points = PointsOf(*spread, e.digits);
        const double whole = std::round(points);
        if (!(whole >= 1 && whole <= std::numeric_limits<std::uint32_t>::max()) ||
            std::fabs(points - whole) > 1e-9 * std::max(1.0, std::fabs(points))) {
          return Refusal{symbol() + " has a fixed spread: " + Tidy(spread->value) +
                             (spread->points ? " points" : " pips") + " is " + Tidy(points) +
                             " points, not a whole number of points above 0 (--fixed writes the fixed spread)" +
                             "; nothing written",
                         kExitUsage};
        }
        e.fixedSpread = static_cast<std::uint32_t>(whole);
        e.spread = PipsFromPoints(e.digits, whole);
      } else {
        ++plan.fixedUnchanged;
      }
    }
    plan.records.push_back(i);
    if (request.dryRun || request.json) plan.oldAsks.push_back(e.ask);
  }
  return std::nullopt;
}

// The records written or to be written, as a table or as JSON.
void PrintRecords(const SymbolTable& table, const Plan& plan, bool json, std::ostream& out) {
  const std::vector<std::int32_t>& records = plan.records;
  const auto cells = [&](std::size_t k) {
    const std::int32_t i = records[k];
    const SymbolEntry& e = table.entries[static_cast<std::size_t>(i)];
    const double ask = AskFromSpread(e);
    return std::vector<std::string>{std::to_string(i),
                                    ShowControls(NameToUtf8(e.name)),
                                    std::to_string(e.digits),
                                    NumberToText(e.bid),
                                    NumberToText(plan.oldAsks[k]),
                                    NumberToText(ask),
                                    NumberToText(e.spread),
                                    NumberToText(SpreadInPoints(e.digits, e.bid, ask))};
  };
  if (json) {
    out << '[';
    for (std::size_t k = 0; k < records.size(); ++k) {
      const SymbolEntry& e = table.entries[static_cast<std::size_t>(records[k])];
      const double ask = AskFromSpread(e);
      const nlohmann::ordered_json row = {
          {"index", records[k]},        {"name", NameToUtf8(e.name)},
          {"digits", e.digits},         {"bid", e.bid},
          {"old_ask", plan.oldAsks[k]}, {"new_ask", ask},
          {"spread", e.spread},         {"points", SpreadInPoints(e.digits, e.bid, ask)}};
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

// Save: the core's save of the planned records.
std::optional<Refusal> Save(const SetRequest& request, SymbolTable& table, const Plan& plan, FileSystem& files,
                            std::ostream& err) {
  const std::string& file = request.file;
  SaveOutcome outcome;
  try {
    SaveOptions options;
    options.writeFixed = request.fixed;
    options.lock = !request.noLock;
    if (request.noLock) {
      Say(err, "warning: writing " + Quoted(file) + " without the lock: nothing keeps another writer out");
    }
    outcome = SaveSymbolFile(table, plan.records, files, options);
  } catch (const std::bad_alloc&) {
    return Refusal{"not enough memory while writing " + Quoted(file) +
                   "; some asks may be written, list the file to see which"};
  }
  if (outcome.status == SaveStatus::kNoFiniteAsk) return Refusal{outcome.reason + "; nothing written", kExitUsage};
  if (!outcome.ok()) return Refusal{SaveFailure(outcome, plan.records)};
  return std::nullopt;
}

std::string Asks(std::size_t n) { return std::to_string(n) + (n == 1 ? " ask" : " asks"); }

// Report: what was written, then what was left as it was.
int Report(const SetRequest& request, const SymbolTable& table, const Plan& plan, std::ostream& out,
           std::ostream& err) {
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
    PrintRecords(table, plan, true, out);
  } else if (request.dryRun) {
    PrintRecords(table, plan, false, out);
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

}  // namespace

int SetCommand(const SetRequest& request, std::ostream& out, std::ostream& err, FileSystem& files, InputSource& input) {
  std::optional<Spread> all;
  std::vector<Assignment> assignments;
  if (auto refused = ParseCommandLine(request, all, assignments)) return Refused(*refused, err);

  if (!request.anyHeader) {
    if (auto notSymbols = NotASymbolFile(request.file, files)) {
      Say(err, *notSymbols + " (--any-header writes it anyway); nothing written");
      return kExitFailed;
    }
  }
  std::optional<SymbolTable> table = LoadTable(request.file, err, files);
  if (!table) return kExitFailed;

  LastWords words(request, *table);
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
  if (!words.unknown().empty()) return Refused({words.unknown().Message(*table, request.file)}, err);

  Plan plan;
  if (auto refused = MakePlan(request, *table, words, plan)) return Refused(*refused, err);
  if (request.dryRun) return Report(request, *table, plan, out, err);
  if (!plan.records.empty()) {
    if (request.backup) {
      if (auto refused = Backup(request.file, request.force, files)) return Refused(*refused, err);
    }
    if (auto refused = Save(request, *table, plan, files, err)) return Refused(*refused, err);
  }
  return Report(request, *table, plan, out, err);
}

}  // namespace qvx
