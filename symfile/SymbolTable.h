// The symbol table and its two passes over a terminal's Symbols.sel: the load,
// which reads every complete record into an entry with its spread in pips, and
// the save, which writes ask = bid + spread back into each entry's record in
// place; and the edit, which does the same for chosen records without a table.
// This is the core's public header; it holds no window code and no pass shows
// or logs anything: each reports its outcome to the caller.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "symfile/FileAccess.h"
#include "symfile/Format.h"
#include "symfile/PriceCodec.h"
#include "symfile/Result.h"

namespace qvx {

// A symbol's name, at most 11 8-bit characters, held inside its entry: a table
// of millions of entries then holds no string of its own, and freeing it frees
// nothing per entry. The characters are padded with NUL, which no name holds;
// a name made with no characters is empty.
class SymbolName {
 public:
  static constexpr std::size_t kCapacity = format::kNameSize;
  using Padded = std::array<char, kCapacity>;

  constexpr SymbolName() = default;

  constexpr const char* data() const { return text_.data(); }
  constexpr std::size_t size() const {
    std::size_t n = 0;
    while (n < kCapacity && text_[n] != '\0') ++n;
    return n;
  }
  constexpr bool empty() const { return text_[0] == '\0'; }
  constexpr std::string_view view() const { return {text_.data(), size()}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  std::string str() const { return std::string(view()); }

  // The characters in place, for the load to write: at most kCapacity, then NUL.
  Padded& padded() { return text_; }

  friend constexpr bool operator==(const SymbolName& a, std::string_view b) { return a.view() == b; }
  friend constexpr bool operator==(const SymbolName&, const SymbolName&) = default;

 private:
  Padded text_{};
};

// The fields in an order that leaves no padding: a table of a million entries
// is 64 MB. `SymbolEntry{}` is all zero, its names empty.
struct SymbolEntry {
  double bid = 0;  // prices as stored
  double ask = 0;
  double secondAsk = 0;           // the ask field at record offset 72, as stored (real files differ from ask)
  double spread = 0;              // in pips
  std::uint32_t fixedSpread = 0;  // the record's fixed spread in points, 0 for a variable spread
  std::int16_t digits = 0;        // the record's digits byte, 0 to 255
  SymbolName name;                // the name field normalised
  // The name field's bytes as read; the save checks them against the file.
  std::array<std::uint8_t, format::kNameSize> nameField{};
};
static_assert(sizeof(SymbolEntry) == 64,
              "an entry is 64 bytes: four prices, the fixed spread, the digits and two names");

// Grows a vector without making its new elements, so that the load can size
// the table at once and have its parts, on several threads, make each entry
// where it stands: zeroing the table first, on one thread, would take back
// most of what the parts gain. Elements made from a value are made as usual.
template <class T>
struct UnmadeAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;
  template <class U>
  void construct(U* /*p*/) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Whoever grows a table by resize() makes each new entry (as the load does).
using SymbolEntries = std::vector<SymbolEntry, UnmadeAllocator<SymbolEntry>>;

struct SymbolTable {
  SymbolEntries entries;   // entry i is record i of the file
  std::int32_t count = 0;  // the number of entries listed, shown and written
  // The current row: unset until the settings file or a selection sets it.
  std::optional<double> currentIndex;
  std::string symbolFilePath;  // UTF-8
};

// The entries listed, shown and written: 0 to count - 1, as far as the table holds them.
inline std::size_t ListedCount(const SymbolTable& table) {
  return table.count <= 0 ? 0 : std::min(static_cast<std::size_t>(table.count), table.entries.size());
}

// Price difference to pips: 100 for digits 2 or 3, otherwise 10000.
constexpr double PipFactor(int digits) { return digits == 2 || digits == 3 ? 100.0 : 10000.0; }

// Whether a pip means anything for a symbol of these digits: only for 2 to 5.
// An index quoted with 0, 1 or more than 5 digits gets the factor 10000 too,
// but a spread typed in pips there is almost never what the trader meant.
constexpr bool HasPips(int digits) { return digits >= 2 && digits <= 5; }

// Price difference to points, one unit in the last digit: 10^digits.
double PointFactor(int digits);

// A spread in points as pips, and back: points × PipFactor ÷ PointFactor.
double PipsFromPoints(int digits, double points);
double PointsFromPips(int digits, double pips);

// R: a binary64 rounded to one decimal place, halves away from zero.
double RoundToTenth(double x);

// spread = R(R(f * ask) - R(f * bid)) with f = PipFactor(digits).
double SpreadInPips(int digits, double bid, double ask);

// The same in points: R(R(p * ask) - R(p * bid)) with p = PointFactor(digits).
double SpreadInPoints(int digits, double bid, double ask);

// The name field's bytes, NUL made blank anywhere, leading and trailing blanks
// removed (only code 32; tabs and the rest stay).
SymbolName NormaliseName(std::span<const std::uint8_t, format::kNameSize> field);

// Whether NormaliseName(field) is `name`, found without making the name: most
// fields differ from a name in their first bytes.
bool NameFieldIs(std::span<const std::uint8_t, format::kNameSize> field, std::string_view name);

// The ask the save writes for an entry: bid + spread / PipFactor(digits), unrounded.
inline double AskFromSpread(const SymbolEntry& entry) { return entry.bid + entry.spread / PipFactor(entry.digits); }

// What the save does with an entry it is to write: a record whose bid is not
// finite is never written (its bytes stay); a finite bid whose new ask would
// be infinite or NaN refuses the whole save; every other entry is written.
enum class EntrySave { kWrites, kLeaves, kRefuses };
inline EntrySave SaveOf(const SymbolEntry& entry) {
  if (!std::isfinite(entry.bid)) return EntrySave::kLeaves;
  return std::isfinite(AskFromSpread(entry)) ? EntrySave::kWrites : EntrySave::kRefuses;
}

// Loads table.symbolFilePath into the table, opened read-only. A complete scan
// replaces the entries and count; any failure leaves the table with no entries,
// so a later save can never pair this file's bids with an earlier load's spreads.
// A file that holds no complete record loads as a table of no entries. Only
// entries and count change. It shows nothing: prices take the codec's
// bit-level path, which has no message.
Status LoadSymbolFile(SymbolTable& table, FileSystem& files = RealFileSystem());

enum class SaveStatus {
  kWritten,      // every entry's ask written and flushed
  kMissing,      // the file is not there (any more); nothing written, nothing created
  kNotOpened,    // the file could not be opened for writing; nothing written
  kChanged,      // the file no longer holds the records as the table last read or wrote them; nothing written
  kUnreadable,   // the file could not be read back to check it; nothing written
  kNoFiniteAsk,  // a finite bid at `failedRecord` would get an infinite or NaN ask; nothing written
  kWriteFailed,  // a write failed at `failedRecord`, or the file was cut short there; records before it are written
  kChangedWhileWriting,  // another program rewrote record `failedRecord` while the save stored it (its new
                         // ask may be stale); records before it are written
  kFlushFailed,          // every ask written, but the storage did not confirm them
  kBusy,                 // another program held the write lock for the whole wait; nothing written
  kLockRefused,          // the file system takes no locks, so the write lock could not be had; nothing written
  kReplaced,             // every ask written and flushed, but the path now names another file (or none)
};

struct SaveOptions {
  // How long a save waits for another writer of the same file to finish.
  std::chrono::milliseconds lockWait{3000};
  // Also write each stored record's fixed spread (record offset 40) from its
  // entry's `fixedSpread`, where that is not 0; by default only the asks.
  bool writeFixed = false;
  // Take the writers' advisory lock; false writes without it, for a file
  // system that refuses locks.
  bool lock = true;
};

struct SaveOutcome {
  SaveStatus status = SaveStatus::kWritten;
  std::int32_t failedRecord = -1;  // the record a change or write failure was found at, or -1
  std::string reason;              // one clause naming the file, and the symbol where there is one; empty when written
  std::int64_t stored = 0;         // the records whose asks hold their new values on return
  std::int64_t leftNotFinite = 0;  // records to write left as they are because their bid is not finite

