// The load and save passes over Symbols.sel. Both go through the FileAccess
// seam in chunks of whole records, so a file of millions of records is never
// held in memory, and every price goes through the price codec both ways. A
// large file loads in parts on a few threads; the save runs on the caller's alone.
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <thread>

#include "symfile/ByteSlice.h"
#include "symfile/LargePages.h"
#include "symfile/PriceCodec.h"
#include "symfile/SymbolTable.h"

namespace qvx {
namespace {

using format::kRecordSize;
using PriceBytes = std::array<std::uint8_t, format::kPriceSize>;

constexpr std::uint64_t kChunkRecords = 8192;  // 1 MiB of records per read

// A price's bytes, both ways: the codec's bit-level path, equal to its text path.
double ReadPrice(std::span<const std::uint8_t, format::kPriceSize> field) { return PriceFromField(field); }
PriceBytes WritePrice(double x) { return FieldFromPrice(x); }
PriceBytes StoredBytes(double x) { return FieldFromPrice(x); }

// The record's length is checked once, when its view is cut; each field's place
// inside it is checked against the record size when this compiles.
using RecordSlice = FixedSlice<kRecordSize>;

// Eight bytes from p as one word, the first byte lowest.
std::uint64_t LoadWord(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = codec_detail::ByteSwap(w);
  return w;
}

// The word back as eight bytes at p, its lowest byte first.
void StoreWord(char* p, std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = codec_detail::ByteSwap(w);
  std::memcpy(p, &w, sizeof w);
}

constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kTopBits = 0x8080808080808080ull;
constexpr std::uint64_t kBlanks = 0x2020202020202020ull;

// The top bit of each byte of w that is zero, and of no other byte.
constexpr std::uint64_t ZeroBytes(std::uint64_t w) { return ~(((w & kLowBits) + kLowBits) | w) & kTopBits; }

// The name normalisation, a word at a time: the load makes one a record. The
// field's 11 bytes are read as bytes 0 to 7 and bytes 3 to 10, so no byte past
// the field is read, and the name is shifted into place in two words and
// stored where it stays.
inline void StoreNormalisedName(std::span<const std::uint8_t, format::kNameSize> field, SymbolName& name) {
  static_assert(format::kNameSize == 11, "the name is read as two overlapping words");
  const std::uint64_t front = LoadWord(field.data());
  const std::uint64_t back = LoadWord(field.data() + 3) >> 40;  // bytes 8 to 10; the five above read as NUL
  const std::uint64_t frontNul = ZeroBytes(front);
  const std::uint64_t backNul = ZeroBytes(back);
  // Blanks are NUL and code 32; the top bit of every other byte marks where the name may begin and end.
  const std::uint64_t frontKept = ~(frontNul | ZeroBytes(front ^ kBlanks)) & kTopBits;
  const std::uint64_t backKept = ~(backNul | ZeroBytes(back ^ kBlanks)) & kTopBits;
  if ((frontKept | backKept) == 0) {
    name = {};
    return;
  }
  const unsigned first = frontKept != 0 ? static_cast<unsigned>(std::countr_zero(frontKept)) / 8
                                        : 8 + static_cast<unsigned>(std::countr_zero(backKept)) / 8;
  const unsigned end = backKept != 0 ? 16 - static_cast<unsigned>(std::countl_zero(backKept)) / 8
                                     : 8 - static_cast<unsigned>(std::countl_zero(frontKept)) / 8;
  // A NUL left inside becomes a blank: its top-bit mark moved down to 0x20.
  std::uint64_t low = front | frontNul >> 2;
  std::uint64_t high = back | backNul >> 2;
  // Bytes first to end - 1 moved down to byte 0, and every byte above them cleared to NUL.
  if (first >= 8) {
    low = high >> (8 * (first - 8));
    high = 0;
  } else if (first > 0) {
    low = low >> (8 * first) | high << (64 - 8 * first);
    high >>= 8 * first;
  }
  const unsigned length = end - first;
  const auto keep = [](unsigned bytes) { return bytes >= 8 ? ~0ull : (1ull << (8 * bytes)) - 1; };
  if (length < 8) {
    low &= keep(length);
    high = 0;
  } else {
    high &= keep(length - 8);
  }
  SymbolName::Padded& out = name.padded();
  StoreWord(out.data(), low);
  for (std::size_t k = 8; k < out.size(); ++k, high >>= 8) out[k] = static_cast<char>(high & 0xFF);
}

// From 2^52 on every binary64 is a whole number.
constexpr double kWholeFrom = 4503599627370496.0;

// std::round(y) for finite y: the nearest whole number, halves away from zero,
// with the sign of y on a zero. On the baseline x86-64 target the library's
// round is a call, and the load makes three a record; and mingw-w64's round
// takes the largest binary64 below one half to 1, where this gives 0.
inline double RoundHalfAway(double y) {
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

// R, here so that the load's three a record are inlined beside each other.
inline double TenthOf(double x) {
  // x * 10 could overflow from 2^52 on, and there x is whole anyway; NaN fails the test too.
  if (!(std::fabs(x) < kWholeFrom)) return x;
  return RoundHalfAway(x * 10.0) / 10.0;
}

inline double PipsBetween(int digits, double bid, double ask) {
  const double f = PipFactor(digits);
  return TenthOf(TenthOf(f * ask) - TenthOf(f * bid));
}

// Fills a fresh entry where it already stands in the table, reading the fields
// where they lie in the chunk: copies of them on the way would cost more than
// the work done on them.
void FillEntry(SymbolEntry& entry, const RecordSlice& record) {
  using namespace format;
  const auto name = record.View<kNameOffset, kNameSize>();
  std::memcpy(entry.nameField.data(), name.data(), kNameSize);
  StoreNormalisedName(name, entry.name);
  entry.digits = record.ReadByte<kDigitsOffset>();
  entry.bid = ReadPrice(record.View<kBidOffset, kPriceSize>());
  entry.ask = ReadPrice(record.View<kAskOffset, kPriceSize>());
  entry.secondAsk = ReadPrice(record.View<kSecondAskOffset, kPriceSize>());
  const auto fixed = record.View<kFixedSpreadOffset, kFixedSpreadSize>();
  entry.fixedSpread = static_cast<std::uint32_t>(fixed[0]) | static_cast<std::uint32_t>(fixed[1]) << 8 |
                      static_cast<std::uint32_t>(fixed[2]) << 16 | static_cast<std::uint32_t>(fixed[3]) << 24;
  entry.spread = PipsBetween(entry.digits, entry.bid, entry.ask);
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

constexpr std::size_t kPage = 4096;
struct PageFree {
  void operator()(std::uint8_t* p) const { ::operator delete (p, std::align_val_t{kPage}); }
};

// Calls visit(k, record) for records [0, records) in chunks; stops at the first
// read failure or when visit returns false.
template <class Visit>
Status ScanRecords(RandomAccessFile& file, std::uint64_t records, Visit visit) {
  // Page-aligned: the kernel copies into a buffer that starts inside a page several times slower.
  const auto bytes = static_cast<std::size_t>(std::min(records, kChunkRecords) * kRecordSize);
  const std::unique_ptr<std::uint8_t, PageFree> buffer(
      bytes == 0 ? nullptr : static_cast<std::uint8_t*>(::operator new (bytes, std::align_val_t{kPage})));
  for (std::uint64_t first = 0; first < records;) {
    const std::uint64_t n = std::min(kChunkRecords, records - first);
    const std::span<std::uint8_t> chunk(buffer.get(), static_cast<std::size_t>(n * kRecordSize));
    if (Status read = file.ReadAt(format::RecordOffset(first), chunk); !read) {
      return Error{read.reason() + " (record " + std::to_string(first) + ")"};
    }
    const ByteSlice slice(chunk);
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto record = slice.Fixed<kRecordSize>(static_cast<std::size_t>(i * kRecordSize));
      assert(record && "a chunk holds whole records");
      if (!visit(first + i, *record)) return {};
    }
    first += n;
  }
  return {};
}

// Records [first, end) of a read-only view filled into their entries, which
// already stand in the table. A file cut short meanwhile ends the pass as a
// short read would.
Status ScanPart(MappedRegion& view, const std::string& path, std::uint64_t first, std::uint64_t end,
                SymbolEntry* entries) {
  MapFault fault;
  std::uint64_t next = first;
  Status passed = view.Pass(
      format::RecordOffset(first), kChunkRecords * kRecordSize,
      [&](std::uint64_t, std::span<std::uint8_t> chunk) {
        const ByteSlice slice(chunk);
        for (std::size_t at = 0; next < end && at + kRecordSize <= chunk.size(); at += kRecordSize, ++next) {
          const auto record = slice.Fixed<kRecordSize>(at);
          assert(record && "a chunk holds whole records");
          FillEntry(entries[next], *record);
        }
        return next < end;
      },
      fault);
  if (passed) return {};
  const std::uint64_t at = fault.offset < format::kHeaderSize ? 0 : (fault.offset - format::kHeaderSize) / kRecordSize;
  return Error{(fault.cutShort ? Quoted(path) + " ended early" : passed.reason()) + " (record " + std::to_string(at) +
               ")"};
}

// A large file is read in parts on as many threads as the machine runs at
// once, up to a few: one thread alone is held back by how fast it can take in
// the file's pages and the table's fresh memory, not by the work on them.
constexpr std::uint64_t kRecordsPerPart = 1 << 15;
constexpr unsigned kMostParts = 4;

unsigned PartsFor(std::uint64_t records) {
  if (records < 2 * kRecordsPerPart) return 1;  // asking the system for its processors costs a file read
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::clamp<std::uint64_t>(records / kRecordsPerPart, 1, std::min(threads, kMostParts)));
}

// The load's pass over a read-only view, in parts; the first part that fails
// names the earliest record that could not be read. Memory running out on any
// thread is thrown again on this one, once every part has stopped.
Status ScanView(MappedRegion& view, const std::string& path, std::uint64_t records, SymbolEntries& fresh) {
  const unsigned parts = PartsFor(records);
  std::array<Status, kMostParts> results;
  std::array<bool, kMostParts> outOfMemory{};
  const auto scan = [&](unsigned p) noexcept {
    try {
      results[p] = ScanPart(view, path, records * p / parts, records * (p + 1) / parts, fresh.data());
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
  for (unsigned p = 0; p < parts; ++p) {
    if (!results[p]) return results[p];
  }
  return {};
}

}  // namespace

double RoundToTenth(double x) { return TenthOf(x); }

double SpreadInPips(int digits, double bid, double ask) { return PipsBetween(digits, bid, ask); }

double PointFactor(int digits) {
  // The powers a digits byte can name up to 22 are exact binary64 values, the
  // ones pow gives; a table spares listing a million rows a pow call each.
  static constexpr std::array<double, 23> kPowers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return digits >= 0 && static_cast<std::size_t>(digits) < kPowers.size() ? kPowers[static_cast<std::size_t>(digits)]
                                                                          : std::pow(10.0, digits);
}

double SpreadInPoints(int digits, double bid, double ask) {
  const double p = PointFactor(digits);
  return TenthOf(TenthOf(p * ask) - TenthOf(p * bid));
}

SymbolName NormaliseName(const std::array<std::uint8_t, format::kNameSize>& field) {
  SymbolName name;
  StoreNormalisedName(field, name);
  return name;
}

double AskFromSpread(const SymbolEntry& entry) { return entry.bid + entry.spread / PipFactor(entry.digits); }

Status LoadSymbolFile(SymbolTable& table, FileSystem& files) {
  table.entries.clear();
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
  // The entries fill in place: a failure below clears them again, so no one ever
  // sees a partial table, and a re-read reuses the memory of the last one.
  SymbolEntries& fresh = table.entries;
  if (fresh.capacity() > 2 * records) fresh = {};  // give back what a much larger file took
  Status scanned;
  try {
    fresh.reserve(static_cast<std::size_t>(records));
    PreferLargePages(fresh.data(), fresh.capacity() * sizeof(SymbolEntry));
    fresh.resize(static_cast<std::size_t>(records));  // writes no byte: each entry is filled below
    // Through a read-only view where the file offers one: the bytes are read
    // where the system keeps them, with no copy on the way.
    const std::unique_ptr<MappedRegion> view =
        records == 0 ? nullptr : opened.file->MapForReading(format::RecordOffset(records));
    scanned = view ? ScanView(*view, path, records, fresh)
                   : ScanRecords(*opened.file, records, [&](std::uint64_t k, const RecordSlice& record) {
                       FillEntry(fresh[static_cast<std::size_t>(k)], record);
                       return true;
                     });
  } catch (const std::bad_alloc&) {
    fresh = {};
    return Error{"not enough memory to load the " + std::to_string(records) + " records of " + Quoted(path)};
  }
  if (!scanned) {
    fresh.clear();
    return scanned;
  }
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
