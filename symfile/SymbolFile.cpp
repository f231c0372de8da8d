// The load and save passes over Symbols.sel, and the edit in place. All go
// through the FileAccess seam in chunks of whole records, so a file of
// millions of records is never held in memory whole, and every price takes the
// price codec's bit-level path both ways. The table's save and the edit share
// one write pass (open, lock, map, store with its checks, flush, confirm); they
// differ only in where the entries stored come from. A large file loads in
// parts on a few threads; the writes run on the caller's alone.
#include <algorithm>
#include <array>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "symfile/ByteSlice.h"
#include "symfile/Charset.h"
#include "symfile/LargePages.h"
#include "symfile/PriceCodec.h"
#include "symfile/SymbolTable.h"

namespace qvx {
namespace {

using format::kRecordSize;
using PriceBytes = std::array<std::uint8_t, format::kPriceSize>;

constexpr std::uint64_t kChunkRecords = 8192;  // 1 MiB of records per read

// A price's bytes as the save stores them and checks them.
PriceBytes WritePrice(double x) { return FieldFromPrice(x); }
PriceBytes StoredBytes(double x) { return FieldFromPrice(x); }

// The record's length is checked once, when its view is cut; each field's place
// inside it is checked against the record size when this compiles.
using RecordSlice = FixedSlice<kRecordSize>;

// From 2^52 on every binary64 is a whole number.
constexpr double kWholeFrom = 4503599627370496.0;

// std::round(y) for finite y: the nearest whole number, halves away from zero,
// with the sign of y on a zero. mingw-w64's round takes the largest binary64
// below one half to 1, where this gives 0.
double RoundHalfAway(double y) {
#if FLT_EVAL_METHOD == 0
  if (std::fabs(y) >= kWholeFrom) return y;
  // Adding and taking away 2^52 leaves y rounded to a whole number, halves to even.
  const double big = std::copysign(kWholeFrom, y);
  const double nearest = (y + big) - big;
  // A half is exact, and so is y moved half a unit away from zero.
  const double rounded = std::fabs(y - nearest) == 0.5 ? y + std::copysign(0.5, y) : nearest;
  return std::copysign(rounded, y);
#else
  // Where sums are carried wider than binary64, adding 2^52 would not round.
  return std::round(y);
#endif
}

}  // namespace

double RoundToTenth(double x) {
  // x * 10 could overflow from 2^52 on, and there x is whole anyway; NaN fails the test too.
  if (!(std::fabs(x) < kWholeFrom)) return x;
  return RoundHalfAway(x * 10.0) / 10.0;
}

double SpreadInPips(int digits, double bid, double ask) {
  const double f = PipFactor(digits);
  return RoundToTenth(RoundToTenth(f * ask) - RoundToTenth(f * bid));
}

double PointFactor(int digits) {
  // The powers a digits byte can name up to 22 are exact binary64 values, the
  // ones pow gives; a table spares listing a million rows a pow call each.
  static constexpr std::array<double, 23> kPowers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return digits >= 0 && static_cast<std::size_t>(digits) < kPowers.size() ? kPowers[static_cast<std::size_t>(digits)]
                                                                          : std::pow(10.0, digits);
}

double PipsFromPoints(int digits, double points) { return points * PipFactor(digits) / PointFactor(digits); }

double PointsFromPips(int digits, double pips) { return pips * PointFactor(digits) / PipFactor(digits); }

double SpreadInPoints(int digits, double bid, double ask) {
  const double p = PointFactor(digits);
  return RoundToTenth(RoundToTenth(p * ask) - RoundToTenth(p * bid));
}

SymbolName NormaliseName(std::span<const std::uint8_t, format::kNameSize> field) {
  const auto blank = [](std::uint8_t b) { return b == 0 || b == ' '; };
  std::size_t first = 0;
  std::size_t end = field.size();
  while (first < end && blank(field[first])) ++first;
  while (end > first && blank(field[end - 1])) --end;
  SymbolName name;
  for (std::size_t k = first; k < end; ++k)
    name.padded()[k - first] = field[k] == 0 ? ' ' : static_cast<char>(field[k]);
  return name;
}

bool NameFieldIs(std::span<const std::uint8_t, format::kNameSize> field, std::string_view name) {
  const auto blank = [](std::uint8_t b) { return b == 0 || b == ' '; };
  const auto byte = [](char c) { return static_cast<std::uint8_t>(c); };
  // A name that starts or ends blank is never a field's: only the longer way tells it.
  if (name.empty() || name.size() > field.size() || blank(byte(name.front())) || blank(byte(name.back()))) {
    return NormaliseName(field) == name;
  }
  std::size_t first = 0;
  while (first < field.size() && blank(field[first])) ++first;
  if (field.size() - first < name.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    const std::uint8_t b = field[first + k];
    if ((b == 0 ? byte(' ') : b) != byte(name[k])) return false;
  }
  return std::all_of(field.begin() + static_cast<std::ptrdiff_t>(first + name.size()), field.end(), blank);
}

namespace {

// The fields of a record as stored, into an entry made where it stands.
SymbolEntry& MakeStoredFields(SymbolEntry* slot, const RecordSlice& record) {
  using namespace format;
  SymbolEntry& entry = *::new (static_cast<void*>(slot)) SymbolEntry;
  // A copy of known length, which the compiler makes in place of a call.
  std::memcpy(entry.nameField.data(), record.View<kNameOffset, kNameSize>().data(), kNameSize);
  entry.digits = record.ReadByte<kDigitsOffset>();
  entry.bid = PriceFromField(record.View<kBidOffset, kPriceSize>());
  entry.ask = PriceFromField(record.View<kAskOffset, kPriceSize>());
  entry.secondAsk = PriceFromField(record.View<kSecondAskOffset, kPriceSize>());
  entry.fixedSpread = record.ReadLittleEndian<kFixedSpreadOffset, std::uint32_t>();
  return entry;
}

// Makes the entry of a record where it stands in the table, its spread computed.
void MakeEntry(SymbolEntry* slot, const RecordSlice& record) {
  SymbolEntry& entry = MakeStoredFields(slot, record);
  entry.name = NormaliseName(record.View<format::kNameOffset, format::kNameSize>());
  entry.spread = SpreadInPips(entry.digits, entry.bid, entry.ask);
}

// Makes the entries of the records in `chunk`, which holds whole records, from `first` on.
void MakeEntries(std::span<const std::uint8_t> chunk, SymbolEntry* first) {
  const ByteSlice slice(chunk);
  for (std::size_t at = 0; at + kRecordSize <= chunk.size(); at += kRecordSize) {
    const auto record = slice.Fixed<kRecordSize>(at);
    assert(record && "a chunk holds whole records");
    MakeEntry(first++, *record);
  }
}

constexpr std::size_t kPassChunk = kChunkRecords * kRecordSize;

std::uint64_t RecordHolding(std::uint64_t fileOffset) {
  return fileOffset < format::kHeaderSize ? 0 : (fileOffset - format::kHeaderSize) / kRecordSize;
}

// The complete records of a file of `size` bytes, as many as a table can list.
Result<std::uint64_t> ListableRecords(std::uint64_t size, const std::string& path) {
  const std::uint64_t records = format::CompleteRecords(size);
  if (records > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return Error{Quoted(path) + " holds more records than a table can list"};
  }
  return records;
}

// Each chunk of whole records with the index of its first record; false ends the reading there.
using RecordChunks = std::function<bool(std::uint64_t first, std::span<const std::uint8_t> chunk)>;

// Records [0, records) read through ReadAt a chunk at a time.
Status ReadChunks(RandomAccessFile& file, std::uint64_t records, const RecordChunks& visit) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(records, kChunkRecords) * kRecordSize));
  for (std::uint64_t first = 0; first < records; first += kChunkRecords) {
    const std::uint64_t n = std::min(kChunkRecords, records - first);
    const std::span<std::uint8_t> chunk(buffer.data(), static_cast<std::size_t>(n * kRecordSize));
    if (Status read = file.ReadAt(format::RecordOffset(first), chunk); !read) {
      return Error{read.reason() + " (record " + std::to_string(first) + ")"};
    }
    if (!visit(first, chunk)) return {};
  }
  return {};
}