  bool ok() const { return status == SaveStatus::kWritten; }
};

// Writes, for entries 0 to count - 1, AskFromSpread at record offsets 120 and
// 72 and touches no other byte (but offset 40 under `writeFixed`). An entry
// whose bid is not finite is never written: its record keeps every byte. It
// holds the writers' advisory lock on the file throughout. Before the first
// byte changes it checks that the file still holds `count` complete records
// whose name, digits and bid bytes are those of the table, and that each
// record to write still holds the asks the table last read or wrote there;
// each record is checked again just before its asks are stored, and its name,
// digits and bid read again just after. It never creates a file or makes one
// longer, flushes before it reports success, and reports success only when
// the path still names the file written. Every entry whose asks it stored
// then holds them in `ask` and `secondAsk`, so that the table is what was last
// read or written; nothing else in the table changes.
SaveOutcome SaveSymbolFile(SymbolTable& table, FileSystem& files = RealFileSystem(), const SaveOptions& options = {});

// The same check, then writes only the records listed in `records` (indices
// below count, ascending, each once); every other record keeps every byte.
// An index outside that rule writes nothing and is reported as a failed write.
SaveOutcome SaveSymbolFile(SymbolTable& table, std::span<const std::int32_t> records,
                           FileSystem& files = RealFileSystem(), const SaveOptions& options = {});

// A record of the file where it stands, read only when asked: its name alone
// costs a name, its whole entry a load's work.
class SymbolRecord {
 public:
  explicit SymbolRecord(std::span<const std::uint8_t, format::kRecordSize> bytes) : bytes_(bytes) {}
  SymbolName Name() const;                   // the name field normalised
  bool NameIs(std::string_view name) const;  // whether Name() is `name`
  SymbolEntry Entry() const;                 // every field as the load reads it, the spread computed
  // The fields as stored (the name field, digits, prices, fixed spread), without the normalised
  // name and the spread, which cost most of an entry's making: for a decision that needs neither.
  SymbolEntry Stored() const;

