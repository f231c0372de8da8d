// What qvx set writes and refuses, on small generated files: sets read whole
// or not at all, the column a row's edit is in, rows equal to the file left
// alone, files that are no symbol files, pips where a symbol has none, fixed
// spreads, the backup, names not found, and the report.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "CliTesting.h"
#include "cli/Commands.h"
#include "cli/NameMatch.h"
#include "cli/SpreadSet.h"
#include "symfile/SymbolTable.h"

namespace qvx {
namespace {

using testing::GetPrice;
using testing::Lines;
using testing::ReadBytes;
using testing::RealTerminalFile;
using testing::RunQvx;
using testing::SelFileBytes;
using testing::SelRecord;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

using testing::At;

double AskOf(const std::vector<std::uint8_t>& bytes, std::size_t record) {
  return GetPrice(bytes, At(record, format::kAskOffset));
}

std::uint32_t FixedOf(const std::vector<std::uint8_t>& bytes, std::size_t record) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= std::uint32_t{bytes[At(record, format::kFixedSpreadOffset) + i]} << (8 * i);
  return value;
}

// The records any of whose bytes differ.
std::set<std::size_t> ChangedRecords(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
  std::set<std::size_t> changed;
  for (std::size_t b = format::kHeaderSize; b < before.size() && b < after.size(); ++b) {
    if (before[b] != after[b]) changed.insert((b - format::kHeaderSize) / format::kRecordSize);
  }
  return changed;
}

// An input that gives its text, then fails (or ends) where told.
class TextInput final : public InputSource {
 public:
  TextInput(std::string text, bool failAtEnd) : text_(std::move(text)), failAtEnd_(failAtEnd) {}
  Result<std::size_t> Read(std::span<char> into) override {
    if (at_ == text_.size()) {
      if (failAtEnd_) return Error{"Input/output error"};
      return std::size_t{0};
    }
    const std::size_t n = std::min(into.size(), text_.size() - at_);
    std::copy_n(text_.data() + at_, n, into.data());
    at_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
  bool failAtEnd_;
};

// The real file system, but reading one file fails past its first bytes, as a disk or a network does mid-read.
class FailingReadsOf final : public FileSystem {
 public:
  explicit FailingReadsOf(std::string path) : path_(std::move(path)) {}
  OpenedFile Open(const std::string& path, OpenMode mode) override {
    OpenedFile opened = RealFileSystem().Open(path, mode);
    if (path == path_ && opened.file) opened.file = std::make_unique<Failing>(std::move(opened.file));
    return opened;
  }

 private:
  class Failing final : public RandomAccessFile {
   public:
    explicit Failing(std::unique_ptr<RandomAccessFile> inner) : inner_(std::move(inner)) {}
    Result<std::uint64_t> Size() override { return inner_->Size(); }
    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
      if (offset > 0) return Error{"cannot read: Input/output error"};
      return inner_->ReadAt(offset, out);
    }
    Status WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
      return inner_->WriteAt(offset, bytes);
    }
    Status Flush() override { return inner_->Flush(); }

   private:
    std::unique_ptr<RandomAccessFile> inner_;
  };
  std::string path_;
};

class SetTest : public ::testing::Test {
 protected:
  // EURUSD 5 digits, spread 1.2 pips (12 points); USDJPY 3 digits, 1.5 pips (15 points).
  const std::vector<SelRecord> kTwo = {{"EURUSD", 5, 1.1, 1.10012, 1.10012}, {"USDJPY", 3, 110.5, 110.515, 110.515}};

  std::string Write(const std::vector<SelRecord>& records) {
    std::string path = dir.File("Symbols.sel");
    WriteBytes(path, SelFileBytes(records));
    return path;
  }
  std::string Set(const std::string& text, const std::string& name = "set.csv") {
    std::string path = dir.File(name);
    WriteText(path, text);
    return path;
  }

  TempDir dir;
};

// ---- reading a set ----

