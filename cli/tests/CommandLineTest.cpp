// qvx list and qvx set run in-process on copies of the real terminal's file
// and on generated files: their output, the bytes a save changes, and every
// refusal with its exit code and the file left as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CliTesting.h"
#include "cli/Commands.h"
#include "cli/TextTable.h"
#include "symfile/Charset.h"
#include "symfile/NumberText.h"
#include "symfile/SymbolTable.h"
#include "symfile/testing/FaultyFileSystem.h"

namespace qvx {
namespace {

using testing::ChangedOutsideAsks;
using testing::FaultyFileSystem;
using testing::GetPrice;
using testing::Lines;
using testing::ReadBytes;
using testing::RealTerminalFile;
using testing::RunQvx;
using testing::SelFileBytes;
using testing::SelRecord;
using testing::TempDir;
using testing::Words;
using testing::WriteBytes;

using Row = std::vector<std::string>;

// The spreads the real terminal's file loads with, record by record.
const std::vector<double> kRealSpreads = {0.9, 1, 0.8, 0.7, 1.5, 0.9, 1.5, 15, 2500, 675, 125, 120, 950};

std::uint64_t At(std::size_t record, std::size_t field) { return format::RecordOffset(record) + field; }

// Each record's pips per price unit in the real terminal's file (5 and 4
// digits: 10000; 3 and 2 digits: 100).
const std::vector<double> kRealFactors = {10000, 10000, 10000, 100, 10000, 10000, 100, 100, 100, 100, 100, 100, 100};

// Checks that `after` differs from `before` only in the two ask fields of each
// record, and that both hold bid + spreads[i] / factors[i], unrounded.
void ExpectAsksWritten(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                       const std::vector<double>& spreads, const std::vector<double>& factors = kRealFactors) {
  ASSERT_EQ(after.size(), before.size());
  ASSERT_EQ(format::CompleteRecords(before.size()), spreads.size());
  ASSERT_EQ(factors.size(), spreads.size());
  for (std::size_t i = 0; i < spreads.size(); ++i) {
    const double ask = GetPrice(before, At(i, format::kBidOffset)) + spreads[i] / factors[i];
    EXPECT_EQ(std::bit_cast<std::uint64_t>(GetPrice(after, At(i, format::kAskOffset))),
              std::bit_cast<std::uint64_t>(ask))
        << "ask of record " << i;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(GetPrice(after, At(i, format::kSecondAskOffset))),
              std::bit_cast<std::uint64_t>(ask))
        << "second ask of record " << i;
  }
  EXPECT_EQ(ChangedOutsideAsks(before, after), "");
}

class CliTest : public ::testing::Test {
 protected:
  std::string RealCopy() {
    std::string path = dir.File("Symbols.sel");
    WriteBytes(path, RealTerminalFile());
    return path;
  }

  TempDir dir;
};

// ---- list ----

TEST_F(CliTest, ListsTheRealFileAsAnAlignedTable) {
  const std::string path = RealCopy();
  const auto r = RunQvx({"list", path});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "index  name         digits       bid       ask  spread");
  EXPECT_EQ(lines[1], "    0  USDCHF            5   0.95612   0.95621     0.9");
  EXPECT_EQ(Words(lines[9]), (Row{"8", "BITCOIN", "2", "4507.7", "4532.7", "2500"}));
  EXPECT_EQ(Words(lines[12]), (Row{"11", "GERMAN.CASH", "2", "12283.42", "12284.62", "120"}));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), lines[0].size()) << "line " << i;
    if (i > 0) {
      EXPECT_EQ(Words(lines[i])[5], NumberToText(kRealSpreads[i - 1])) << "line " << i;
    }
  }
  EXPECT_EQ(ReadBytes(path), RealTerminalFile());
}

TEST_F(CliTest, ListsTheRealFileAsCsv) {
  const auto r = RunQvx({"list", "--csv", RealCopy()});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "index,name,digits,bid,ask,spread");
  EXPECT_EQ(lines[1], "0,USDCHF,5,0.95612,0.95621,0.9");
  EXPECT_EQ(lines[4], "3,USDJPY,3,109.062,109.069,0.7");
  EXPECT_EQ(lines[9], "8,BITCOIN,2,4507.7,4532.7,2500");
  EXPECT_EQ(lines[12], "11,GERMAN.CASH,2,12283.42,12284.62,120");
}