// Records [first, end) read through a view of `file`, where the system keeps
// them. A file cut short meanwhile ends the reading as a short read would,
// also where the cut falls inside the view's last page, which reads as zeros
// there without a fault: the file's size says so.
Status ViewChunks(MappedRegion& view, RandomAccessFile& file, const std::string& path, std::uint64_t first,
                  std::uint64_t end, const RecordChunks& visit) {
  MapFault fault;
  const Status passed = view.Pass(
      format::RecordOffset(first), kPassChunk,
      [&](std::uint64_t offset, std::span<std::uint8_t> chunk) {
        const std::uint64_t at = RecordHolding(offset);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size() / kRecordSize, end - at));
        return visit(at, chunk.first(n * kRecordSize)) && at + n < end;
      },
      fault);
  if (!passed) {
    return Error{(fault.cutShort ? Quoted(path) + " ended early" : passed.reason()) + " (record " +
                 std::to_string(RecordHolding(fault.offset)) + ")"};
  }
  const Result<std::uint64_t> size = file.Size();
  if (!size) return Error{size.reason()};
  if (const std::uint64_t whole = format::CompleteRecords(size.value()); whole < end) {
    return Error{Quoted(path) + " ended early (record " + std::to_string(std::max(whole, first)) + ")"};
  }
  return {};
}

// Makes the entries of each chunk's records where they stand in the table.
RecordChunks IntoEntries(SymbolEntry* entries) {
  return [entries](std::uint64_t first, std::span<const std::uint8_t> chunk) {
    MakeEntries(chunk, entries + first);
    return true;
  };
}

