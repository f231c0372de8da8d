// The load and save passes over Symbols.sel. Both go through the FileAccess
// seam in chunks of whole records, so a file of millions of records is never
// held in memory whole, and every price takes the price codec's bit-level path
// both ways. A large file loads in parts on a few threads; the save runs on
// the caller's alone.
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
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "symfile/ByteSlice.h"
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

double PointFactor(int digits) { return std::pow(10.0, digits); }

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

namespace {

// Makes the entry of a record where it stands in the table, its spread computed.
void MakeEntry(SymbolEntry* slot, const RecordSlice& record) {
  using namespace format;
  SymbolEntry& entry = *::new (static_cast<void*>(slot)) SymbolEntry;
  const auto name = record.View<kNameOffset, kNameSize>();
  std::copy(name.begin(), name.end(), entry.nameField.begin());
  entry.name = NormaliseName(name);
  entry.digits = record.ReadByte<kDigitsOffset>();
  entry.bid = PriceFromField(record.View<kBidOffset, kPriceSize>());
  entry.ask = PriceFromField(record.View<kAskOffset, kPriceSize>());
  entry.secondAsk = PriceFromField(record.View<kSecondAskOffset, kPriceSize>());
  entry.fixedSpread = record.ReadLittleEndian<kFixedSpreadOffset, std::uint32_t>();
  entry.spread = SpreadInPips(entry.digits, entry.bid, entry.ask);
}

// The same test on a record where it lies, word by word: the write pass makes it once a record.
bool SameRecordAt(const SymbolEntry& entry, const std::uint8_t* record) {
  const auto word = [](const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  static_assert(format::kNameOffset == 0 && format::kNameSize == 11, "the name is read as two overlapping words");
  const std::uint8_t* name = entry.nameField.data();
  return word(record) == word(name) && word(record + 3) == word(name + 3) &&
         record[format::kDigitsOffset] == entry.digits &&
         word(record + format::kBidOffset) == word(StoredBytes(entry.bid).data());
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

// The entries of records [0, records), read through ReadAt a chunk at a time.
Status ReadRecords(RandomAccessFile& file, std::uint64_t records, SymbolEntry* entries) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(records, kChunkRecords) * kRecordSize));
  for (std::uint64_t first = 0; first < records; first += kChunkRecords) {
    const std::uint64_t n = std::min(kChunkRecords, records - first);
    const std::span<std::uint8_t> chunk(buffer.data(), static_cast<std::size_t>(n * kRecordSize));
    if (Status read = file.ReadAt(format::RecordOffset(first), chunk); !read) {
      return Error{read.reason() + " (record " + std::to_string(first) + ")"};
    }
    MakeEntries(chunk, entries + first);
  }
  return {};
}

