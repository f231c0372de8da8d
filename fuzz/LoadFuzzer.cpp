// The load pass on arbitrary bytes, through an in-memory file system: it must
// succeed, read every complete record and nothing else, keep every price's bit
// pattern (both asks and the bid), the fixed spread and the name field's bytes,
// and leave the file as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "symfile/Charset.h"
#include "symfile/LittleEndian.h"
#include "symfile/SymbolTable.h"
#include "symfile/testing/FileBytes.h"
#include "symfile/testing/MemoryFileSystem.h"

namespace {

constexpr const char* kPath = "Symbols.sel";

// The number of code points in UTF-8 text, or -1 when it is malformed.
long CodePoints(const std::string& text) {
  long n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : 9;
    if (extra == 9 || i + extra >= text.size()) return -1;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return -1;
    }
    i += extra + 1;
  }
  return n;
}

// `name` is the name field with NUL made blank, cut to what lies between the
// first and the last character that is not a blank, and NUL after it.
void CheckName(const qvx::SymbolName& symbolName, const std::uint8_t* field) {
  std::string blanked(field, field + qvx::format::kNameSize);
  for (char& c : blanked) c = c == '\0' ? ' ' : c;
  const std::string_view name = symbolName.view();
  QVX_CHECK(name.size() <= qvx::format::kNameSize);
  for (std::size_t k = name.size(); k < qvx::SymbolName::kCapacity; ++k) QVX_CHECK(symbolName.data()[k] == '\0');
  if (name.empty()) {
    QVX_CHECK(blanked.find_first_not_of(' ') == std::string::npos);
    return;
  }
  QVX_CHECK(name.front() != ' ' && name.back() != ' ');
  const std::size_t at = blanked.find_first_not_of(' ');
  QVX_CHECK(blanked.compare(at, name.size(), name) == 0);
  QVX_CHECK(blanked.find_first_not_of(' ', at + name.size()) == std::string::npos);
  QVX_CHECK(CodePoints(qvx::Cp1251ToUtf8(name)) == static_cast<long>(name.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvx;
  testing::MemoryFileSystem memory;
  memory.files[kPath].assign(data, data + size);
  SymbolTable table;
  table.symbolFilePath = kPath;
  table.currentIndex = 3;
  const Status status = LoadSymbolFile(table, memory);

  QVX_CHECK(status.ok());
  const std::uint64_t records = format::CompleteRecords(size);
  QVX_CHECK(static_cast<std::uint64_t>(table.count) == records);
  QVX_CHECK(table.entries.size() == records);
  QVX_CHECK(table.currentIndex == 3.0 && table.symbolFilePath == kPath);
  for (std::uint64_t k = 0; k < records; ++k) {
    const std::uint8_t* record = data + format::RecordOffset(k);
    const SymbolEntry& e = table.entries[k];
    CheckName(e.name, record + format::kNameOffset);
    QVX_CHECK(e.digits == record[format::kDigitsOffset]);
    QVX_CHECK(fuzz::Bits(e.bid) == testing::PriceBitsAt(record + format::kBidOffset));
    QVX_CHECK(fuzz::Bits(e.ask) == testing::PriceBitsAt(record + format::kAskOffset));
    QVX_CHECK(fuzz::Bits(e.secondAsk) == testing::PriceBitsAt(record + format::kSecondAskOffset));
    QVX_CHECK(e.fixedSpread == LoadLittleEndian<std::uint32_t>(std::span<const std::uint8_t, 4>(
                                   record + format::kFixedSpreadOffset, format::kFixedSpreadSize)));
    QVX_CHECK(std::equal(e.nameField.begin(), e.nameField.end(), record + format::kNameOffset));
    QVX_CHECK(fuzz::SameNumber(e.spread, SpreadInPips(e.digits, e.bid, e.ask)));
  }
  const std::vector<std::uint8_t>& after = memory.files[kPath];
  QVX_CHECK(after.size() == size && (size == 0 || std::equal(after.begin(), after.end(), data)));
  QVX_CHECK(memory.files.size() == 1);
  return 0;
}