// A large file is read in parts on as many threads as the machine runs at
// once, up to a few: one thread alone is held back by how fast the system
// hands it the table's fresh memory, not by the work on the records.
constexpr std::uint64_t kRecordsPerPart = 1 << 15;
constexpr unsigned kMostParts = 4;

unsigned PartsFor(std::uint64_t records) {
  if (records < 2 * kRecordsPerPart) return 1;  // asking the system for its processors costs a file read
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::clamp<std::uint64_t>(records / kRecordsPerPart, 1, std::min(threads, kMostParts)));
}

// The failure of the earliest part that failed, which names the earliest
// record that could not be read; success when none did.
Status EarliestFailure(std::span<const Status> results) {
  for (const Status& result : results) {
    if (!result) return result;
  }
  return {};
}

// The load's pass over a read-only view, in parts on threads of their own.
// Memory running out on any thread is thrown again on this one, once every
// part has stopped.
Status ScanView(MappedRegion& view, RandomAccessFile& file, const std::string& path, std::uint64_t records,
                SymbolEntry* entries) {
  const unsigned parts = PartsFor(records);
  std::array<Status, kMostParts> results;
  std::array<bool, kMostParts> outOfMemory{};
  const auto scan = [&](unsigned p) noexcept {
    try {
      results[p] = ViewChunks(view, file, path, records * p / parts, records * (p + 1) / parts, IntoEntries(entries));
    } catch (const std::bad_alloc&) {
      outOfMemory[p] = true;
    }
  };
  std::array<std::thread, kMostParts> helpers;
  for (unsigned p = 1; p < parts; ++p) {
    try {
      helpers[p] = std::thread(scan, p);
    } catch (const std::exception&) {  // std::system_error or std::bad_alloc: no thread to be had
      scan(p);                         // this one reads the part itself
    }
  }
  scan(0);
  for (std::thread& helper : helpers) {
    if (helper.joinable()) helper.join();
  }
  if (std::find(outOfMemory.begin(), outOfMemory.end(), true) != outOfMemory.end()) throw std::bad_alloc();
  return EarliestFailure(std::span(results).first(parts));
}

}  // namespace

Status LoadSymbolFile(SymbolTable& table, FileSystem& files) {
  // Cleared first, so that any failure below leaves no entries.
  table.entries = {};
  table.count = 0;
  const std::string& path = table.symbolFilePath;
  OpenedFile opened = files.Open(path, OpenMode::kRead);
  if (!opened.file) return Error{opened.reason};
  const Result<std::uint64_t> size = opened.file->Size();
  if (!size) return Error{size.reason()};

  const Result<std::uint64_t> listable = ListableRecords(size.value(), path);
  if (!listable) return Error{listable.reason()};
  const std::uint64_t records = listable.value();
  SymbolEntries entries;
  Status scanned;
  try {
    entries.reserve(static_cast<std::size_t>(records));
    PreferLargePages(entries.data(), entries.capacity() * sizeof(SymbolEntry));
    entries.resize(static_cast<std::size_t>(records));  // makes no entry: the scan makes each where it stands
    // Through a read-only view where the file offers one: the bytes are read
    // where the system keeps them, with no copy on the way.
    const std::unique_ptr<MappedRegion> view =
        records == 0 ? nullptr : opened.file->MapForReading(format::RecordOffset(records));
    scanned = view ? ScanView(*view, *opened.file, path, records, entries.data())
                   : ReadChunks(*opened.file, records, IntoEntries(entries.data()));
  } catch (const std::bad_alloc&) {
    return Error{"not enough memory to load the " + std::to_string(records) + " records of " + Quoted(path)};
  }
  if (!scanned) return scanned;
  table.entries = std::move(entries);
  table.count = static_cast<std::int32_t>(table.entries.size());
  return {};
}

namespace {

using WritableRecord = WritableFixedSlice<kRecordSize>;

bool SamePrice(std::span<const std::uint8_t, format::kPriceSize> field, double x) {
  const PriceBytes stored = StoredBytes(x);
  return std::memcmp(field.data(), stored.data(), stored.size()) == 0;
}

// Whether a record still holds the symbol its entry was read from: the same
// name field, digits and bid bytes.
bool SameSymbol(const SymbolEntry& entry, const RecordSlice& record) {
  using namespace format;
  return std::memcmp(record.View<kNameOffset, kNameSize>().data(), entry.nameField.data(), kNameSize) == 0 &&
         record.ReadByte<kDigitsOffset>() == entry.digits &&
         SamePrice(record.View<kBidOffset, kPriceSize>(), entry.bid);
}

// The same, and both its asks as the table last read or wrote them.
bool SameRecord(const SymbolEntry& entry, const RecordSlice& record) {
  using namespace format;
  return SameSymbol(entry, record) && SamePrice(record.View<kAskOffset, kPriceSize>(), entry.ask) &&
         SamePrice(record.View<kSecondAskOffset, kPriceSize>(), entry.secondAsk);
}

// The records a save writes, in ascending order: every listed one, or a caller's list.
class RecordList {
 public:
  RecordList() = default;
  explicit RecordList(std::uint64_t count) : size_(count) {}
  explicit RecordList(std::span<const std::int32_t> listed) : listed_(listed), size_(listed.size()), every_(false) {}