// A set whose read fails part way is never applied, from a file or from standard input.
TEST_F(SetTest, ASetReadInPartIsNeverApplied) {
  const std::string file = Write(kTwo);
  const auto before = ReadBytes(file);
  // More than one piece of the reader's: the read that fails is a later one, after a whole first piece.
  std::string text = "name,spread\n";
  while (text.size() < (std::size_t{200} << 10)) text += "EURUSD,3\n";
  const std::string set = Set(text);

  FailingReadsOf files(set);
  const auto fromFile = RunQvx({"set", file, "--from", set}, files);
  EXPECT_EQ(fromFile.code, kExitFailed);
  EXPECT_EQ(fromFile.err, "qvx: cannot read the set '" + set + "': cannot read: Input/output error; nothing written\n");
  EXPECT_EQ(ReadBytes(file), before);

  TextInput failing(text, true);
  std::ostringstream out, err;
  EXPECT_EQ(RunCommandLine({"set", file, "--from", "-"}, out, err, RealFileSystem(), failing), kExitFailed);
  EXPECT_EQ(err.str(), "qvx: cannot read the set from standard input: Input/output error; nothing written\n");
  EXPECT_EQ(ReadBytes(file), before);

  // The same text read whole is applied.
  TextInput whole(text, false);
  std::ostringstream wholeOut, wholeErr;
  ASSERT_EQ(RunCommandLine({"set", file, "--from", "-"}, wholeOut, wholeErr, RealFileSystem(), whole), kExitOk)
      << wholeErr.str();
  EXPECT_EQ(AskOf(ReadBytes(file), 0), 1.1 + 3 / 10000.0);
}

struct SeparatorCase {
  std::string label;
  std::string text;
  double eurusd, usdjpy;  // the spreads in pips the two records end with
};

// A header separated by ";" makes ";" the separator and "," the decimal point; "," sets keep "." alone.
TEST_F(SetTest, SemicolonSetsTakeDecimalCommas) {
  const SeparatorCase cases[] = {
      {"comma set", "name,spread\nEURUSD,2.5\nUSDJPY,3\n", 2.5, 3},
      {"semicolon set, decimal comma", "name;spread\nEURUSD;2,5\nUSDJPY;3\n", 2.5, 3},
      {"semicolon set, decimal point", "name;points\r\nEURUSD;25\r\nUSDJPY;30,5\r\n", 2.5, 3.05},
      {"quoted header fields", "\"name\";\"spread\"\n\"EURUSD\";\"1,5\"\nUSDJPY;4\n", 1.5, 4},
      {"a semicolon inside a comma set's name", "name,spread\n\"EUR;USD\",9\nUSDJPY,4\n", 9, 4},
  };
  for (const SeparatorCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<SelRecord> records = kTwo;
    if (c.label == "a semicolon inside a comma set's name") records[0].nameField = "EUR;USD";
    const std::string file = Write(records);
    const auto r = RunQvx({"set", file, "--from", Set(c.text)});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const auto after = ReadBytes(file);
    EXPECT_EQ(AskOf(after, 0), 1.1 + c.eurusd / 10000);
    EXPECT_EQ(AskOf(after, 1), 110.5 + c.usdjpy / 100);
  }
}

struct ColumnCase {
  std::string label;
  std::string row;  // name,spread,points
  int code;
  std::optional<double> pips;  // the spread EURUSD is written with; none: its bytes stay
  std::string message;         // part of the error line
};

// With both columns, the one whose value differs from what list shows is applied.
TEST_F(SetTest, TheEditedColumnWins) {
  const ColumnCase cases[] = {
      {"points edited", "EURUSD,1.2,20", kExitOk, 2.0, ""},
      {"spread edited", "EURUSD,1.5,12", kExitOk, 1.5, ""},
      {"both edited alike", "EURUSD,3,30", kExitOk, 3.0, ""},
      {"neither edited", "EURUSD,1.2,12", kExitOk, std::nullopt, ""},
      {"both edited apart", "EURUSD,3,40", kExitUsage, std::nullopt,
       "line 2: EURUSD has 1.2 pips, 12 points; the row says 3 pips but 40 points"},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = Write(kTwo);
    const auto before = ReadBytes(file);
    const std::string set = Set("name,spread,points,fixed\n" + c.row + ",7\n");
    const auto r = RunQvx({"set", file, "--from", set});
    EXPECT_EQ(r.code, c.code) << r.err;
    const auto after = ReadBytes(file);
    if (c.pips) {
      EXPECT_EQ(ChangedRecords(before, after), std::set<std::size_t>{0});
      EXPECT_EQ(AskOf(after, 0), 1.1 + *c.pips / 10000);
      EXPECT_EQ(r.out, "wrote 1 ask to " + file + "\n");
    } else {
      EXPECT_EQ(after, before);
    }
    if (!c.message.empty()) {
      EXPECT_EQ(r.err.rfind("qvx: '" + set + "' " + c.message, 0), 0u) << r.err;
    }
  }
}