 private:
  std::span<const std::uint8_t, format::kRecordSize> bytes_;
};

// An edit of the file in place for a program that decides from the records
// themselves what to write (qvx set), where no table of the whole file is
// held: the file is opened and viewed once and, for writing, holds the
// writers' lock from the first read to the last store. Only the records
// chosen are written, each under the save's rules: its entry is made again
// from its bytes just before its store and decided again, so the ask stored
// is always its bid as it stands plus the spread meant, and its symbol is
// read again just after the store.
class SymbolFileEdit {
 public:
  enum class Access { kRead, kWrite };
  explicit SymbolFileEdit(std::string path, FileSystem& files = RealFileSystem());
  ~SymbolFileEdit();
  SymbolFileEdit(const SymbolFileEdit&) = delete;
  SymbolFileEdit& operator=(const SymbolFileEdit&) = delete;

  // Opens the file, for writing with the lock unless `options.lock` is false,
  // and views its complete records. A failure says why, as a save would
  // (kMissing, kNotOpened, kBusy, kLockRefused, kUnreadable); kRead never locks.
  SaveOutcome Open(Access access, const SaveOptions& options = {});
  // The complete records viewed, 0 before an open succeeds.
  std::uint64_t records() const;
  // The file's first bytes, as many of the header's as it holds.
  Result<std::vector<std::uint8_t>> Header();

  // Visits the records in order until `visit` gives false. A record that can
  // no longer be read ends it with a failure naming the file and the record.
  using RecordVisit = std::function<bool(std::int32_t index, const SymbolRecord& record)>;
  Status Scan(const RecordVisit& visit);

  // The entry to store at a record, decided from the record as it stands
  // now: `entry` comes holding the record's fields as stored (Stored()), and
  // the decision sets its spread (and, under `writeFixed`, its fixed spread);
  // false when the record is no longer the one meant. Its name field, digits
  // and bid stay the record's.
  using Decide = std::function<bool(std::int32_t index, const SymbolRecord& now, SymbolEntry& entry)>;
  // Writes the records listed (below records(), ascending, each once) as the
  // save does, then flushes and confirms. A record whose decision is nothing,
  // or whose entry the save would not write (SaveOf), ends the write there as
  // kChangedWhileWriting; the records before it stay written. Only for an
  // edit opened for writing.
  SaveOutcome Write(std::span<const std::int32_t> records, const Decide& decide);

 private:
  class Pass;
  std::string path_;
  FileSystem& files_;
  std::unique_ptr<Pass> pass_;
};

}  // namespace qvx