  std::uint64_t size() const { return size_; }
  std::uint64_t operator[](std::uint64_t n) const {
    return every_ ? n : static_cast<std::uint64_t>(listed_[static_cast<std::size_t>(n)]);
  }
  // How many of the first `n` to write lie below record `k`.
  std::uint64_t Below(std::uint64_t k, std::uint64_t n) const {
    if (every_) return std::min(k, n);
    const auto first = listed_.begin();
    return static_cast<std::uint64_t>(
        std::lower_bound(first, first + static_cast<std::ptrdiff_t>(n), k,
                         [](std::int32_t i, std::uint64_t bound) { return static_cast<std::uint64_t>(i) < bound; }) -
        first);
  }

 private:
  std::span<const std::int32_t> listed_;
  std::uint64_t size_ = 0;
  bool every_ = true;
};

// Whether `records` is a list of listed records in order, each once; the reason why not, or nothing.
std::optional<SaveOutcome> NotInOrder(std::span<const std::int32_t> records, std::uint64_t count) {
  for (std::size_t k = 0; k < records.size(); ++k) {
    const bool inRange = records[k] >= 0 && static_cast<std::uint64_t>(records[k]) < count;
    if (!inRange || (k > 0 && records[k] <= records[k - 1])) {
      return SaveOutcome{SaveStatus::kWriteFailed, records[k],
                         "record " + std::to_string(records[k]) + " is not a listed record in order; nothing written"};
    }
  }
  return std::nullopt;
}

// What a pass stores into a record that holds `record` now, and the entry it stores.
enum class ToStore { kStore, kLeave, kChanged };

// Where the entries a pass stores come from: a table read before the pass, or
// each record itself as the pass reaches it.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // The entry to store at record i, which holds `record` now, in `entry`.
  virtual ToStore At(std::uint64_t i, const RecordSlice& record, SymbolEntry& entry) = 0;
  // The records' stores stood for the first `done` of `writes`: how many asks the file holds anew.
  virtual std::int64_t Stood(const RecordList& writes, std::uint64_t done) = 0;
  // The symbol of record i for a message, or empty.
  virtual SymbolName NameOf(std::uint64_t i) = 0;
};

// The file's side of every write: open, lock, map, store (each record checked
// just before and just after its store), flush and confirm. A step gives the
// outcome that ends the write, or nothing to go on.
class WritePass {
 public:
  using Stop = std::optional<SaveOutcome>;

  WritePass(const std::string& path, FileSystem& files, const SaveOptions& options)
      : path_(path), files_(files), options_(options) {}

  Stop Open(OpenMode mode) {
    opened_ = files_.Open(path_, mode);
    if (!opened_.file) {
      return Failed(opened_.failure == OpenFailure::kMissing ? SaveStatus::kMissing : SaveStatus::kNotOpened, -1,
                    opened_.reason);
    }
    identity_ = File().Identity();
    return {};
  }

  // One writer at a time: a second one waits, then gives up having written nothing.
  Stop Lock() {
    if (!options_.lock) return {};
    const Result<LockState> locked = File().Lock(options_.lockWait);
    if (!locked) return Failed(SaveStatus::kNotOpened, -1, locked.reason());
    if (locked.value() == LockState::kBusy) {
      return Failed(SaveStatus::kBusy, -1, "another program is writing " + Quoted(path_) + "; nothing written");
    }
    if (locked.value() == LockState::kRefused) {
      return Failed(SaveStatus::kLockRefused, -1,
                    "the file system of " + Quoted(path_) + " refuses locks; nothing written");
    }
    return {};
  }

  // The file must hold at least `count` records, or with no count given as
  // many as it holds now and a table can list; a view of them all, writable,
  // or for reading alone (none where the file offers no such view).
  Stop Map(std::optional<std::uint64_t> count, OpenMode mode = OpenMode::kReadWrite) {
    const Result<std::uint64_t> size = File().Size();
    if (!size) return Failed(SaveStatus::kUnreadable, -1, size.reason());
    const std::uint64_t present = format::CompleteRecords(size.value());
    firstBytes_ = static_cast<std::size_t>(std::min<std::uint64_t>(size.value(), format::kHeaderSize));
    if (!count) {
      const Result<std::uint64_t> listable = ListableRecords(size.value(), path_);
      if (!listable) return Failed(SaveStatus::kUnreadable, -1, listable.reason());
    }
    count_ = count.value_or(present);
    if (present < count_) {
      return Failed(SaveStatus::kChanged, present,
                    Quoted(path_) + " now holds " + std::to_string(present) + " records, not the " +
                        std::to_string(count_) + " it was read with");
    }
    if (count_ == 0) return {};
    if (mode == OpenMode::kRead) {
      region_ = File().MapForReading(format::RecordOffset(count_));
      return {};
    }
    Result<std::unique_ptr<MappedRegion>> mapped = File().Map(format::RecordOffset(count_));
    if (!mapped) return Failed(SaveStatus::kUnreadable, -1, mapped.reason());
    region_ = std::move(mapped.value());
    return {};
  }