// The unedited output of list --csv changes no byte, whatever came before it; the command line still writes.
TEST_F(SetTest, RowsEqualToTheFileLeaveItsBytes) {
  const std::string file = dir.File("real.sel");
  WriteBytes(file, RealTerminalFile());
  const auto listed = RunQvx({"list", "--csv", file});
  ASSERT_EQ(listed.code, kExitOk);
  const std::string set = Set(listed.out);

  const auto applied = RunQvx({"set", file, "--from", set});
  ASSERT_EQ(applied.code, kExitOk) << applied.err;
  EXPECT_EQ(applied.out, "wrote 0 asks to " + file + "\n");
  EXPECT_EQ(ReadBytes(file), RealTerminalFile());

  // The set has the last word over --all.
  ASSERT_EQ(RunQvx({"set", file, "--all", "3", "--from", set}).code, kExitOk);
  EXPECT_EQ(ReadBytes(file), RealTerminalFile());

  // The dry run lists only the records that change: here the one named after the set.
  const auto dry = RunQvx({"set", file, "--from", set, "EURUSD=5", "--dry-run"});
  ASSERT_EQ(dry.code, kExitOk) << dry.err;
  const auto lines = Lines(dry.out);
  ASSERT_EQ(lines.size(), 2u) << dry.out;
  EXPECT_EQ(testing::Words(lines[1])[1], "EURUSD");

  // A command-line assignment equal to the spread still writes what it says.
  const auto same = RunQvx({"set", file, "EURUSD=0.8"});
  ASSERT_EQ(same.code, kExitOk) << same.err;
  EXPECT_EQ(same.out, "wrote 1 ask to " + file + "\n");
}

// ---- what set refuses ----

struct HeaderCase {
  std::vector<std::uint8_t> header;
  std::string found;  // what the refusal says it found; empty for a symbol file
};

// Only a symbol file is written, unless --any-header; list lists any file and warns.
TEST_F(SetTest, OnlySymbolFilesAreWritten) {
  const HeaderCase cases[] = {
      {{0x90, 0x01, 0x00, 0x00}, ""},
      {{0x91, 0x01, 0x00, 0x00}, "it begins 91 01 00 00"},
      {{0x90, 0x01, 0x00, 0x01}, "it begins 90 01 00 01"},
      {{'n', 'a', 'm', 'e'}, "it begins 6E 61 6D 65"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.found);
    std::vector<std::uint8_t> bytes = SelFileBytes(kTwo);
    std::copy(c.header.begin(), c.header.end(), bytes.begin());
    const std::string file = dir.File("victim.csv");
    WriteBytes(file, bytes);
    const auto set = RunQvx({"set", file, "--all", "2"});
    const auto list = RunQvx({"list", file});
    EXPECT_EQ(list.code, kExitOk);
    EXPECT_EQ(Lines(list.out).size(), 3u);
    if (c.found.empty()) {
      EXPECT_EQ(set.code, kExitOk) << set.err;
      EXPECT_EQ(list.err, "");
      continue;
    }
    const std::string why =
        "qvx: '" + file + "' does not look like a symbol file: " + c.found + ", a symbol file 90 01 00 00";
    EXPECT_EQ(set.code, kExitFailed);
    EXPECT_EQ(set.err, why + " (--any-header writes it anyway); nothing written\n");
    EXPECT_EQ(ReadBytes(file), bytes);
    EXPECT_EQ(list.err, why + "\n");

    const auto anyway = RunQvx({"set", file, "--all", "2", "--any-header"});
    EXPECT_EQ(anyway.code, kExitOk) << anyway.err;
    EXPECT_EQ(AskOf(ReadBytes(file), 0), 1.1 + 2 / 10000.0);
  }
}

struct OddPipsCase {
  std::vector<std::string> args;  // after "set FILE"; "SET" stands for a set file holding `set`
  std::string set;
  int code;
  std::vector<std::optional<double>> asks;  // per record: its new ask, or none when its bytes stay
  std::string err;                          // the error stream, "FILE" and "SET" for the paths
};