// Names that CSV must quote or that hold bytes of 128 and above, as the table and CSV show them.
struct NameCase {
  std::string field;  // the record's name bytes
  std::string csv;    // its CSV field
  std::string cell;   // its cell in the aligned table
};

TEST_F(CliTest, ListShowsEveryNameAsUtf8AndQuotesItForCsv) {
  const std::string cyrillic = "\xCF\xF0\xE8\xEC";  // Прим in the 8-bit character set
  const std::string cyrillicUtf8 = NameToUtf8(cyrillic);
#ifndef _WIN32
  EXPECT_EQ(cyrillicUtf8, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC");
#endif
  const std::vector<NameCase> cases = {
      {"A,\"B\"", "\"A,\"\"B\"\"\"", "A,\"B\""},
      {cyrillic, cyrillicUtf8, cyrillicUtf8},
      {cyrillic + ",x", "\"" + cyrillicUtf8 + ",x\"", cyrillicUtf8 + ",x"},
      {std::string("\0EUR\0USD\0\0\0", 11), "EUR USD", "EUR USD"},
      {"X\nY", "\"X\nY\"", "X\xE2\x90\x8AY"},
      {"\tTAB", "\"\tTAB\"", "\xE2\x90\x89TAB"},
      {std::string(11, '\0'), "", ""},
      {"GERMAN.CASH", "GERMAN.CASH", "GERMAN.CASH"},
  };
  std::vector<SelRecord> records;
  std::string csv = "index,name,digits,bid,ask,spread\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    records.push_back({cases[i].field, 5, 1.5, 1.5002, 0});
    csv += std::to_string(i) + "," + cases[i].csv + ",5,1.5,1.5002,2\n";
  }
  const std::string path = dir.File("names.sel");
  WriteBytes(path, SelFileBytes(records));

  const auto asCsv = RunQvx({"list", "--csv", path});
  ASSERT_EQ(asCsv.code, kExitOk) << asCsv.err;
  EXPECT_EQ(asCsv.out, csv);

  const auto asTable = RunQvx({"list", path});
  ASSERT_EQ(asTable.code, kExitOk) << asTable.err;
  const auto lines = Lines(asTable.out);
  ASSERT_EQ(lines.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string& line = lines[i + 1];
    EXPECT_EQ(CharacterCount(line), CharacterCount(lines[0])) << "row " << i << ": " << line;
    EXPECT_EQ(line.substr(7, cases[i].cell.size()), cases[i].cell) << "row " << i;
  }
}

// ---- set ----

struct SetCase {
  const char* label;
  std::vector<std::string> args;  // after FILE
  std::vector<double> spreads;    // each record's spread as written
};

std::vector<double> RealSpreadsWith(std::initializer_list<std::pair<std::size_t, double>> changes, double all = NAN) {
  std::vector<double> spreads = kRealSpreads;
  if (!std::isnan(all)) spreads.assign(spreads.size(), all);
  for (const auto& [i, s] : changes) spreads[i] = s;
  return spreads;
}

TEST_F(CliTest, SetWritesEveryAskAndNoOtherByte) {
  const SetCase cases[] = {
      {"all", {"--all", "2"}, RealSpreadsWith({}, 2)},
      {"one name", {"BITCOIN=3000"}, RealSpreadsWith({{8, 3000}})},
      {"all, then a name", {"--all", "1", "USDJPY=-0.5"}, RealSpreadsWith({{3, -0.5}}, 1)},
      {"--all applies first wherever it stands", {"EURUSD=4", "--all", "+3"}, RealSpreadsWith({{2, 4}}, 3)},
      {"the last of two for one name wins", {"XAUUSD=10", "XAUUSD=20.5"}, RealSpreadsWith({{7, 20.5}})},
      {"nothing changed: every ask rewritten from its spread", {}, kRealSpreads},
      {"a spread finer than a tenth is written as given", {"EURUSD=1.25"}, RealSpreadsWith({{2, 1.25}})},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = RealCopy();
    std::vector<std::string> args = {"set", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = RunQvx(args);
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.out, "wrote 13 asks to " + path + "\n");
    EXPECT_EQ(r.err, "");
    ExpectAsksWritten(RealTerminalFile(), ReadBytes(path), c.spreads);
  }
}