  // The asks, record by record. The terminal takes no lock and may rewrite a
  // record meanwhile, so each is checked just before its store and its symbol
  // read again just after. The visit holds nothing that needs destroying: a
  // fault of the view leaves it at once.
  Stop Store(const RecordList& writes, EntrySource& source) {
    writes_ = writes;
    source_ = &source;
    if (!region_ || writes_.size() == 0) return {};
    std::optional<std::uint64_t> changedAt;
    bool changedAfterStore = false;
    const bool everyRecord = writes_.size() == count_;
    MapFault fault;
    const Status passed = region_->Pass(
        format::kHeaderSize + writes_[0] / kChunkRecords * kPassChunk, kPassChunk,
        [&](std::uint64_t offset, std::span<std::uint8_t> chunk) {
          const WritableByteSlice slice(chunk);
          const std::uint64_t first = RecordHolding(offset);
          const std::uint64_t end = first + chunk.size() / kRecordSize;
          // Every page of the chunk is stored into: all may be made writable at once.
          if (everyRecord) region_->WillStoreAll(offset, chunk.size());
          const std::uint64_t before = done_;
          for (; done_ < writes_.size() && writes_[done_] < end; ++done_) {
            const std::uint64_t i = writes_[done_];
            const auto record = slice.Fixed<kRecordSize>(static_cast<std::size_t>(i - first) * kRecordSize);
            assert(record && "a chunk holds whole records");
            const RecordStore result = StoreRecord(i, *record);
            if (result == RecordStore::kChangedBefore || result == RecordStore::kChangedAfter) {
              changedAt = i;
              changedAfterStore = result == RecordStore::kChangedAfter;
              if (changedAfterStore) ++done_;  // its asks went in all the same
              break;
            }
          }
          if (done_ > before) region_->StoresDone(offset, chunk.size());
          return !changedAt && done_ < writes_.size();
        },
        fault);
    if (!passed) {
      // A fault is felt a page at a time; the first record the file no longer holds whole may lie before it.
      std::uint64_t k = RecordHolding(fault.offset);
      if (fault.cutShort) k = std::min(k, WholeRecordsNow().value_or(k));
      StoredOnlyBelow(k);
      return Failed(SaveStatus::kWriteFailed, k, passed.reason() + ", at " + Named(k));
    }
    if (changedAt) return ChangedWhileWriting(*changedAt, changedAfterStore);
    // Stores past a shortened file's end, in its last page, are lost without a fault: the size says so.
    const Result<std::uint64_t> after = File().Size();
    if (!after) return Failed(SaveStatus::kFlushFailed, -1, after.reason());
    if (after.value() < format::RecordOffset(count_)) return CutShort(RecordHolding(after.value()));
    return {};
  }

  // Every store handed to the storage: the view's, then the file's own.
  Stop Flush() {
    if (region_) {
      if (Status flushed = region_->Flush(); !flushed) return Failed(SaveStatus::kFlushFailed, -1, flushed.reason());
    }
    if (Status flushed = File().Flush(); !flushed) return Failed(SaveStatus::kFlushFailed, -1, flushed.reason());
    return {};
  }

  // The asks are in the file that was opened; the path must still name it.
  Stop Confirm() {
    if (!identity_) return {};
    const Result<FileIdentity> now = files_.IdentityOf(path_);
    if (now && now.value() == *identity_) return {};
    return Failed(SaveStatus::kReplaced, -1,
                  Quoted(path_) + " was replaced while it was written; the file now there did not get the asks");
  }

  // The outcome with the count of asks stored.
  SaveOutcome Finish(SaveOutcome outcome) {
    if (source_ != nullptr) outcome.stored = source_->Stood(writes_, done_);
    return outcome;
  }

  Stop ChangedSince(std::uint64_t k) {
    return Failed(SaveStatus::kChanged, k, Named(k) + " of " + Quoted(path_) + " changed since it was read");
  }

  // "EURUSD (index 3)": the symbol as the source holds it, and its index.
  std::string Named(std::uint64_t i) {
    std::string index = "index " + std::to_string(i);
    const SymbolName name = source_ != nullptr ? source_->NameOf(i) : SymbolName{};
    return name.empty() ? index : NameToUtf8(name) + " (" + index + ")";
  }