// A spread in pips is refused for a symbol of 0, 1 or more than 5 digits, with the points it probably meant.
TEST_F(SetTest, NoPipsWhereASymbolHasNone) {
  const std::vector<SelRecord> records = {
      {"GER 40", 1, 18250.5, 18251.7, 18251.7},  // 12 points
      {"EURUSD", 5, 1.1, 1.10012, 1.10012},     {"NIKKEI", 0, 38000, 38010, 38010},
      {"MICRO", 6, 1.5, 1.500015, 1.500015},    {"USDJPY", 2, 150.1, 150.15, 150.15},  // 5 pips
  };
  const std::optional<double> kept;
  const OddPipsCase cases[] = {
      {{"GER 40=1.2"},
       "",
       kExitUsage,
       {kept, kept, kept, kept, kept},
       "qvx: GER 40 has 1 digit: 1.2 pips is 0.00012 in price; for 1.2 in price write GER 40=12pt "
       "(--allow-odd-pips takes pips); nothing written\n"},
      {{"NIKKEI=3"},
       "",
       kExitUsage,
       {kept, kept, kept, kept, kept},
       "qvx: NIKKEI has 0 digits: 3 pips is 0.0003 in price; for 3 in price write NIKKEI=3pt "
       "(--allow-odd-pips takes pips); nothing written\n"},
      {{"MIC*=2"},
       "",
       kExitUsage,
       {kept, kept, kept, kept, kept},
       "qvx: MICRO has 6 digits: 2 pips is 0.0002 in price; for 2 in price write MICRO=2000000pt "
       "(--allow-odd-pips takes pips); nothing written\n"},
      {{"GER 40=15pt", "EURUSD=2", "USDJPY=3"},
       "",
       kExitOk,
       {18250.5 + 15 / 10.0, 1.1 + 0.0002, kept, kept, 150.13},
       ""},
      {{"GER 40=1.2", "--allow-odd-pips"}, "", kExitOk, {18250.5 + 1.2 / 10000, kept, kept, kept, kept}, ""},
      {{"--all", "2"},
       "",
       kExitOk,
       {kept, 1.1 + 0.0002, kept, kept, 150.12},
       "qvx: --all left out 3 symbols with 0, 1 or more than 5 digits, where a pip means nothing (give points, e.g. "
       "--all 2pt, or --allow-odd-pips)\n"},
      {{"--all", "2", "--allow-odd-pips"},
       "",
       kExitOk,
       {18250.5 + 0.0002, 1.1 + 0.0002, 38000 + 0.0002, 1.5 + 0.0002, 150.12},
       ""},
      {{"--all", "2pt"}, "", kExitOk, {18250.5 + 0.2, 1.1 + 0.00002, 38002, 1.5 + 0.000002, 150.12}, ""},
      {{"--all", "2", "GER 40=5pt"},
       "",
       kExitOk,
       {18250.5 + 0.5, 1.1 + 0.0002, kept, kept, 150.12},
       "qvx: --all left out 2 symbols with 0, 1 or more than 5 digits, where a pip means nothing (give points, e.g. "
       "--all 2pt, or --allow-odd-pips)\n"},
      {{"--from", "SET"},
       "name,spread\nEURUSD,3\nGER 40,1.2\n",
       kExitUsage,
       {kept, kept, kept, kept, kept},
       "qvx: 'SET' line 3: GER 40 has 1 digit: 1.2 pips is 0.00012 in price; for 1.2 in price write GER 40=12pt "
       "(--allow-odd-pips takes pips); nothing written\n"},
      {{"--from", "SET"}, "name,points\nGER 40,30\n", kExitOk, {18250.5 + 3, kept, kept, kept, kept}, ""},
  };
  for (const OddPipsCase& c : cases) {
    const std::string file = Write(records);
    const auto before = ReadBytes(file);
    const std::string set = Set(c.set);
    std::vector<std::string> args = {"set", file};
    for (const std::string& a : c.args) args.push_back(a == "SET" ? set : a);
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const auto r = RunQvx(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    std::string err = c.err;
    if (const auto at = err.find("'SET'"); at != std::string::npos) err.replace(at, 5, "'" + set + "'");
    EXPECT_EQ(r.err, err);
    const auto after = ReadBytes(file);
    std::set<std::size_t> written;
    for (std::size_t i = 0; i < c.asks.size(); ++i) {
      if (!c.asks[i]) continue;
      written.insert(i);
      EXPECT_NEAR(AskOf(after, i), *c.asks[i], 1e-9 * *c.asks[i]) << "record " << i;
    }
    EXPECT_EQ(ChangedRecords(before, after), written);
  }
}

// Names not found are named with the file's closest names.
TEST_F(SetTest, NamesNotFoundGetTheClosestNames) {
  const std::string file = Write({{"EURUSD.m", 5, 1.1, 1.1001, 0},
                                  {"GBPUSD", 5, 1.3, 1.3001, 0},
                                  {"EURUSDpro", 5, 1.1, 1.1001, 0},
                                  {"XAUUSD", 2, 2000, 2000.5, 0},
                                  {"EURUSD.m", 5, 1.1, 1.1001, 0}});
  const auto before = ReadBytes(file);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"EURUSD=1"}, "no symbol named 'EURUSD' (the file has EURUSD.m, EURUSDpro) in 'FILE'; nothing written"},
      {{"gbpusd=1"}, "no symbol named 'gbpusd' (the file has GBPUSD) in 'FILE'; nothing written"},
      {{"XAUUSD=1", "ZZZZZZZZ=1"}, "no symbol named 'ZZZZZZZZ' in 'FILE'; nothing written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args = {"set", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = RunQvx(args);
    EXPECT_EQ(r.code, kExitFailed);
    std::string err = "qvx: " + c.err + "\n";
    err.replace(err.find("'FILE'"), 6, "'" + file + "'");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(ReadBytes(file), before);
  }
}