// The entries of records [first, end) through a read-only view, read where
// the system keeps them. A file cut short meanwhile ends the part as a short
// read would.
Status ScanPart(MappedRegion& view, const std::string& path, std::uint64_t first, std::uint64_t end,
                SymbolEntry* entries) {
  MapFault fault;
  const Status passed = view.Pass(
      format::RecordOffset(first), kChunkRecords * kRecordSize,
      [&](std::uint64_t offset, std::span<std::uint8_t> chunk) {
        const std::uint64_t at = (offset - format::kHeaderSize) / kRecordSize;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size() / kRecordSize, end - at));
        MakeEntries(chunk.first(n * kRecordSize), entries + at);
        return at + n < end;
      },
      fault);
  if (passed) return {};
  const std::uint64_t at = fault.offset < format::kHeaderSize ? 0 : (fault.offset - format::kHeaderSize) / kRecordSize;
  return Error{(fault.cutShort ? Quoted(path) + " ended early" : passed.reason()) + " (record " + std::to_string(at) +
               ")"};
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
Status ScanView(MappedRegion& view, const std::string& path, std::uint64_t records, SymbolEntry* entries) {
  const unsigned parts = PartsFor(records);
  std::array<Status, kMostParts> results;
  std::array<bool, kMostParts> outOfMemory{};
  const auto scan = [&](unsigned p) noexcept {
    try {
      results[p] = ScanPart(view, path, records * p / parts, records * (p + 1) / parts, entries);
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

double AskFromSpread(const SymbolEntry& entry) { return entry.bid + entry.spread / PipFactor(entry.digits); }

Status LoadSymbolFile(SymbolTable& table, FileSystem& files) {
  // Cleared first, so that any failure below leaves no entries.
  table.entries = {};
  table.count = 0;
  const std::string& path = table.symbolFilePath;
  OpenedFile opened = files.Open(path, OpenMode::kRead);
  if (!opened.file) return Error{opened.reason};
  const Result<std::uint64_t> size = opened.file->Size();
  if (!size) return Error{size.reason()};

  const std::uint64_t records = format::CompleteRecords(size.value());
  if (records > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return Error{Quoted(path) + " holds more records than a table can list"};
  }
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
    scanned =
        view ? ScanView(*view, path, records, entries.data()) : ReadRecords(*opened.file, records, entries.data());
  } catch (const std::bad_alloc&) {
    return Error{"not enough memory to load the " + std::to_string(records) + " records of " + Quoted(path)};
  }
  if (!scanned) return scanned;
  table.entries = std::move(entries);
  table.count = static_cast<std::int32_t>(table.entries.size());
  return {};
}

namespace {

constexpr std::size_t kPassChunk = kChunkRecords * kRecordSize;

std::int32_t RecordHolding(std::uint64_t fileOffset) {
  return static_cast<std::int32_t>(fileOffset < format::kHeaderSize ? 0
                                                                    : (fileOffset - format::kHeaderSize) / kRecordSize);
}

// The save pass over `writes` records, the k-th of them record `recordAt(k)`,
// in ascending order: all of them, or a caller's list.
template <class RecordAt>
SaveOutcome SaveRecords(const SymbolTable& table, std::uint64_t count, std::uint64_t writes, RecordAt recordAt,
                        FileSystem& files, const SaveOptions& options) {
  const std::string& path = table.symbolFilePath;

  OpenedFile opened = files.Open(path, OpenMode::kReadWrite);
  if (!opened.file) {
    return {opened.failure == OpenFailure::kMissing ? SaveStatus::kMissing : SaveStatus::kNotOpened, -1, opened.reason};
  }
  RandomAccessFile& file = *opened.file;

  // One writer at a time: a second one waits, then gives up having written nothing.
  const Result<LockState> locked = file.Lock(options.lockWait);
  if (!locked) return {SaveStatus::kNotOpened, -1, locked.reason()};
  if (locked.value() == LockState::kBusy) {
    return {SaveStatus::kBusy, -1, "another program is writing " + Quoted(path) + "; nothing written"};
  }
  const std::optional<FileIdentity> written = file.Identity();

  // The file must still be the one the table was read from.
  const Result<std::uint64_t> size = file.Size();
  if (!size) return {SaveStatus::kUnreadable, -1, size.reason()};
  const std::uint64_t present = format::CompleteRecords(size.value());
  if (present < count) {
    return {SaveStatus::kChanged, static_cast<std::int32_t>(present),
            Quoted(path) + " now holds " + std::to_string(present) + " records, not the " + std::to_string(count) +
                " it was read with"};
  }
  const auto changedSince = [&](std::int64_t k) {
    return SaveOutcome{SaveStatus::kChanged, static_cast<std::int32_t>(k),
                       "record " + std::to_string(k) + " of " + Quoted(path) + " changed since it was read"};
  };
  if (count == 0) {
    if (Status flushed = file.Flush(); !flushed) return {SaveStatus::kFlushFailed, -1, flushed.reason()};
    return {};
  }

  Result<std::unique_ptr<MappedRegion>> mapped = file.Map(format::RecordOffset(count));
  if (!mapped) return {SaveStatus::kUnreadable, -1, mapped.reason()};
  MappedRegion& region = *mapped.value();
  const auto entryAt = [&](std::uint64_t i) -> const SymbolEntry& {
    return table.entries[static_cast<std::size_t>(i)];
  };

  // The check: every record as it was read, before the first byte changes.
  std::int64_t changedAt = -1;
  MapFault fault;
  Status checked = region.Pass(
      format::kHeaderSize, kPassChunk,
      [&](std::uint64_t offset, std::span<std::uint8_t> chunk) {
        const std::uint64_t first = (offset - format::kHeaderSize) / kRecordSize;
        for (std::size_t at = 0; at + kRecordSize <= chunk.size(); at += kRecordSize) {
          if (!SameRecordAt(entryAt(first + at / kRecordSize), chunk.data() + at)) {
            changedAt = static_cast<std::int64_t>(first + at / kRecordSize);
            return false;
          }
        }
        return true;
      },
      fault);
  if (!checked) {
    if (fault.cutShort) return changedSince(RecordHolding(fault.offset));
    return {SaveStatus::kUnreadable, -1, checked.reason()};
  }
  if (changedAt >= 0) return changedSince(changedAt);

  // The write: each listed record checked again just before its asks are
  // stored, since the terminal takes no lock and may rewrite a record meanwhile.
  std::uint64_t next = 0;  // the next of the `writes` records
  std::int64_t stoppedAt = -1;
  // Every record written: each page of a chunk is stored into, so all are made writable at once.
  const bool everyRecord = writes == count;
  Status stored = region.Pass(
      format::kHeaderSize, kPassChunk,
      [&](std::uint64_t offset, std::span<std::uint8_t> chunk) {
        const std::uint64_t first = (offset - format::kHeaderSize) / kRecordSize;
        const std::uint64_t end = first + chunk.size() / kRecordSize;
        if (everyRecord) region.WillStoreAll(offset, chunk.size());
        const std::uint64_t before = next;
        const auto done = [&] {
          if (next > before) region.StoresDone(offset, chunk.size());
        };
        for (; next < writes && recordAt(next) < end; ++next) {
          const std::uint64_t i = recordAt(next);
          const std::size_t at = static_cast<std::size_t>(i - first) * kRecordSize;
          const SymbolEntry& entry = entryAt(i);
          if (!SameRecordAt(entry, chunk.data() + at)) {
            stoppedAt = static_cast<std::int64_t>(i);
            done();
            return false;
          }
          const PriceBytes ask = WritePrice(AskFromSpread(entry));
          std::memcpy(chunk.data() + at + format::kAskOffset, ask.data(), ask.size());
          std::memcpy(chunk.data() + at + format::kSecondAskOffset, ask.data(), ask.size());
        }
        done();
        return next < writes;
      },
      fault);
  if (!stored) {
    // A fault is felt a page at a time; the first record the file no longer holds whole may lie before it.
    std::int32_t k = RecordHolding(fault.offset);
    if (fault.cutShort) {
      if (const Result<std::uint64_t> now = file.Size(); now) k = std::min(k, RecordHolding(now.value()));
    }
    return {SaveStatus::kWriteFailed, k, stored.reason() + " (record " + std::to_string(k) + ")"};
  }
  if (stoppedAt >= 0) {
    // A record that reads as zeros past a shortened file's end was cut, not rewritten.
    if (const Result<std::uint64_t> now = file.Size();
        now && now.value() < format::RecordOffset(static_cast<std::uint64_t>(stoppedAt) + 1)) {
      return {SaveStatus::kWriteFailed, static_cast<std::int32_t>(stoppedAt),
              Quoted(path) + " was cut short by another program while it was written (record " +
                  std::to_string(stoppedAt) + ")"};
    }
    return {SaveStatus::kWriteFailed, static_cast<std::int32_t>(stoppedAt),
            "record " + std::to_string(stoppedAt) + " of " + Quoted(path) +
                " changed while it was written; nothing written from it on"};
  }
  // Stores past a shortened file's end, in its last page, are lost without a fault: the size says so.
  const Result<std::uint64_t> after = file.Size();
  if (!after) return {SaveStatus::kFlushFailed, -1, after.reason()};
  if (after.value() < format::RecordOffset(count)) {
    const std::int32_t k = RecordHolding(after.value());
    return {SaveStatus::kWriteFailed, k,
            Quoted(path) + " was cut short by another program while it was written (record " + std::to_string(k) + ")"};
  }
  if (Status flushed = region.Flush(); !flushed) return {SaveStatus::kFlushFailed, -1, flushed.reason()};
  if (Status flushed = file.Flush(); !flushed) return {SaveStatus::kFlushFailed, -1, flushed.reason()};

  // The asks are in the file that was opened; the path must still name it.
  if (written) {
    const Result<FileIdentity> now = files.IdentityOf(path);
    if (!now || !(now.value() == *written)) {
      return {SaveStatus::kReplaced, -1,
              Quoted(path) + " was replaced while it was written; the file now there did not get the asks"};
    }
  }
  return {};
}

std::uint64_t ListedCount(const SymbolTable& table) {
  return static_cast<std::uint64_t>(
      std::clamp<std::int64_t>(table.count, 0, static_cast<std::int64_t>(table.entries.size())));
}

}  // namespace

SaveOutcome SaveSymbolFile(const SymbolTable& table, FileSystem& files, const SaveOptions& options) {
  const std::uint64_t count = ListedCount(table);
  return SaveRecords(
      table, count, count, [](std::uint64_t k) { return k; }, files, options);
}

SaveOutcome SaveSymbolFile(const SymbolTable& table, std::span<const std::int32_t> records, FileSystem& files,
                           const SaveOptions& options) {
  const std::uint64_t count = ListedCount(table);
  for (std::size_t k = 0; k < records.size(); ++k) {
    const bool inRange = records[k] >= 0 && static_cast<std::uint64_t>(records[k]) < count;
    if (!inRange || (k > 0 && records[k] <= records[k - 1])) {
      return {SaveStatus::kWriteFailed, records[k],
              "record " + std::to_string(records[k]) + " is not a listed record in order; nothing written"};
    }
  }
  return SaveRecords(
      table, count, records.size(), [records](std::uint64_t k) { return static_cast<std::uint64_t>(records[k]); },
      files, options);
}

}  // namespace qvx