  static SaveOutcome Failed(SaveStatus status, std::uint64_t k, std::string reason) {
    return {status, static_cast<std::int32_t>(k), std::move(reason)};
  }
  static SaveOutcome Failed(SaveStatus status, int noRecord, std::string reason) {
    return {status, noRecord, std::move(reason)};
  }

  void UseSource(EntrySource& source) { source_ = &source; }
  MappedRegion* region() { return region_.get(); }
  std::uint64_t count() const { return count_; }
  std::size_t firstBytes() const { return firstBytes_; }
  RandomAccessFile& File() { return *opened_.file; }

 private:
  enum class RecordStore { kStored, kLeft, kChangedBefore, kChangedAfter };

  // One record's asks, and its fixed spread when asked, between two checks.
  RecordStore StoreRecord(std::uint64_t i, const WritableRecord& record) {
    using namespace format;
    SymbolEntry entry;
    switch (source_->At(i, record.Reader(), entry)) {
      case ToStore::kStore:
        break;
      case ToStore::kLeave:
        return RecordStore::kLeft;  // its bytes stay as they are
      case ToStore::kChanged:
        return RecordStore::kChangedBefore;
    }
    const PriceBytes ask = WritePrice(AskFromSpread(entry));
    record.Store<kAskOffset, kPriceSize>(ask);
    record.Store<kSecondAskOffset, kPriceSize>(ask);
    if (options_.writeFixed && entry.fixedSpread != 0) {
      record.StoreLittleEndian<kFixedSpreadOffset, std::uint32_t>(entry.fixedSpread);
    }
    region_->AfterStore(RecordOffset(i));
    return SameSymbol(entry, record.Reader()) ? RecordStore::kStored : RecordStore::kChangedAfter;
  }

  Stop ChangedWhileWriting(std::uint64_t k, bool afterStore) {
    // A record that reads as zeros past a shortened file's end was cut, not rewritten.
    if (const std::optional<std::uint64_t> whole = WholeRecordsNow(); whole && *whole <= k) return CutShort(*whole);
    return Failed(SaveStatus::kChangedWhileWriting, k,
                  Named(k) + " of " + Quoted(path_) +
                      (afterStore ? " changed as its asks were stored; its new ask may be stale"
                                  : " changed while the file was written; its asks were not stored"));
  }

  Stop CutShort(std::uint64_t k) {
    StoredOnlyBelow(k);
    return Failed(SaveStatus::kWriteFailed, k,
                  Quoted(path_) + " was cut short by another program while it was written, at " + Named(k));
  }

  // The records the file holds whole now, when its size can be read.
  std::optional<std::uint64_t> WholeRecordsNow() {
    const Result<std::uint64_t> now = File().Size();
    if (!now) return std::nullopt;
    return format::CompleteRecords(now.value());
  }

  // Stores into record k and after it did not reach the file.
  void StoredOnlyBelow(std::uint64_t k) { done_ = writes_.Below(k, done_); }

  const std::string& path_;
  FileSystem& files_;
  const SaveOptions& options_;
  OpenedFile opened_;
  std::optional<FileIdentity> identity_;
  std::unique_ptr<MappedRegion> region_;  // destroyed before the file it views is closed
  std::uint64_t count_ = 0;               // the records viewed
  std::size_t firstBytes_ = 0;            // the header's bytes the file holds
  RecordList writes_;
  EntrySource* source_ = nullptr;
  std::uint64_t done_ = 0;  // the records to write whose stores stand, counted in order
};

// A table's save, in the steps it reads as: the asks checked against the one
// rule, then open, lock, map, check, store, flush and confirm. Whatever the
// end, the entries whose asks the file holds get them, so the table stays what
// was last read or written.
class SavePass final : public EntrySource {
 public:
  SavePass(SymbolTable& table, std::uint64_t count, RecordList writes, FileSystem& files, const SaveOptions& options)
      : table_(table), count_(count), writes_(writes), file_(table.symbolFilePath, files, options) {
    file_.UseSource(*this);
  }

  SaveOutcome Run() {
    SaveOutcome outcome = Steps().value_or(SaveOutcome{});
    outcome.leftNotFinite = leftNotFinite_;
    return file_.Finish(std::move(outcome));
  }

  ToStore At(std::uint64_t i, const RecordSlice& record, SymbolEntry& entry) override {
    entry = Entry(i);
    if (SaveOf(entry) != EntrySave::kWrites) return ToStore::kLeave;
    return SameRecord(entry, record) ? ToStore::kStore : ToStore::kChanged;
  }

  std::int64_t Stood(const RecordList& writes, std::uint64_t done) override {
    std::int64_t stored = 0;
    for (std::uint64_t n = 0; n < done; ++n) {
      SymbolEntry& entry = Entry(writes[n]);
      if (SaveOf(entry) != EntrySave::kWrites) continue;
      entry.ask = entry.secondAsk = AskFromSpread(entry);
      ++stored;
    }
    return stored;
  }

  SymbolName NameOf(std::uint64_t i) override {
    return i < table_.entries.size() ? table_.entries[static_cast<std::size_t>(i)].name : SymbolName{};
  }