// A record whose bid is not a number keeps its bytes and is counted; the others are written.
TEST_F(SetTest, ARecordWhoseBidIsNoNumberIsLeftAndSaid) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<SelRecord> records = {
      {"EURUSD", 5, 1.1, 1.10012, 1.10012}, {"BROKEN", 5, nan, 1.2, 1.2}, {"USDJPY", 3, 110.5, 110.515, 110.515}};
  const std::string file = Write(records);
  const auto before = ReadBytes(file);
  const auto dry = RunQvx({"set", file, "--all", "2", "--dry-run"});
  ASSERT_EQ(dry.code, kExitOk) << dry.err;
  EXPECT_EQ(Lines(dry.out).size(), 3u) << "the header and the two records written: " << dry.out;
  EXPECT_EQ(dry.out.find("BROKEN"), std::string::npos);

  const auto r = RunQvx({"set", file, "--all", "2"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, "wrote 2 asks to " + file + "\n");
  EXPECT_EQ(r.err, "qvx: 1 record left as it is: its bid is not a number\n");
  EXPECT_EQ(ChangedRecords(before, ReadBytes(file)), (std::set<std::size_t>{0, 2}));
}

// ---- fixed spreads ----

TEST_F(SetTest, FixedSpreadsAreSaidAndWrittenOnlyWhenAsked) {
  // EURUSDm carries a fixed spread of 30 points and its asks agree; GBPUSD's is variable (0).
  const std::vector<SelRecord> records = {{"EURUSDm", 5, 1.1, 1.1003, 1.1003, 30}, {"GBPUSD", 5, 1.3, 1.3001, 1.3001}};
  const std::string file = Write(records);
  const auto before = ReadBytes(file);

  const auto asks = RunQvx({"set", file, "--all", "2"});
  ASSERT_EQ(asks.code, kExitOk) << asks.err;
  EXPECT_EQ(asks.out, "wrote 2 asks to " + file + "\n");
  EXPECT_EQ(asks.err,
            "qvx: 1 of the symbols written have a fixed spread, which still holds its old value (--fixed writes it "
            "too)\n");
  auto after = ReadBytes(file);
  EXPECT_EQ(FixedOf(after, 0), 30u);
  EXPECT_EQ(AskOf(after, 0), 1.1 + 2 / 10000.0);

  // A spread that is no whole number of points above 0 cannot be a fixed spread.
  for (const char* bad : {"EURUSDm=1.25", "EURUSDm=0", "EURUSDm=0.5pt"}) {
    WriteBytes(file, before);
    const auto r = RunQvx({"set", file, "--fixed", "--allow-negative", bad});
    EXPECT_EQ(r.code, kExitUsage) << bad;
    EXPECT_NE(r.err.find("EURUSDm (index 0) has a fixed spread"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(file), before);
  }
  // Whole points go to the fixed field; a variable spread keeps its 0.
  WriteBytes(file, before);
  const auto fixed = RunQvx({"set", file, "--fixed", "--all", "2", "GBPUSD=3"});
  ASSERT_EQ(fixed.code, kExitOk) << fixed.err;
  EXPECT_EQ(fixed.err, "");
  after = ReadBytes(file);
  EXPECT_EQ(FixedOf(after, 0), 20u);
  EXPECT_EQ(FixedOf(after, 1), 0u);
  EXPECT_EQ(AskOf(after, 1), 1.3 + 3 / 10000.0);
  const auto listed = RunQvx({"list", "--csv", file});
  EXPECT_NE(listed.out.find("0,EURUSDm,5,1.1,"), std::string::npos);
  EXPECT_NE(listed.out.find(",2,20"), std::string::npos) << "ask = bid + fixed x point: " << listed.out;
}

// ---- reports ----

TEST_F(SetTest, JsonReportsEachRecordWrittenOrToBeWritten) {
  const std::string file = Write(kTwo);
  const auto before = ReadBytes(file);
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry ? "dry run" : "write");
    WriteBytes(file, before);
    std::vector<std::string> args = {"set", file, "USDJPY=2", "--json"};
    if (dry) args.push_back("--dry-run");
    const auto r = RunQvx(args);
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.err, "");
    const auto json = nlohmann::json::parse(r.out);
    ASSERT_EQ(json.size(), 1u) << r.out;
    EXPECT_EQ(json[0]["index"], 1);
    EXPECT_EQ(json[0]["name"], "USDJPY");
    EXPECT_EQ(json[0]["old_ask"], 110.515);
    EXPECT_EQ(json[0]["new_ask"], 110.5 + 2 / 100.0);
    EXPECT_EQ(json[0]["spread"], 2);
    EXPECT_EQ(AskOf(ReadBytes(file), 1), dry ? 110.515 : 110.52);
  }
  const auto none = RunQvx({"set", file, "--from", Set("name,spread\nEURUSD,1.2\n"), "--json"});
  ASSERT_EQ(none.code, kExitOk) << none.err;
  EXPECT_EQ(nlohmann::json::parse(none.out), nlohmann::json::array());
}