TEST_F(CliTest, ASpreadFinerThanATenthIsWrittenUnrounded) {
  const std::string path = RealCopy();
  const auto r = RunQvx({"set", path, "EURUSD=1.25"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // EURUSD's bid 1.1925 + 1.25 / 10000 = 0x1.314fdf3b645a1p+0 (1.192625), little-endian;
  // a spread rounded to 1.3 first would give 0x1.3150331e3a7dap+0.
  const std::vector<std::uint8_t> ask = {0xA1, 0x45, 0xB6, 0xF3, 0xFD, 0x14, 0xF3, 0x3F};
  const auto after = ReadBytes(path);
  for (const std::size_t field : {format::kAskOffset, format::kSecondAskOffset}) {
    const auto begin = after.begin() + static_cast<std::ptrdiff_t>(At(2, field));
    EXPECT_EQ(std::vector<std::uint8_t>(begin, begin + format::kPriceSize), ask) << "field at " << field;
  }
}

TEST_F(CliTest, SetMatchesEveryEntryOfTheDisplayedName) {
  const std::string cyrillic = "\xCF\xF0\xE8\xEC";
  const std::vector<SelRecord> records = {
      {"EURUSD", 5, 1.1, 1.1001, 0},                      // spread 1
      {"GBPUSD", 5, 1.3, 1.3002, 0},                      // spread 2
      {"EURUSD", 5, 1.2, 1.2003, 0},                      // spread 3, same name as record 0
      {"A=B", 3, 110.5, 110.51, 0},                       // spread 1; a name holding "="
      {cyrillic, 2, 99.5, 99.55, 0},                      // spread 5; set through its UTF-8 name
      {std::string("\0EUR\0USD", 8), 4, 1.5, 1.5001, 0},  // EUR USD, spread 1
      {std::string(11, '\0'), 5, 0.5, 0.5001, 0},         // the empty name, spread 1
  };
  const auto before = SelFileBytes(records, 7);  // a short tail stays as it is
  const std::string path = dir.File("names.sel");
  WriteBytes(path, before);

  const auto r = RunQvx({"set", path, "EURUSD=9", "A=B=4", NameToUtf8(cyrillic) + "=6.5", "EUR USD=0", "=-1"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, "wrote 7 asks to " + path + "\n");
  ExpectAsksWritten(before, ReadBytes(path), {9, 2, 9, 4, 6.5, 0, -1}, {10000, 10000, 10000, 100, 100, 10000, 10000});
}

TEST_F(CliTest, DryRunPrintsTheNewAsksAndWritesNothing) {
  const std::string path = RealCopy();
  const auto r = RunQvx({"set", path, "--all", "2", "BITCOIN=3000", "--dry-run"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(Words(lines[0]), (Row{"index", "name", "digits", "bid", "ask", "spread"}));
  EXPECT_EQ(Words(lines[1]), (Row{"0", "USDCHF", "5", "0.95612", "0.95632", "2"}));
  EXPECT_EQ(Words(lines[4]), (Row{"3", "USDJPY", "3", "109.062", "109.082", "2"}));
  EXPECT_EQ(Words(lines[9]), (Row{"8", "BITCOIN", "2", "4507.7", "4537.7", "3000"}));
  EXPECT_EQ(ReadBytes(path), RealTerminalFile());
}

// ---- refusals ----

enum class FileKind { kReal, kMissing, kHeaderOnly, kPartRecord };

struct RefusalCase {
  std::vector<std::string> args;  // "FILE" stands for the file's path
  FileKind file;
  int code;
  std::string message;  // part of the one line on the error stream
};

TEST_F(CliTest, RefusesBadInputWithOneLineAndLeavesTheFileAlone) {
  using enum FileKind;
  const RefusalCase cases[] = {
      {{"list", "FILE"}, kMissing, kExitFailed, "cannot open"},
      {{"list", "FILE"}, kHeaderOnly, kExitFailed, "holds no symbol record"},
      {{"list", "--csv", "FILE"}, kPartRecord, kExitFailed, "holds no symbol record"},
      {{"set", "FILE", "--all", "1"}, kMissing, kExitFailed, "cannot open"},
      {{"set", "FILE", "--all", "1"}, kPartRecord, kExitFailed, "holds no symbol record"},
      {{"set", "FILE", "NOPE=1"}, kReal, kExitFailed, "no symbol named 'NOPE'"},
      {{"set", "FILE", "USDCHF=1", "NOPE=2", "GOLD=3"}, kReal, kExitFailed, "no symbol named 'NOPE', 'GOLD'"},
      {{"set", "FILE", "usdchf=1"}, kReal, kExitFailed, "no symbol named 'usdchf'"},
      {{"set", "FILE", "USDCHF=1", "--dry-run", "NOPE=1"}, kReal, kExitFailed, "no symbol named 'NOPE'"},
      {{"set", "FILE", "--all", "abc"}, kReal, kExitUsage, "not a number of pips"},
      {{"set", "FILE", "--all", "1,5"}, kReal, kExitUsage, "not a number of pips"},
      {{"set", "FILE", "USDCHF=1,5"}, kReal, kExitUsage, "'1,5' is not a number of pips"},
      {{"set", "FILE", "USDCHF=1e3"}, kReal, kExitUsage, "not a number of pips"},
      {{"set", "FILE", "USDCHF=inf"}, kReal, kExitUsage, "not a number of pips"},
      {{"set", "FILE", "USDCHF="}, kReal, kExitUsage, "not a number of pips"},
      {{"set", "FILE", "USDCHF"}, kReal, kExitUsage, "'USDCHF' is not NAME=PIPS"},
      {{"set", "FILE", "USDCHF"}, kMissing, kExitUsage, "is not NAME=PIPS"},  // usage is checked before the file
      {{"set", "FILE", "--all"}, kReal, kExitUsage, "--all"},
      {{"set", "FILE", "--bogus"}, kReal, kExitUsage, "--bogus"},
      {{"list", "--bogus", "FILE"}, kReal, kExitUsage, "--bogus"},
      {{"list", "FILE", "FILE"}, kReal, kExitUsage, "not expected"},
      {{"list"}, kReal, kExitUsage, "FILE is required"},
      {{"frob", "FILE"}, kReal, kExitUsage, "qvx --help"},
      {{}, kReal, kExitUsage, "subcommand is required"},
  };
  for (const RefusalCase& c : cases) {
    const std::string path = dir.File("Symbols.sel");
    std::filesystem::remove(path);
    std::vector<std::uint8_t> bytes = RealTerminalFile();
    if (c.file == kHeaderOnly) bytes.resize(format::kHeaderSize);
    if (c.file == kPartRecord) bytes.resize(format::kHeaderSize + format::kRecordSize - 1);
    if (c.file != kMissing) WriteBytes(path, bytes);
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (a == "FILE") a = path;
    }
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("qvx" + shown);

    const auto r = RunQvx(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("qvx: ", 0), 0u) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.file == kMissing) {
      EXPECT_FALSE(std::filesystem::exists(path)) << "a missing file was created";
    } else {
      EXPECT_EQ(ReadBytes(path), bytes);
    }
  }
}

TEST(ParsePips, TakesOnlyASignedDecimalNumber) {
  const std::pair<const char*, double> good[] = {
      {"2", 2}, {"0", 0}, {"+2.5", 2.5}, {"-1.5", -1.5}, {".5", 0.5}, {"2500", 2500}, {"0.1", 0.1}, {"007", 7},
  };
  for (const auto& [text, value] : good) {
    const auto pips = ParsePips(text);
    ASSERT_TRUE(pips.has_value()) << text;
    EXPECT_EQ(*pips, value) << text;
  }
  EXPECT_TRUE(std::signbit(*ParsePips("-0")));
  const std::string hugeDigits = "1" + std::string(400, '0');
  const char* bad[] = {"",
                       "+",
                       "-",
                       ".",
                       "1,5",
                       "1e3",
                       "1E3",
                       "inf",
                       "-inf",
                       "nan",
                       "0x10",
                       " 1",
                       "1 ",
                       "+-1",
                       "--1",
                       "1.2.3",
                       "2pips",
                       "\xD0\x9F",
                       hugeDigits.c_str()};
  for (const char* text : bad) EXPECT_FALSE(ParsePips(text).has_value()) << text;
}

// ---- save failures ----

enum class Fault { kRefuseOpen, kWriteFailsAtRecord3, kRecord5ChangedBeforeSave, kFlushFails };

// The platform's files, with `fault` injected into the save's open or I/O.
void Inject(FaultyFileSystem& files, Fault fault) {
  switch (fault) {
    case Fault::kRefuseOpen:
      files.RefuseWriting();
      break;
    case Fault::kWriteFailsAtRecord3:
      files.FailWritesFrom(format::RecordOffset(3));
      break;
    case Fault::kRecord5ChangedBeforeSave:
      files.BeforeOpeningForWriting([](const std::string& path) {
        auto bytes = ReadBytes(path);
        bytes[At(5, format::kBidOffset)] ^= 1;  // the terminal wrote a new bid meanwhile
        WriteBytes(path, bytes);
      });
      break;
    case Fault::kFlushFails:
      files.FailFlushes();
      break;
  }
}

struct SaveFailureCase {
  Fault fault;
  std::string message;
  std::size_t recordsWritten;  // records whose asks the file holds afterwards
};

TEST_F(CliTest, SaveFailureIsReportedWithItsReasonAndRecord) {
  const SaveFailureCase cases[] = {
      {Fault::kRefuseOpen, "Permission denied; nothing written", 0},
      {Fault::kWriteFailsAtRecord3,
       "Input/output error (record 3); records 0 to 2 hold their new asks, records 3 to 12 keep their old asks", 3},
      {Fault::kRecord5ChangedBeforeSave, "record 5 of", 0},
      {Fault::kFlushFails, "the storage did not confirm it", 13},
  };
  for (const SaveFailureCase& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string path = RealCopy();
    FaultyFileSystem files(RealFileSystem());
    Inject(files, c.fault);
    const auto r = RunQvx({"set", path, "--all", "3"}, files);
    EXPECT_EQ(r.code, kExitFailed);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;

    // The records before the failure hold the new asks; every later byte is as it was.
    auto expected = RealTerminalFile();
    if (c.fault == Fault::kRecord5ChangedBeforeSave) expected[At(5, format::kBidOffset)] ^= 1;
    const auto after = ReadBytes(path);
    for (std::size_t i = 0; i < c.recordsWritten; ++i) {
      for (std::size_t field : {format::kSecondAskOffset, format::kAskOffset}) {
        std::copy_n(after.begin() + static_cast<std::ptrdiff_t>(At(i, field)), format::kPriceSize,
                    expected.begin() + static_cast<std::ptrdiff_t>(At(i, field)));
      }
    }
    EXPECT_EQ(after, expected);
    if (c.recordsWritten > 0) {
      std::vector<double> spreads(c.recordsWritten, 3);
      auto head = RealTerminalFile();
      head.resize(format::RecordOffset(c.recordsWritten));
      auto headAfter = after;
      headAfter.resize(head.size());
      ExpectAsksWritten(head, headAfter, spreads,
                        {kRealFactors.begin(), kRealFactors.begin() + static_cast<std::ptrdiff_t>(c.recordsWritten)});
    }
  }
}

// ---- help, version, output ----

TEST(CommandLine, HelpExplainsBothCommandsOnStandardOutput) {
  const auto r = RunQvx({"--help"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.err, "");
  for (const char* part :
       {"Usage: qvx", "list", "--csv", "set", "--all PIPS", "NAME=PIPS", "--dry-run", "--version", "Exit status"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  const auto set = RunQvx({"set", "--help"});
  EXPECT_EQ(set.code, kExitOk);
  EXPECT_NE(set.out.find("--dry-run"), std::string::npos);
  EXPECT_EQ(set.out.find("--csv"), std::string::npos) << "set's help shows only set";
}

TEST(CommandLine, VersionIsOneLine) {
  const auto r = RunQvx({"--version"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.out, "qvx 1.00\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, OutputThatCannotBeWrittenIsAFailure) {
  std::ostringstream out, err;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(RunCommandLine({"list", RealCopy()}, out, err), kExitFailed);
  EXPECT_EQ(err.str(), "qvx: cannot write the output\n");
}

}  // namespace
}  // namespace qvx