 private:
  using Stop = WritePass::Stop;

  Stop Steps() {
    if (Stop stop = CheckAsks()) return stop;
    if (Stop stop = file_.Open(OpenMode::kReadWrite)) return stop;
    if (Stop stop = file_.Lock()) return stop;
    if (Stop stop = file_.Map(count_)) return stop;
    if (Stop stop = Check()) return stop;
    if (Stop stop = file_.Store(writes_, *this)) return stop;
    if (Stop stop = file_.Flush()) return stop;
    return file_.Confirm();
  }

  // The one rule, on the table alone: left records are counted, a finite bid
  // with no finite ask refuses the save before the file is opened.
  Stop CheckAsks() {
    std::optional<std::uint64_t> refused;
    for (std::uint64_t n = 0; n < writes_.size(); ++n) {
      switch (SaveOf(Entry(writes_[n]))) {
        case EntrySave::kWrites:
          break;
        case EntrySave::kLeaves:
          ++leftNotFinite_;
          break;
        case EntrySave::kRefuses:
          if (!refused) refused = writes_[n];
          break;
      }
    }
    if (!refused) return {};
    return WritePass::Failed(
        SaveStatus::kNoFiniteAsk, *refused,
        "the spread of " + file_.Named(*refused) + " gives no finite ask for " + Quoted(table_.symbolFilePath));
  }

  // Before the first byte changes: every record still holds its symbol, and
  // each to write the asks the table last read or wrote there.
  Stop Check() {
    MappedRegion* region = file_.region();
    if (region == nullptr || count_ == 0) return {};
    std::uint64_t next = 0;  // the next of the records to write
    std::optional<std::uint64_t> changedAt;
    MapFault fault;
    const Status checked = region->Pass(
        format::kHeaderSize, kPassChunk,
        [&](std::uint64_t offset, std::span<std::uint8_t> chunk) {
          const ByteSlice slice(chunk);
          const std::uint64_t first = RecordHolding(offset);
          for (std::size_t at = 0; at + kRecordSize <= chunk.size(); at += kRecordSize) {
            const std::uint64_t i = first + at / kRecordSize;
            const auto record = slice.Fixed<kRecordSize>(at);
            assert(record && "a chunk holds whole records");
            const bool toWrite = next < writes_.size() && writes_[next] == i;
            if (toWrite) ++next;
            const SymbolEntry& entry = Entry(i);
            const bool same = toWrite && SaveOf(entry) == EntrySave::kWrites ? SameRecord(entry, *record)
                                                                             : SameSymbol(entry, *record);
            if (!same) {
              changedAt = i;
              return false;
            }
          }
          return true;
        },
        fault);
    if (!checked) {
      if (fault.cutShort) return file_.ChangedSince(RecordHolding(fault.offset));
      return WritePass::Failed(SaveStatus::kUnreadable, -1, checked.reason());
    }
    if (changedAt) return file_.ChangedSince(*changedAt);
    return {};
  }

  SymbolEntry& Entry(std::uint64_t i) { return table_.entries[static_cast<std::size_t>(i)]; }

  SymbolTable& table_;
  const std::uint64_t count_;
  const RecordList writes_;
  WritePass file_;
  std::int64_t leftNotFinite_ = 0;
};

}  // namespace

SaveOutcome SaveSymbolFile(SymbolTable& table, FileSystem& files, const SaveOptions& options) {
  const std::uint64_t count = ListedCount(table);
  return SavePass(table, count, RecordList(count), files, options).Run();
}

SaveOutcome SaveSymbolFile(SymbolTable& table, std::span<const std::int32_t> records, FileSystem& files,
                           const SaveOptions& options) {
  const std::uint64_t count = ListedCount(table);
  if (std::optional<SaveOutcome> refused = NotInOrder(records, count)) return *refused;
  return SavePass(table, count, RecordList(records), files, options).Run();
}

SymbolName SymbolRecord::Name() const {
  return NormaliseName(bytes_.subspan<format::kNameOffset, format::kNameSize>());
}

bool SymbolRecord::NameIs(std::string_view name) const {
  return NameFieldIs(bytes_.subspan<format::kNameOffset, format::kNameSize>(), name);
}

SymbolEntry SymbolRecord::Entry() const {
  SymbolEntry entry;
  MakeEntry(&entry, RecordSlice(bytes_));
  return entry;
}

SymbolEntry SymbolRecord::Stored() const {
  SymbolEntry entry;
  MakeStoredFields(&entry, RecordSlice(bytes_));
  return entry;
}

// The edit's side of the write: each record's entry made from its bytes as
// they stand just before the store and handed to the caller's decision.
class SymbolFileEdit::Pass final : public EntrySource {
 public:
  Pass(const std::string& path, FileSystem& files, const SaveOptions& options)
      : options(options), file(path, files, this->options) {
    file.UseSource(*this);
  }