// ---- commands ----

TEST(UnknownCommand, IsRefusedWithTheClosestCommandNames) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"lst"}, "no command 'lst' (did you mean list?)"},
      {{"bogus", "--help"}, "no command 'bogus'; the commands"},
      {{"sett", "FILE"}, "no command 'sett' (did you mean set?)"},
      {{"fi"}, "no command 'fi' (did you mean find?)"},
  };
  for (const auto& c : cases) {
    const auto r = RunQvx(c.args);
    EXPECT_EQ(r.code, kExitUsage) << c.args.front();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("qvx: " + c.err, 0), 0u) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u);
  }
}

// ---- matching names ----

// Lookups of literal names, prefixes and suffixes give what the general glob gives, and the last pattern wins.
TEST(NameMatcher, LooksUpWhatTheGlobWouldMatch) {
  const std::vector<std::string> patterns = {"EURUSD", "EURUSD*", "*.m",      "*",   "EUR*USD",   "?URUSD",
                                             "E*",     "*USD",    "EURUSD.m", "*D*", "\xD0\x9F*", "*\xD1\x80"};
  const std::vector<std::string> names = {"EURUSD", "EURUSD.m", "GBPUSD.m",         "EURUSDpro", "XAUUSD",
                                          "E",      "",         "\xD0\x9F\xD1\x80", "EURJPY",    ".m"};
  for (const std::string& pattern : patterns) {
    for (const std::string& name : names) {
      NameMatcher one;
      one.Add(pattern, 7);
      const bool glob = GlobMatches(pattern, name);
      EXPECT_EQ(one.LastMatch(name), glob ? std::optional<std::size_t>(7) : std::nullopt)
          << pattern << " on '" << name << "'";
      EXPECT_EQ(one.Reached(pattern), glob);
    }
  }
  // All at once: for each name, the last pattern (by number) that matches it.
  NameMatcher all;
  for (std::size_t k = 0; k < patterns.size(); ++k) all.Add(patterns[k], k);
  all.Add("EURUSD*", 20);  // given again: its latest number counts
  for (const std::string& name : names) {
    std::optional<std::size_t> last;
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      if (GlobMatches(patterns[k], name)) last = patterns[k] == "EURUSD*" ? 20 : k;
      if (last && *last == 20) break;
    }
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      if (GlobMatches(patterns[k], name) && patterns[k] != "EURUSD*" && (!last || k > *last)) last = k;
    }
    EXPECT_EQ(all.LastMatch(name), last) << name;
  }
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// What a reader made of a text: each row as one line of text, then its error.
std::string ReadInPieces(std::string_view text, std::size_t piece) {
  std::string seen;
  SpreadSetReader reader("set.csv", false, [&](const SetRow& row) {
    seen += std::to_string(row.line) + " [" + std::string(row.name) + "]";
    if (row.pips) seen += " pips " + std::to_string(*row.pips);
    if (row.points) seen += " points " + std::to_string(*row.points);
    seen += "\n";
    return true;
  });
  bool ok = true;
  for (std::size_t at = 0; ok && at < text.size(); at += piece) ok = reader.Feed(text.substr(at, piece));
  if (ok) reader.Finish();
  return seen + "error: " + reader.error();
}