  ToStore At(std::uint64_t i, const RecordSlice& record, SymbolEntry& entry) override {
    MakeStoredFields(&entry, record);
    // Kept apart, not as a copy of the entry just written, which the processor would wait for.
    const double bid = entry.bid;
    const std::int16_t digits = entry.digits;
    if (!(*decide)(static_cast<std::int32_t>(i), SymbolRecord(record.View<0, kRecordSize>()), entry)) {
      return ToStore::kChanged;
    }
    // The record is stored as it stood when decided, and read again against that just after.
    std::memcpy(entry.nameField.data(), record.View<format::kNameOffset, format::kNameSize>().data(),
                format::kNameSize);
    entry.digits = digits;
    entry.bid = bid;
    return SaveOf(entry) == EntrySave::kWrites ? ToStore::kStore : ToStore::kChanged;
  }

  std::int64_t Stood(const RecordList& /*writes*/, std::uint64_t done) override {
    return static_cast<std::int64_t>(done);
  }

  // The name the record holds now, read with a checked read: a message may name a record the view can no longer reach.
  SymbolName NameOf(std::uint64_t i) override {
    std::array<std::uint8_t, format::kNameSize> field{};
    if (!file.File().ReadAt(format::RecordOffset(i) + format::kNameOffset, field)) return {};
    return NormaliseName(field);
  }

  const SaveOptions options;
  WritePass file;
  const Decide* decide = nullptr;
  bool opened = false;
  bool forWriting = false;
};
SymbolFileEdit::SymbolFileEdit(std::string path, FileSystem& files) : path_(std::move(path)), files_(files) {}

SymbolFileEdit::~SymbolFileEdit() = default;

SaveOutcome SymbolFileEdit::Open(Access access, const SaveOptions& options) {
  pass_ = std::make_unique<Pass>(path_, files_, options);
  WritePass& file = pass_->file;
  // Reading alone needs no writable file and takes no lock, so a dry run works on a file it may not write.
  const OpenMode mode = access == Access::kWrite ? OpenMode::kReadWrite : OpenMode::kRead;
  if (auto stop = file.Open(mode)) return *stop;
  if (access == Access::kWrite) {
    if (auto stop = file.Lock()) return *stop;
  }
  if (auto stop = file.Map(std::nullopt, mode)) return *stop;
  pass_->forWriting = access == Access::kWrite;
  pass_->opened = true;
  return {};
}

std::uint64_t SymbolFileEdit::records() const { return pass_ && pass_->opened ? pass_->file.count() : 0; }

Result<std::vector<std::uint8_t>> SymbolFileEdit::Header() {
  if (!pass_ || !pass_->opened) return Error{Quoted(path_) + " is not open"};
  std::vector<std::uint8_t> header(pass_->file.firstBytes());
  if (Status read = pass_->file.File().ReadAt(0, header); !read) return Error{read.reason()};
  return header;
}

Status SymbolFileEdit::Scan(const RecordVisit& visit) {
  if (!pass_ || !pass_->opened) return Error{Quoted(path_) + " is not open"};
  const std::uint64_t records = this->records();
  if (records == 0) return {};
  WritePass& file = pass_->file;
  const RecordChunks visitChunk = [&](std::uint64_t first, std::span<const std::uint8_t> chunk) {
    const ByteSlice slice(chunk);
    for (std::size_t at = 0; at + kRecordSize <= chunk.size(); at += kRecordSize) {
      const auto record = slice.Fixed<kRecordSize>(at);
      assert(record && "a chunk holds whole records");
      if (!visit(static_cast<std::int32_t>(first + at / kRecordSize), SymbolRecord(record->View<0, kRecordSize>())))
        return false;
    }
    return true;
  };
  // No view to be had: read a chunk at a time.
  if (file.region() == nullptr) return ReadChunks(file.File(), records, visitChunk);
  return ViewChunks(*file.region(), file.File(), path_, 0, records, visitChunk);
}

SaveOutcome SymbolFileEdit::Write(std::span<const std::int32_t> records, const Decide& decide) {
  if (!pass_ || !pass_->opened || !pass_->forWriting) {
    return WritePass::Failed(SaveStatus::kNotOpened, -1, Quoted(path_) + " is not open for writing; nothing written");
  }
  WritePass& file = pass_->file;
  if (std::optional<SaveOutcome> refused = NotInOrder(records, file.count())) return *refused;
  pass_->decide = &decide;
  const RecordList writes = records.size() == file.count() ? RecordList(file.count()) : RecordList(records);
  const auto steps = [&]() -> WritePass::Stop {
    if (auto stop = file.Store(writes, *pass_)) return stop;
    if (auto stop = file.Flush()) return stop;
    return file.Confirm();
  };
  SaveOutcome outcome = file.Finish(steps().value_or(SaveOutcome{}));
  pass_->decide = nullptr;
  return outcome;
}

}  // namespace qvx