// A set reads the same however its text is cut into pieces, as the reads of a file or a pipe cut it.
// The set rows' names: every name added is found under its number through every growth of the table,
// a name added again keeps its first number, and names never added (near misses, the empty name, one
// longer than any slot holds) are not found, whatever the filter lets through.
TEST(NameIndex, FindsEveryNameAddedAndNoOther) {
  NameIndex index;
  EXPECT_EQ(index.Find("EURUSD"), std::nullopt);
  std::vector<std::string> names;
  names.reserve(20002);
  for (std::size_t k = 0; k < 20000; ++k) names.push_back(testing::Numbered("S", k * 10));
  names.push_back("\xD0\x9F\xD1\x80");
  names.push_back(std::string(40, 'X'));
  for (std::size_t k = 0; k < names.size(); ++k) ASSERT_EQ(index.Add(names[k]), k);
  EXPECT_EQ(index.Add("S0"), 0u);
  EXPECT_EQ(index.size(), names.size());
  for (std::size_t k = 0; k < names.size(); ++k) {
    ASSERT_EQ(index.Find(names[k]), std::optional<std::size_t>(k)) << names[k];
    EXPECT_EQ(index.Name(k), names[k]);
  }
  for (std::size_t k = 0; k < 20000; ++k) {
    ASSERT_EQ(index.Find(testing::Numbered("S", k * 10 + 1)), std::nullopt) << k;
  }
  for (const std::string& absent : std::vector<std::string>{"", "s0", "S0 ", "\xD0\x9F", std::string(41, 'X')}) {
    EXPECT_EQ(index.Find(absent), std::nullopt) << absent;
  }
}

TEST(SpreadSetReader, ReadsTheSameInPiecesOfAnySize) {
  const struct {
    std::string text;
    std::string whole;  // what it reads as
  } cases[] = {
      {"\xEF\xBB\xBFname,spread,points\r\n\"EUR,\"\"USD\"\"\",1.5,15\r\n\r\nGBPUSD,2,20",
       "2 [EUR,\"USD\"] pips 1.500000 points 15.000000\n4 [GBPUSD] pips 2.000000 points 20.000000\nerror: "},
      {"name;points\n\"A;B\";1,5\nC;2\n", "2 [A;B] points 1.500000\n3 [C] points 2.000000\nerror: "},
      {"name,spread\n\"EUR\nUSD\",1\nX,2,3\n",
       "2 [EUR\nUSD] pips 1.000000\nerror: 'set.csv' line 4, column 5: the line has 3 fields, the header 2"},
      {"name,spread\nEURUSD,1\n\"open",
       "2 [EURUSD] pips 1.000000\nerror: 'set.csv' line 3, column 1: the quote opened "
       "here is not closed"},
      {"name,spread\r\"Q\"x,1\r", "error: 'set.csv' line 2, column 4: text after a closing quote"},
      {"name,spread\nA,", "error: 'set.csv' line 2, column 3: '' is not a number of pips"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadInPieces(c.text, c.text.size() + 1), c.whole);
    for (const std::size_t piece : {1, 2, 3, 5, 8}) EXPECT_EQ(ReadInPieces(c.text, piece), c.whole) << piece;
  }
}

}  // namespace
}  // namespace qvx
