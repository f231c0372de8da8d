// qvx list and qvx set run in-process on copies of the real terminal's file
// and on generated files: their output, the bytes a save changes, and every
// refusal with its exit code and the file left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "CliTesting.h"
#include "cli/Commands.h"
#include "cli/TextTable.h"
#include "symfile/Charset.h"
#include "symfile/NumberText.h"
#include "symfile/SymbolTable.h"
#include "symfile/Utf8Path.h"
#include "symfile/testing/AsNobody.h"
#include "symfile/testing/FaultyFileSystem.h"
#include "terminals/TerminalFinder.h"
#include "terminals/testing/InstalledTerminal.h"

namespace qvx {
namespace {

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

using testing::At;

// Each record's pips per price unit in the real terminal's file (5 and 4
// digits: 10000; 3 and 2 digits: 100).
const std::vector<double> kRealFactors = {10000, 10000, 10000, 100, 10000, 10000, 100, 100, 100, 100, 100, 100, 100};

// Record index to the spread in pips its asks were written with.
using Written = std::map<std::size_t, double>;

// Checks that `after` differs from `before` only in the two ask fields of the
// written records, and that both hold bid + spread / factors[record],
// unrounded; every other record keeps every byte.
void ExpectAsksWritten(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                       const Written& written, const std::vector<double>& factors = kRealFactors) {
  // The ASSERT macros return from this helper on failure, but the calling test runs on. A size
  // that differs has to stop here, because the byte loop at the end indexes both files with one
  // counter and would read past the shorter one.
  ASSERT_EQ(after.size(), before.size());
  // The factors must hold one entry per complete record, a cut-off tail not counted, or factors[i]
  // below would pair a record with another's scale. A test with its own file passes its own list,
  // such as {10000, 100, 10000} for symbols of 5, 2 and 5 digits.
  ASSERT_EQ(factors.size(), format::CompleteRecords(before.size()));
  for (const auto& [i, spread] : written) {
    ASSERT_LT(i, format::CompleteRecords(before.size()));
    // The expected ask is worked out from the bid in the old bytes, so `before` must hold the bids
    // that the save itself saw. For EURUSD at 2 pips that is 1.1925 + 2 / 10000. A test that has a
    // bid changed during the save puts the changed bid into `before` first.
    const double ask = GetPrice(before, At(i, format::kBidOffset)) + spread / factors[i];
    // Comparing bit patterns is stricter than comparing doubles: an ask that differs in its last
    // bit fails, and so does a zero of the other sign, which == would accept.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(GetPrice(after, At(i, format::kAskOffset))),
              std::bit_cast<std::uint64_t>(ask))
        << "ask of record " << i;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(GetPrice(after, At(i, format::kSecondAskOffset))),
              std::bit_cast<std::uint64_t>(ask))
        << "second ask of record " << i;
  }
  // This pass covers the header, the untouched records and a cut-off tail as well as the written
  // records, so a stray store anywhere in the file is reported with its byte offset.
  for (std::size_t b = 0; b < before.size(); ++b) {
    // Header bytes belong to no record, and without this case the unsigned subtraction would wrap
    // to a huge offset. SIZE_MAX stands for no record: it can't be a key of `written`, whose keys
    // were asserted to lie below the record count. Bytes of a tail get the index just past the
    // last complete record, which isn't a key either.
    const std::size_t record = b < format::kHeaderSize ? SIZE_MAX : (b - format::kHeaderSize) / format::kRecordSize;
    // The count is tested first, so InAskField is asked only about bytes of written records and
    // record + 1 can't wrap around from SIZE_MAX to 0.
    const bool askField = written.count(record) > 0 && testing::InAskField(b, record + 1);
    if (!askField) {
      EXPECT_EQ(after[b], before[b]) << "byte " << b << " changed";
    }
  }
}

// GoogleTest builds a new fixture object for each test, so every test here gets a TempDir object
// of its own and can reuse plain file names such as Symbols.sel without meeting another test's
// files.
class CliTest : public ::testing::Test {
 protected:
  // Writes the fixture's bytes to one fixed path inside `dir` and returns that path. Calling it
  // again in the same test resets the file at that path, which the table-driven tests use to start
  // each case from the original bytes; it doesn't give a second file.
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
  // One header line and the 13 records.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "index  name         digits       bid       ask  spread  points  fixed");
  // The seven blanks at the end are the empty fixed cell: a gap of two, then the five characters
  // of the heading. The last column is right-aligned, so its padding stays even when there is
  // nothing to print.
  EXPECT_EQ(lines[1], "    0  USDCHF            5   0.95612   0.95621     0.9       9       ");
  // Splitting at blanks loses the empty fixed cell, so a row gives seven words where the header
  // has eight. The numbers follow from the digits: 109.069 - 109.062 is 0.007, which is 0.7 pips
  // at 100 pips per price unit and 7 points at 3 digits.
  EXPECT_EQ(Words(lines[4]), (Row{"3", "USDJPY", "3", "109.062", "109.069", "0.7", "7"}));
  EXPECT_EQ(Words(lines[9]), (Row{"8", "BITCOIN", "2", "4507.7", "4532.7", "2500", "2500"}));
  EXPECT_EQ(Words(lines[12]), (Row{"11", "GERMAN.CASH", "2", "12283.42", "12284.62", "120", "120"}));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Byte length can stand for width here because the names in this file are plain ASCII. The
    // test with 8-bit names further down has to compare CharacterCount instead.
    EXPECT_EQ(lines[i].size(), lines[0].size()) << "line " << i;
    if (i > 0) {
      EXPECT_EQ(Words(lines[i])[5], NumberToText(kRealSpreads[i - 1])) << "line " << i;
    }
  }
  EXPECT_EQ(ReadBytes(path), RealTerminalFile());
}

// CSV carries the same number texts as the table. Its rows end in a comma because the last field,
// fixed, is empty for these records but still has to be there to match the header's eight columns.
TEST_F(CliTest, ListsTheRealFileAsCsv) {
  const auto r = RunQvx({"list", "--csv", RealCopy()});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "index,name,digits,bid,ask,spread,points,fixed");
  EXPECT_EQ(lines[1], "0,USDCHF,5,0.95612,0.95621,0.9,9,");
  EXPECT_EQ(lines[4], "3,USDJPY,3,109.062,109.069,0.7,7,");
  EXPECT_EQ(lines[9], "8,BITCOIN,2,4507.7,4532.7,2500,2500,");
  EXPECT_EQ(lines[12], "11,GERMAN.CASH,2,12283.42,12284.62,120,120,");
}

TEST_F(CliTest, ListsAsJsonWithNumbersAsNumbers) {
  const std::string path = dir.File("json.sel");
  // The spreads come from the bid and the fourth value, the ask; the last value is 0 and has no
  // part in them. Record 0 gives 0.00015 × 10000 = 1.5 pips or 15 points, record 1 gives 0.05 ×
  // 100 = 5 pips and also 5 points, since a pip and a point are the same at 2 digits.
  const std::vector<SelRecord> records = {
      {"EURUSD", 5, 1.1, 1.10015, 0},            // 1.5 pips, 15 points
      {"\xCF\xF0\xE8\xEC\"\\", 2, 99.5, 99.55, 0},  // a name with 8-bit letters, a quote and a backslash
  };
  WriteBytes(path, SelFileBytes(records));
  const auto r = RunQvx({"list", "--json", path});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const nlohmann::json rows = nlohmann::json::parse(r.out);
  ASSERT_TRUE(rows.is_array());
  ASSERT_EQ(rows.size(), 2u);
  // Comparing parsed values ignores key order and spelling, and nlohmann::json treats 15 and 15.0
  // as equal. That is why the raw text of one number is looked up separately at the end.
  EXPECT_EQ(rows[0], nlohmann::json::parse(R"({"index":0,"name":"EURUSD","digits":5,"bid":1.1,"ask":1.10015,
                                               "spread":1.5,"points":15,"fixed":null})"));
  // The expected name is built with NameToUtf8 from the same bytes, so the check covers both the
  // conversion to UTF-8 and the escaping of the quote and the backslash, which the parser has
  // undone by now.
  EXPECT_EQ(rows[1]["name"], NameToUtf8("\xCF\xF0\xE8\xEC\"\\"));
  EXPECT_EQ(rows[1]["points"], 5.0);
  EXPECT_NE(r.out.find("\"ask\":1.10015,"), std::string::npos) << "shortest round-trip form: " << r.out;
}

// Three records: a variable spread (fixed 0), a fixed one, the largest fixed
// value the 32-bit field holds; the last with a bid that is not finite.
std::vector<std::uint8_t> FixedSpreadFile() {
  return SelFileBytes({
      {"EURUSD", 5, 1.1, 1.10015, 1.10015, 0},                                            // 1.5 pips, 15 points
      {"EURUSDm", 5, 1.1, 1.1003, 1.1003, 30},                                            // fixed 30 points
      {"X\"\\\t", 2, std::numeric_limits<double>::quiet_NaN(), 99.5, 99.5, 4294967295u},  // quote, backslash, tab
  });
}

// Each form of list, byte for byte: the fixed column empty (JSON null) for 0,
// a JSON name escaped as JSON needs it, numbers JSON has no form for as null.
TEST_F(CliTest, ListPrintsEachFormExactlyWithTheFixedSpread) {
  // The file goes through all three forms unchanged, so a difference between the expected texts
  // comes from the form alone.
  const std::string path = dir.File("fixed.sel");
  WriteBytes(path, FixedSpreadFile());
  struct FormCase {
    const char* form;
    std::string out;
  };
  // The third record shows how the forms part. Its NaN bid makes spread and points NaN too,
  // printed as nan in CSV and the table but as null in JSON. Its tab stays a raw byte in the
  // quoted CSV field, becomes \t in JSON and the picture U+2409 in the table. That picture is
  // three bytes but one character, so the name is padded as four characters to the width of seven.
  // The ten digits of 4294967295 widen the fixed column.
  const FormCase cases[] = {
      {"--csv",
       "index,name,digits,bid,ask,spread,points,fixed\n"
       "0,EURUSD,5,1.1,1.10015,1.5,15,\n"
       "1,EURUSDm,5,1.1,1.1003,3,30,30\n"
       "2,\"X\"\"\\\t\",2,nan,99.5,nan,nan,4294967295\n"},
      {"--json",
       "[\n"
       "{\"index\":0,\"name\":\"EURUSD\",\"digits\":5,\"bid\":1.1,\"ask\":1.10015,\"spread\":1.5,\"points\":15,"
       "\"fixed\":null},\n"
       "{\"index\":1,\"name\":\"EURUSDm\",\"digits\":5,\"bid\":1.1,\"ask\":1.1003,\"spread\":3,\"points\":30,"
       "\"fixed\":30},\n"
       "{\"index\":2,\"name\":\"X\\\"\\\\\\t\",\"digits\":2,\"bid\":null,\"ask\":99.5,\"spread\":null,\"points\":null,"
       "\"fixed\":4294967295}\n"
       "]\n"},
      {"",
       "index  name     digits  bid      ask  spread  points       fixed\n"
       "    0  EURUSD        5  1.1  1.10015     1.5      15            \n"
       "    1  EURUSDm       5  1.1   1.1003       3      30          30\n"
       "    2  X\"\\\xE2\x90\x89          2  nan     99.5     nan     nan  4294967295\n"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.form);
    // The table has no option of its own, so its empty form must be left out of the arguments.
    // Passed on as "", it would be read as a file name, which list refuses.
    const auto r = RunQvx(std::string(c.form).empty() ? std::vector<std::string>{"list", path}
                                                      : std::vector<std::string>{"list", c.form, path});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // The exact text was compared above; parsing it shows in addition that the escapes read back as
  // the record's name, with its quote, backslash and tab.
  const nlohmann::json rows = nlohmann::json::parse(RunQvx({"list", "--json", path}).out);
  EXPECT_EQ(rows[2]["name"], "X\"\\\t");
  EXPECT_EQ(rows[1]["fixed"], 30);
}

// A name whose bytes are not UTF-8 is listed by its code-page reading, which
// is UTF-8: what list --json prints for it names that record for set.
TEST_F(CliTest, ANameThatIsNotUtf8NamesItsRecordFromTheJson) {
  const std::string path = dir.File("bytes.sel");
  // The letter q ends the escape \x01, since it isn't a hexadecimal digit; a letter from a to f in
  // its place would have been taken into the number.
  const std::string field = "\xC0\x98\xFF\x80\x01q";  // 8-bit letters, 0x98, a control
  WriteBytes(path, SelFileBytes({{"EURUSD", 5, 1.1, 1.10015, 1.10015}, {field, 5, 1.2, 1.2001, 1.2001}}));
  const auto listed = RunQvx({"list", "--json", path});
  ASSERT_EQ(listed.code, kExitOk) << listed.err;
  const nlohmann::json rows = nlohmann::json::parse(listed.out);  // throws on text that is not UTF-8
  const std::string name = rows[1]["name"];
  EXPECT_EQ(name, NameToUtf8(field));
  const auto before = ReadBytes(path);
  // The name goes back in exactly as the JSON gave it. Only record 1 may change, so a reading that
  // lost or merged one of the odd bytes would show up as an unknown name or as a write to the
  // wrong record.
  const auto set = RunQvx({"set", path, name + "=3"});
  ASSERT_EQ(set.code, kExitOk) << set.err;
  ExpectAsksWritten(before, ReadBytes(path), {{1, 3}}, {10000, 10000});
}

// A fake terminal folder holding a copy of the real file, found by folder.
TEST_F(CliTest, FindNamesTheFilesBelowTheFoldersGiven) {
  namespace stdfs = std::filesystem;
  // The tree imitates a machine's layout down to the history folder and one server folder. Only
  // the top folder is handed to find, so it has to work out the terminal and the server from what
  // lies below.
  const stdfs::path base = testing::PathFromUtf8(dir.File("machine"));
  const stdfs::path data = base / "Roaming" / "MetaQuotes" / "Terminal" / "00112233445566778899AABBCCDDEEFF";
  stdfs::create_directories(data / "history" / "Broker-Demo");
  // The last part of the path in origin.txt becomes the terminal's name, without the line end. Its
  // comma and double quotes force quoting in CSV and escaping in JSON.
  std::ofstream(data / "origin.txt", std::ios::binary) << "C:\\Program Files\\Broker, \"Pro\" Terminal\r\n";
  WriteBytes(PathToUtf8Text(data / "history" / "Broker-Demo" / "Symbols.sel"), RealTerminalFile());
  // The time is set after the bytes are written, because the write itself sets the modification
  // time to the present. A fixed UTC second lets the expected output hold the literal
  // 2026-12-23T19:01:25Z.
  stdfs::last_write_time(data / "history" / "Broker-Demo" / "Symbols.sel",
                      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1798052485))));
  const std::string file = PathToUtf8Text(data / "history" / "Broker-Demo" / "Symbols.sel");

  const auto csv = RunQvx({"find", "--csv", PathToUtf8Text(base)});
  ASSERT_EQ(csv.code, kExitOk) << csv.err;
  // The terminal's field is spelled out with its doubled quotes, while the path goes through
  // CsvField, because the temporary folder's name varies from run to run and might need quoting
  // itself.
  EXPECT_EQ(csv.out, "terminal,server,records,modified,path\n\"Broker, \"\"Pro\"\" Terminal\",Broker-Demo,13,"
                     "2026-12-23T19:01:25Z," + CsvField(file) + "\n");

  const auto json = RunQvx({"find", "--json", PathToUtf8Text(base)});
  ASSERT_EQ(json.code, kExitOk) << json.err;
  // The parsed value is compared as a whole, so a missing or an additional key fails too. The
  // layout is checked on the raw text after this.
  EXPECT_EQ(nlohmann::json::parse(json.out),
            nlohmann::json::array({{{"terminal", "Broker, \"Pro\" Terminal"},
                                    {"server", "Broker-Demo"},
                                    {"records", 13},
                                    {"modified", "2026-12-23T19:01:25Z"},
                                    {"path", file}}}));
  EXPECT_EQ(json.out.rfind("[\n{\"terminal\":", 0), 0u) << "list's layout: one object a line";
  EXPECT_EQ(json.out.substr(json.out.size() - 4), "}\n]\n");
  // One file gives three line ends: after the opening bracket, after the single object and after
  // the closing bracket.
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 3);

  const auto table = RunQvx({"find", PathToUtf8Text(base)});
  ASSERT_EQ(table.code, kExitOk) << table.err;
  const auto lines = Lines(table.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Words(lines[0]), (Row{"terminal", "server", "records", "modified", "path"}));
  // The row can't be split into words, because the terminal's name holds blanks. The text is
  // compared up to the path instead, which also checks that 13 stands right-aligned below the
  // seven characters of the records heading.
  EXPECT_EQ(lines[1].rfind("Broker, \"Pro\" Terminal  Broker-Demo       13  2026-12-23T19:01:25Z  ", 0), 0u) << lines[1];
}

// --verbose names each folder the search could not read, on the error stream, and finds the same
// files; without it the search says nothing of them. Root reads every folder, so as root both
// runs are the user nobody's, who owns the tree but not the way into the locked folder.
TEST_F(CliTest, FindVerboseNamesTheFoldersItCouldNotRead) {
#ifdef _WIN32
  GTEST_SKIP() << "folder permissions are POSIX modes here";
#else
  namespace stdfs = std::filesystem;
  const stdfs::path base = testing::PathFromUtf8(dir.File("machine"));
  stdfs::create_directories(base / "A" / "history" / "S");
  WriteBytes(PathToUtf8Text(base / "A" / "history" / "S" / "symbols.sel"), RealTerminalFile());
  stdfs::create_directories(base / "Locked" / "T");
  const std::string locked = PathToUtf8Text(base / "Locked");
  // The lambda gives back a single bool instead of using EXPECT, since its answer may have to
  // travel through RunAsNobody. It holds only if both runs succeed with the same output, the quiet
  // one prints nothing on the error stream, and the verbose one prints a single line there that
  // starts with the locked folder's name.
  const auto runs = [&] {
    const auto quiet = RunQvx({"find", "--csv", PathToUtf8Text(base)});
    const auto verbose = RunQvx({"find", "--csv", "--verbose", PathToUtf8Text(base)});
    return quiet.code == kExitOk && quiet.err.empty() && Lines(quiet.out).size() == 2 && verbose.code == kExitOk &&
           verbose.out == quiet.out && Lines(verbose.err).size() == 1 &&
           verbose.err.rfind("qvx: skipped " + Quoted(locked) + ": ", 0) == 0;
  };
  // The folder is locked only after it has been filled, and the lock covers both runs inside the
  // lambda.
  stdfs::permissions(base / "Locked", stdfs::perms::none);
  // An empty result means that the change of user failed, which is reported apart from false, the
  // search behaving wrongly.
  const std::optional<bool> ok =
      ::geteuid() == 0 ? testing::RunAsNobody(testing::PathFromUtf8(dir.File("")), runs) : runs();
  // The permissions come back before any assertion, because a failing ASSERT leaves the test at
  // once and the folder would stay locked in the temporary tree.
  stdfs::permissions(base / "Locked", stdfs::perms::owner_all);
  ASSERT_TRUE(ok.has_value()) << "could not become the user nobody";
  EXPECT_TRUE(*ok) << "find did not name the locked folder with --verbose alone";
#endif
}

// Two copies of the symbol file are involved: the one named on the command line and the terminal's
// data copy. The note points at the second, while reading and writing stay with the first. The
// data copy is created halfway through, so that the same command can be seen both without and with
// the note.
TEST_F(CliTest, ListAndSetNameTheCopyTheTerminalMayUseOncePerRead) {
  testing::InstalledTerminal terminal(testing::PathFromUtf8(dir.File("machine")));
  const std::string program = PathToUtf8Text(terminal.programFile);
  WriteBytes(program, RealTerminalFile());
  // The expected text is built from the data file's path before that file exists; the note depends
  // only on the path given here.
  const std::string note = "qvx: note: " + OtherTerminalCopyNote(terminal.dataFile) + "\n";
  // Without the terminal's own copy there is nothing to say.
  const auto alone = RunQvx({"list", "--csv", program});
  EXPECT_EQ(alone.code, kExitOk);
  EXPECT_EQ(alone.err, "");

  WriteBytes(PathToUtf8Text(terminal.dataFile), RealTerminalFile());
  const auto listed = RunQvx({"list", "--csv", program});
  EXPECT_EQ(listed.code, kExitOk);
  EXPECT_EQ(listed.out, alone.out) << "the file read is still the one named";
  // Comparing the whole stream also shows that the note is printed once and that nothing else
  // stands beside it. The same check follows for set, which plans and stores in separate passes
  // over the file.
  EXPECT_EQ(listed.err, note);
  const auto set = RunQvx({"set", program, "EURUSD=2"});
  EXPECT_EQ(set.code, kExitOk) << set.err;
  EXPECT_EQ(set.err, note);
  EXPECT_NE(ReadBytes(program), RealTerminalFile()) << "the file named is the one written";
  // The terminal's own copy keeps its old bytes: the note is information and never redirects the
  // write.
  EXPECT_EQ(ReadBytes(PathToUtf8Text(terminal.dataFile)), RealTerminalFile());
}

// FindCommand is called directly because RunQvx has no parameter for the search environment. The
// lookup function answers every variable with an empty string and the home folder is empty, so the
// result doesn't depend on what is installed on the machine running the test.
TEST_F(CliTest, FindOnAMachineWithoutTerminalPlacesSaysSo) {
  const std::string home = dir.File("empty-home");
  std::filesystem::create_directories(testing::PathFromUtf8(home));
  const SearchEnvironment bare{[](const std::string&) { return std::string(); }, testing::PathFromUtf8(home)};
  std::ostringstream out, err;
  FindRequest request;
  request.form = OutputForm::kJson;
  EXPECT_EQ(FindCommand(request, out, err, bare), kExitFailed);
  // JSON output stays a complete document, an empty array, even though the command fails; a
  // program reading it can still parse it and use the exit code for the rest.
  EXPECT_EQ(out.str(), "[]\n");
#ifdef _WIN32
  EXPECT_EQ(err.str(), "qvx: no symbol file found: none of the places to search (%ProgramFiles%, %APPDATA%, "
                       "%LOCALAPPDATA%) is here\n");
#else
  EXPECT_EQ(err.str(), "qvx: no symbol file found: no Wine prefix here ($WINEPREFIX, ~/.wine, "
                       "$XDG_DATA_HOME/wineprefixes/*, Bottles, PlayOnLinux, ~/Games/*, ~/.cxoffice/*)\n");
#endif
}

TEST_F(CliTest, FindWithNothingFoundSaysWhereItSearched) {
  // The search starts at the history folder itself, which has a server folder but no symbol file
  // inside, so find has places to look and still comes back with nothing.
  const std::string empty = dir.File("machine/Roaming/MetaQuotes/Terminal/00112233445566778899AABBCCDDEEFF/history");
  std::filesystem::create_directories(testing::PathFromUtf8(empty + "/Broker-Demo"));
  const struct {
    const char* form;
    std::string out;  // still a document of its form where it has one
  } cases[] = {{nullptr, ""}, {"--csv", "terminal,server,records,modified,path\n"}, {"--json", "[]\n"}};
  // A null form stands for the plain table, which has no option and prints nothing at all when no
  // file is found. CSV still prints its header line and JSON its empty array.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form == nullptr ? "table" : c.form);
    const auto none = c.form == nullptr ? RunQvx({"find", empty}) : RunQvx({"find", c.form, empty});
    EXPECT_EQ(none.code, kExitFailed);
    EXPECT_EQ(none.out, c.out);
    EXPECT_EQ(none.err, "qvx: no symbol file found in " + Quoted(empty) + "\n");
  }
}

#ifndef _WIN32
// A server folder whose name is not UTF-8 (possible on Linux): its JSON carries
// each such byte as \udcXX, so that the path still names the file.
TEST_F(CliTest, FindJsonCarriesAPathByteThatIsNotUtf8) {
  namespace stdfs = std::filesystem;
  const stdfs::path server = stdfs::path(dir.File("machine")) / "Roaming" / "MetaQuotes" / "Terminal" /
                             "00112233445566778899AABBCCDDEEFF" / "history" / "Demo\xFF\xC3";
  stdfs::create_directories(server);
  WriteBytes((server / "Symbols.sel").string(), RealTerminalFile());
  const auto json = RunQvx({"find", "--json", dir.File("machine")});
  ASSERT_EQ(json.code, kExitOk) << json.err;
  // The raw string literal keeps the backslashes as they are, so the search is for the escape's
  // own characters in the output and not for a decoded value.
  EXPECT_NE(json.out.find(R"("server":"Demo\udcff\udcc3")"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find(R"(/history/Demo\udcff\udcc3/Symbols.sel")"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find('\xFF'), std::string::npos) << "no raw byte that is not UTF-8";
}
#endif

// Names that CSV must quote or that hold bytes of 128 and above, as the table and CSV show them.
struct NameCase {
  std::string field;  // the record's name bytes
  std::string csv;    // its CSV field
  std::string cell;   // its cell in the aligned table
};

// The same names go through CSV and the table, because the two differ on control characters: CSV
// keeps them as bytes inside quotes, the table replaces each with a one-character picture so that
// a row stays on its line.
TEST_F(CliTest, ListShowsEveryNameAsUtf8AndQuotesItForCsv) {
  const std::string cyrillic = "\xCF\xF0\xE8\xEC";  // Прим in the 8-bit character set
  const std::string cyrillicUtf8 = NameToUtf8(cyrillic);
#ifndef _WIN32
  EXPECT_EQ(cyrillicUtf8, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC");
#endif
  // The names with NUL bytes are built with an explicit length, as a C string would end at the
  // first NUL. Their leading and trailing NULs vanish and the inner one shows as a blank, giving
  // EUR USD. The field of eleven NULs is an empty name, and the leading tab is enough to have a
  // CSV field quoted.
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
  std::string csv = "index,name,digits,bid,ask,spread,points,fixed\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Every record gets the same prices, 0.0002 apart, so each row ends in a spread of 2 and 20
    // points and only the name varies.
    records.push_back({cases[i].field, 5, 1.5, 1.5002, 0});
    csv += std::to_string(i) + "," + cases[i].csv + ",5,1.5,1.5002,2,20,\n";
  }
  const std::string path = dir.File("names.sel");
  WriteBytes(path, SelFileBytes(records));

  const auto asCsv = RunQvx({"list", "--csv", path});
  ASSERT_EQ(asCsv.code, kExitOk) << asCsv.err;
  // The CSV is compared as one text, since the name X, line break, Y spreads its record over two
  // lines and splitting at line ends would count a row too many.
  EXPECT_EQ(asCsv.out, csv);

  const auto asTable = RunQvx({"list", path});
  ASSERT_EQ(asTable.code, kExitOk) << asTable.err;
  const auto lines = Lines(asTable.out);
  ASSERT_EQ(lines.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string& line = lines[i + 1];
    // Rows are equal in characters but not in bytes: each Cyrillic letter takes two bytes and a
    // control picture three.
    EXPECT_EQ(CharacterCount(line), CharacterCount(lines[0])) << "row " << i << ": " << line;
    // The name starts at byte 7, after the five characters of the index column and a gap of two.
    // All of these are ASCII, so a byte offset works up to there, and the cell's own byte size
    // covers the rest.
    EXPECT_EQ(line.substr(7, cases[i].cell.size()), cases[i].cell) << "row " << i;
  }
}

// ---- set ----

struct SetCase {
  const char* label;
  std::vector<std::string> args;  // after FILE; SET1 and SET2 stand for the two sets below
  Written written;                // the records written, with their spreads in pips
};

// Builds the expectation for --all: one entry for each of the real file's 13 records. It fits only
// that file, because the count is taken from kRealSpreads.
Written Every(double spread) {
  Written written;
  for (std::size_t i = 0; i < kRealSpreads.size(); ++i) written[i] = spread;
  return written;
}

// Starts from --all and lets the given records override it, the way sets and names override --all.
// EveryWith(1, {{3, -0.5}}) expects 1 pip everywhere except -0.5 at USDJPY.
Written EveryWith(double spread, const Written& changes) {
  Written written = Every(spread);
  for (const auto& [i, s] : changes) written[i] = s;
  return written;
}

// Every way of setting, against the real terminal's file: only the records
// named (by --all, a set, a name or a glob) are written, the last word wins.
TEST_F(CliTest, SetWritesOnlyTheRecordsItWasToldToSet) {
  // A set as list --csv prints it, and one by points with its columns in another order.
  {
    // BITCOIN's row has the ask 4532.7, which alone would mean 2500 pips, but a spread of 3000.
    // The cases below expect 3000, so the bid and ask columns of a set are passed over. The spread
    // and points columns agree with each other in both rows.
    std::ofstream(testing::PathFromUtf8(dir.File("set1.csv")), std::ios::binary)
        << "index,name,digits,bid,ask,spread,points\n"
           "2,EURUSD,5,1.1925,1.19258,1.2,12\n"
           "8,BITCOIN,2,4507.7,4532.7,3000,3000\n";
    // This set finds its columns by their headings, written here in another order and with a
    // capital in Name. It also has CRLF line ends, a blank line, a quoted comma and an empty field
    // in a column that isn't used. Its 25 and 70 points become 2.5 and 7 pips, as both symbols
    // have ten points to the pip.
    std::ofstream(testing::PathFromUtf8(dir.File("set2.csv")), std::ios::binary)
        << "points,comment,Name\r\n"
           "25,\"quoted, with a comma\",EURUSD\r\n"
           "\r\n"
           "70,,USDJPY\r\n";
  }
  // The order is --all first, then the sets as they are given, then the names and globs, wherever
  // they stand among the arguments. In the case with both sets EURUSD gets 2.5 from SET2, then 1.2
  // from SET1, and ends at 9 from its own word. Globs follow the same rule: ?SD*=2 also matches
  // USDJPY, which *JPY*=1.5 then overrides. Points depend on the digits, so 15pt is 1.5 pips for
  // EURUSD and 15 for XAUUSD.
  const SetCase cases[] = {
      {"all", {"--all", "2"}, Every(2)},
      {"one name", {"BITCOIN=3000"}, {{8, 3000}}},
      {"all, then a name", {"--all", "1", "USDJPY=-0.5", "--allow-negative"}, EveryWith(1, {{3, -0.5}})},
      {"--all applies first wherever it stands", {"EURUSD=4", "--all", "+3"}, EveryWith(3, {{2, 4}})},
      {"the last of two for one name wins", {"XAUUSD=10", "XAUUSD=20.5"}, {{7, 20.5}}},
      {"names given again among others", {"EURUSD=1", "USDCAD=5", "EURUSD=6"}, {{2, 6}, {5, 5}}},
      {"nine names, each given twice but one",
       {"EURUSD=1", "USDJPY=2", "XAUUSD=3", "BITCOIN=4", "USDCAD=5", "EURUSD=6", "USDJPY=7", "XAUUSD=8", "BITCOIN=9"},
       {{2, 6}, {3, 7}, {5, 5}, {7, 8}, {8, 9}}},
      {"points by digits", {"EURUSD=15pt", "USDJPY=15pt", "XAUUSD=15pt"}, {{2, 1.5}, {3, 1.5}, {7, 15}}},
      {"--all in points", {"--all", "10pt"},
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 10}, {8, 10}, {9, 10}, {10, 10}, {11, 10}, {12, 10}}},
      {"a glob for a suffix", {"*.CASH=50"}, {{9, 50}, {10, 50}, {11, 50}, {12, 50}}},
      {"globs with ? and inner *", {"?SD*=2", "*JPY*=1.5"}, {{0, 2}, {3, 1.5}, {5, 2}}},
      {"a glob, then an exact name", {"US*=1", "USDCAD=7"}, {{0, 1}, {3, 1}, {5, 7}, {10, 1}, {12, 1}}},
      {"a set by pips", {"--from", "SET1"}, {{2, 1.2}, {8, 3000}}},
      {"a set by points", {"--from", "SET2"}, {{2, 2.5}, {3, 7}}},
      {"sets in order, then names", {"EURUSD=9", "--from", "SET2", "--from", "SET1"}, {{2, 9}, {3, 7}, {8, 3000}}},
      {"--all, then a set", {"--from", "SET1", "--all", "0"}, EveryWith(0, {{2, 1.2}, {8, 3000}})},
      {"a spread finer than a tenth is written as given", {"EURUSD=1.25"}, {{2, 1.25}}},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a new copy, or asks written by the case before would count as unwanted
    // changes.
    const std::string path = RealCopy();
    std::vector<std::string> args = {"set", path};
    // SET1 and SET2 are replaced only where they are the whole argument, by paths that exist only
    // once the test runs.
    for (const std::string& a : c.args) args.push_back(a == "SET1" ? dir.File("set1.csv") : a == "SET2" ? dir.File("set2.csv") : a);
    const auto r = RunQvx(args);
    ASSERT_EQ(r.code, kExitOk) << r.err;
    // The count is of records, although each has two ask fields, and a record named twice counts
    // once: XAUUSD=10 followed by XAUUSD=20.5 reports 1 ask.
    EXPECT_EQ(r.out, "wrote " + std::to_string(c.written.size()) + (c.written.size() == 1 ? " ask" : " asks") +
                         " to " + path + "\n");
    EXPECT_EQ(r.err, "");
    ExpectAsksWritten(RealTerminalFile(), ReadBytes(path), c.written);
  }
}

TEST_F(CliTest, ASpreadFinerThanATenthIsWrittenUnrounded) {
  const std::string path = RealCopy();
  const auto r = RunQvx({"set", path, "EURUSD=1.25"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // EURUSD's bid 1.1925 + 1.25 / 10000 = 0x1.314fdf3b645a1p+0 (1.192625), little-endian;
  // a spread rounded to 1.3 first would give 0x1.3150331e3a7dap+0.
  const std::vector<std::uint8_t> ask = {0xA1, 0x45, 0xB6, 0xF3, 0xFD, 0x14, 0xF3, 0x3F};
  // These bytes are compared with a written-out constant, so the check doesn't lean on the
  // arithmetic that ExpectAsksWritten repeats.
  const auto after = ReadBytes(path);
  for (const std::size_t field : {format::kAskOffset, format::kSecondAskOffset}) {
    const auto begin = after.begin() + static_cast<std::ptrdiff_t>(At(2, field));
    EXPECT_EQ(std::vector<std::uint8_t>(begin, begin + format::kPriceSize), ask) << "field at " << field;
  }
}

// What list --csv prints, applied to another terminal's file, sets the same spreads there.
TEST_F(CliTest, ListCsvSavesASetThatAnotherFileTakes) {
  // All 13 spreads are changed first, so that the saved set can't be mistaken for the values the
  // other file would have had anyway.
  const std::string source = RealCopy();
  ASSERT_EQ(RunQvx({"set", source, "--all", "4", "BITCOIN=3500"}).code, kExitOk);
  const auto saved = RunQvx({"list", "--csv", source});
  ASSERT_EQ(saved.code, kExitOk);
  std::ofstream(testing::PathFromUtf8(dir.File("saved.csv")), std::ios::binary) << saved.out;

  const std::string other = dir.File("other.sel");
  const std::vector<SelRecord> records = {
      {"EURUSD", 5, 1.2, 1.2001, 0},     // spread 1 becomes 4
      {"BITCOIN", 2, 5000, 5010, 0},     // spread 1000 becomes 3500
      {"OTHERONLY", 5, 1.5, 1.5001, 0},  // not in the set: every byte kept
  };
  const auto before = SelFileBytes(records);
  WriteBytes(other, before);
  // The saved set names all 13 symbols but this file has only two of them, so --ignore-missing is
  // needed to let the rest go by.
  const auto r = RunQvx({"set", other, "--from", dir.File("saved.csv"), "--ignore-missing"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, "wrote 2 asks to " + other + "\n");
  // The new asks come from this file's own bids: 1.2 + 4 / 10000 and 5000 + 3500 / 100. Copying
  // the asks out of the set would fail here.
  ExpectAsksWritten(before, ReadBytes(other), {{0, 4}, {1, 3500}}, {10000, 100, 10000});

  // The run above has changed the file, so it is restored before the strict run, which must leave
  // exactly these bytes.
  WriteBytes(other, before);
  const auto strict = RunQvx({"set", other, "--from", dir.File("saved.csv")});
  EXPECT_EQ(strict.code, kExitFailed);
  EXPECT_NE(strict.err.find("no symbol named 'USDCHF' ('" + dir.File("saved.csv") + "' line 2)"), std::string::npos)
      << strict.err;
  EXPECT_EQ(ReadBytes(other), before);
}

// --backup copies the file as it was before the write, and keeps an older copy unless --force.
TEST_F(CliTest, BackupCopiesTheFileBeforeTheWrite) {
  const std::string path = RealCopy();
  const std::string backup = path + ".bak";
  ASSERT_EQ(RunQvx({"set", path, "EURUSD=3", "--backup"}).code, kExitOk);
  EXPECT_EQ(ReadBytes(backup), RealTerminalFile());
  // The state after the first save is kept to tell it from the original: the forced backup further
  // down must hold this one.
  const auto once = ReadBytes(path);

  const auto refused = RunQvx({"set", path, "EURUSD=5", "--backup"});
  EXPECT_EQ(refused.code, kExitFailed);
  EXPECT_NE(refused.err.find("already exists (--force replaces it); nothing written"), std::string::npos)
      << refused.err;
  // Refusing the backup refuses the save as well. Neither file changes, so the original bytes
  // still exist in the backup.
  EXPECT_EQ(ReadBytes(path), once);
  EXPECT_EQ(ReadBytes(backup), RealTerminalFile());

  ASSERT_EQ(RunQvx({"set", path, "EURUSD=5", "--backup", "--force"}).code, kExitOk);
  // --force replaces the backup with the file as it stood just before this save, which is the
  // result of the first save and no longer the original.
  EXPECT_EQ(ReadBytes(backup), once);
  const auto dry = RunQvx({"set", path, "EURUSD=6", "--backup", "--force", "--dry-run"});
  EXPECT_EQ(dry.code, kExitOk);
  EXPECT_EQ(ReadBytes(backup), once) << "a dry run makes no backup";
}

// Names are compared in the form list displays, and a name that several records share sets all of
// them.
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
  // Seven bytes of an incomplete record follow the seven complete ones. They aren't a record to
  // set, and the byte check demands that they survive.
  const auto before = SelFileBytes(records, 7);  // a short tail stays as it is
  const std::string path = dir.File("names.sel");
  WriteBytes(path, before);

  // A=B=4 has to split at its last equals sign, giving the name A=B and 4 pips. =-1 has an empty
  // name and so means the record whose name field is all NULs. A spread of 0 is allowed and makes
  // the ask equal to the bid.
  const auto r = RunQvx(
      {"set", path, "EURUSD=9", "A=B=4", NameToUtf8(cyrillic) + "=6.5", "EUR USD=0", "=-1", "--allow-negative"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // Five words give six asks, because EURUSD names records 0 and 2. Record 1, GBPUSD, is in no
  // word and must keep all its bytes.
  EXPECT_EQ(r.out, "wrote 6 asks to " + path + "\n");
  ExpectAsksWritten(before, ReadBytes(path), {{0, 9}, {2, 9}, {3, 4}, {4, 6.5}, {5, 0}, {6, -1}},
                    {10000, 10000, 10000, 100, 100, 10000, 10000});
}

// A record whose bid is not a number is never written, also under --all: the
// others are, and one line says how many were left.
TEST_F(CliTest, SetLeavesRecordsWithoutABidAndSaysHowMany) {
  // The record without a usable bid has two different ask values, 1.25 and 1.5. Since it isn't
  // listed as written below, both must survive, along with the exact bit pattern of its NaN.
  const std::vector<SelRecord> records = {
      {"EURUSD", 5, 1.1, 1.1001, 0},
      {"NOPRICE", 5, std::nan(""), 1.25, 1.5},
      {"GBPUSD", 5, 1.3, 1.3002, 0},
  };
  const auto before = SelFileBytes(records);
  const std::string path = dir.File("nan.sel");
  WriteBytes(path, before);
  const auto r = RunQvx({"set", path, "--all", "2"});
  // Leaving a record out isn't a failure: the exit code stays that of success, and the remark goes
  // to the error stream, apart from the result line.
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, "wrote 2 asks to " + path + "\n");
  EXPECT_EQ(Lines(r.err), std::vector<std::string>{"qvx: 1 record left as it is: its bid is not a number"});
  ExpectAsksWritten(before, ReadBytes(path), {{0, 2}, {2, 2}}, {10000, 10000, 10000});
}

// A dry run goes through the same choice of records as a save but prints old and new asks side by
// side. The file is compared after both runs.
TEST_F(CliTest, DryRunPrintsTheNewAsksAndWritesNothing) {
  const std::string path = RealCopy();
  const auto r = RunQvx({"set", path, "--all", "2", "BITCOIN=3000", "--dry-run"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 14u);
  const Row header = {"index", "name", "digits", "bid", "old_ask", "new_ask", "spread", "points"};
  EXPECT_EQ(Words(lines[0]), header);
  EXPECT_EQ(Words(lines[1]), (Row{"0", "USDCHF", "5", "0.95612", "0.95621", "0.95632", "2", "20"}));
  EXPECT_EQ(Words(lines[4]), (Row{"3", "USDJPY", "3", "109.062", "109.069", "109.082", "2", "20"}));
  // BITCOIN shows its own word winning over --all in the preview too: 4507.7 + 3000 / 100 =
  // 4537.7.
  EXPECT_EQ(Words(lines[9]), (Row{"8", "BITCOIN", "2", "4507.7", "4532.7", "4537.7", "3000", "3000"}));
  EXPECT_EQ(ReadBytes(path), RealTerminalFile());

  // Every other way of setting shows only the records it would write.
  std::ofstream(testing::PathFromUtf8(dir.File("set.csv")), std::ios::binary) << "name,points\nXAUUSD,30\n";
  const auto some = RunQvx({"set", path, "--from", dir.File("set.csv"), "*.CASH=5", "EURUSD=12pt", "--dry-run"});
  ASSERT_EQ(some.code, kExitOk) << some.err;
  const auto rows = Lines(some.out);
  // The header, EURUSD, XAUUSD and the four symbols that end in .CASH. The rows follow the order
  // of the file, not that of the arguments.
  ASSERT_EQ(rows.size(), 7u) << some.out;
  EXPECT_EQ(Words(rows[0]), header);
  // The long number is intended: 12 points are 1.2 pips, and 1.1925 + 1.2 / 10000 as a double is
  // just below 1.19262. The preview prints the value that would be stored, unrounded.
  EXPECT_EQ(Words(rows[1]), (Row{"2", "EURUSD", "5", "1.1925", "1.19258", "1.1926199999999998", "1.2", "12"}));
  EXPECT_EQ(Words(rows[2]), (Row{"7", "XAUUSD", "2", "1334.52", "1334.67", "1334.82", "30", "30"}));
  EXPECT_EQ(Words(rows[3]), (Row{"9", "UK100.CASH", "2", "7355.65", "7362.4", "7355.7", "5", "5"}));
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

// For every row the command must print nothing on standard output, one line starting with qvx: on
// the error stream, and leave the file's bytes alone.
TEST_F(CliTest, RefusesBadInputWithOneLineAndLeavesTheFileAlone) {
  using enum FileKind;
  // The exit code separates the two kinds of refusal. A request that is malformed in itself gives
  // kExitUsage; a well-formed one that the files can't meet, such as an unknown name or a missing
  // file, gives kExitFailed. A bare USDCHF is a usage error even when the file is missing, so the
  // words are checked before the file is opened. The number made of 308 nines passes the number
  // check and is refused at the record it is meant for, which the message names.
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
      {{"set", "FILE"}, kReal, kExitUsage, "nothing to set"},
      {{"set", "FILE", "--dry-run"}, kReal, kExitUsage, "nothing to set"},
      {{"set", "FILE", "USDCHF=-1"}, kReal, kExitUsage, "'USDCHF=-1' is a negative spread (--allow-negative"},
      {{"set", "FILE", "--all", "-0.5pt"}, kReal, kExitUsage, "--all '-0.5pt' is a negative spread"},
      {{"set", "FILE", "USDCHF=nan", "--allow-negative"}, kReal, kExitUsage, "not a number of pips"},
      {{"set", "FILE", "USDCHF=-inf", "--allow-negative"}, kReal, kExitUsage, "not a number of pips"},
      {{"set", "FILE", "USDCHF=1e400pt"}, kReal, kExitUsage, "not a number"},
      {{"set", "FILE", "USDCHF=" + std::string(308, '9') + "pt"}, kReal, kExitUsage, "USDCHF (index 0) gives no"},
      {{"set", "FILE", "USDCHF=15 pt"}, kReal, kExitUsage, "not a number of pips"},
      {{"set", "FILE", "USDCHF=pt"}, kReal, kExitUsage, "not a number of pips"},
      {{"set", "FILE", "EURUSD*=1", "GOLD*=2"}, kReal, kExitFailed, "no symbol named 'GOLD*'"},
      {{"set", "FILE", "?URUSD=1", "??URUSD=2"}, kReal, kExitFailed, "no symbol named '??URUSD'"},
      {{"set", "FILE", "--from", "FILE.none"}, kReal, kExitFailed, "cannot open the set"},
      {{"set", "FILE", "--force", "EURUSD=1"}, kReal, kExitUsage, "--force requires --backup"},
      {{"list", "--csv", "--json", "FILE"}, kReal, kExitUsage, "excludes"},
      {{"find", "FILE.none"}, kReal, kExitFailed, "is not a folder"},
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
    // The case before has left a file at this path. It must go first, or a kMissing case would
    // find it.
    std::filesystem::remove(path);
    std::vector<std::uint8_t> bytes = RealTerminalFile();
    if (c.file == kHeaderOnly) bytes.resize(format::kHeaderSize);
    // One byte short of a complete record, the longest file that still holds none.
    if (c.file == kPartRecord) bytes.resize(format::kHeaderSize + format::kRecordSize - 1);
    if (c.file != kMissing) WriteBytes(path, bytes);
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      // Only the first four characters are replaced, so FILE.none becomes the real path with .none
      // after it, a name that doesn't exist next to the file.
      if (a.rfind("FILE", 0) == 0) a = path + a.substr(4);
    }
    std::string shown;
    // The trace is built from the arguments before the replacement, so a failure shows the row as
    // it is written in the table.
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("qvx" + shown);

    const auto r = RunQvx(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("qvx: ", 0), 0u) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A missing file must still be missing afterwards: opening it for writing in a mode that
    // creates files would leave an empty one behind. In the other cases the bytes are compared,
    // cut-off files included.
    if (c.file == kMissing) {
      EXPECT_FALSE(std::filesystem::exists(path)) << "a missing file was created";
    } else {
      EXPECT_EQ(ReadBytes(path), bytes);
    }
  }
}

// Every fault of a set is named by file, line and column, and nothing is written.
TEST_F(CliTest, RefusesABadSetNamingWhereItsFaultIs) {
  const struct {
    std::string text;
    int code;
    std::string where;  // after the set's quoted path
  } cases[] = {
      {"", kExitFailed, " line 1, column 1: no header line"},
      {"\n\n", kExitFailed, " line 1, column 1: no header line"},
      {"symbol,spread\nEURUSD,1\n", kExitFailed, " line 1, column 1: the header has no name column"},
      {"name,ask\nEURUSD,1\n", kExitFailed, " line 1, column 1: the header has no spread or points column"},
      {"name,spread\nEURUSD,1\n\"GBP\nUSD,2\n", kExitFailed, " line 3, column 1: the quote opened here is not closed"},
      {"name,spread\n\"EURUSD\"x,1\n", kExitFailed, " line 2, column 9: text after a closing quote"},
      {"name,spread\nEURUSD\n", kExitFailed, " line 2, column 1: the line has 1 fields, the header 2"},
      {"name,spread\nEURUSD,1\nUSDJPY,abc\n", kExitUsage, " line 3, column 8: 'abc' is not a number of pips"},
      // A row with more fields than the header: "1,5" meant as one number in a comma-decimal locale.
      {"name,spread\nEURUSD,1\nGBPUSD,1,5\nUSDJPY,2\n", kExitFailed, " line 3, column 10: the line has 3 fields, the header 2"},
      {"name;spread\nEURUSD;1;5\n", kExitFailed, " line 2, column 10: the line has 3 fields, the header 2"},
      {"name;spread\nEURUSD;1,5x\n", kExitUsage, " line 2, column 8: '1,5x' is not a number of pips"},
      {"name,points\nEURUSD,\n", kExitUsage, " line 2, column 8: '' is not a number of points"},
      {"\xEF\xBB\xBFname,spread\r\n\xD0\x9F\xD1\x80,inf\r\n", kExitUsage, " line 2, column 4: 'inf' is not a number of pips"},
      {"name,spread\nEURUSD,-1\n", kExitUsage, " line 2, column 8: '-1' is a negative spread (--allow-negative takes it)"},
  };
  const std::string path = RealCopy();
  const std::string set = dir.File("bad.csv");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The set is written in binary mode so that the line ends in the table reach the file as they
    // are, and truncated because the same path serves every case.
    std::ofstream(testing::PathFromUtf8(set), std::ios::binary | std::ios::trunc) << c.text;
    // EURUSD=1 is a valid word beside the bad set. The unchanged file afterwards shows that the
    // good part isn't saved on its own.
    const auto r = RunQvx({"set", path, "EURUSD=1", "--from", set});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qvx: '" + set + "'" + c.where + "; nothing written\n");
    EXPECT_EQ(ReadBytes(path), RealTerminalFile());
  }
}

TEST(GlobMatches, StarsAndQuestionMarksOverCharacters) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"EURUSD*", "EURUSD", true},       {"EURUSD*", "EURUSDm", true},    {"EURUSD*", "EURUSD.pro", true},
      {"EURUSD*", "XEURUSD", false},     {"*JPY*", "USDJPY", true},       {"*JPY*", "JPYX", true},
      {"*JPY*", "USDJP", false},         {"?AUUSD", "XAUUSD", true},      {"?AUUSD", "AUUSD", false},
      {"?AUUSD", "XXAUUSD", false},      {"*", "", true},                 {"?", "", false},
      {"a*b*c", "aXbYbZc", true},        {"a*b*c", "aXbYbZ", false},      {"**", "x", true},
      {"?\xD0\x9F", "x\xD0\x9F", true},  {"?", "\xD0\x9F", true},       {"??", "\xD0\x9F", false},
      {"eurusd", "EURUSD", false},
  };
  for (const auto& c : cases) EXPECT_EQ(GlobMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

// The accepted form is an optional sign, digits and at most one point. Exponents, hexadecimal,
// inf, nan and surrounding blanks are refused, although common number parsers take several of
// them.
TEST(ParsePips, TakesOnlyASignedDecimalNumber) {
  const std::pair<const char*, double> good[] = {
      {"2", 2}, {"0", 0}, {"+2.5", 2.5}, {"-1.5", -1.5}, {".5", 0.5}, {"2500", 2500}, {"0.1", 0.1}, {"007", 7},
  };
  for (const auto& [text, value] : good) {
    const auto pips = ParsePips(text);
    ASSERT_TRUE(pips.has_value()) << text;
    EXPECT_EQ(*pips, value) << text;
  }
  // -0 compares equal to 0, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(*ParsePips("-0")));
  // A one followed by 400 zeros is well-formed but beyond the range of a double, which ends near
  // 1.8e308. It must be refused instead of becoming infinity. The string is a named variable
  // because the table below holds only a pointer to its characters.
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

enum class Fault {
  kRefuseOpen,
  kLocksRefused,
  kWriteFailsAtRecord3,
  kRecord5ChangedBeforeSave,
  kRecord5ChangedAsStored,
  kFlushFails
};

// The platform's files, with `fault` injected into the save's open or I/O.
void Inject(FaultyFileSystem& files, Fault fault) {
  // Each case arms the one disturbance it is named for, and the save that follows runs into it by
  // itself. The hooks are set on `files`, so the same object must be passed to RunQvx.
  switch (fault) {
    case Fault::kRefuseOpen:
      files.RefuseWriting();
      break;
    case Fault::kLocksRefused:
      files.RefuseLocks();
      break;
    case Fault::kWriteFailsAtRecord3:
      // Writes fail from the start of record 3 onwards, so records 0 to 2 have already been stored
      // when the error comes.
      files.FailWritesFrom(format::RecordOffset(3));
      break;
    case Fault::kRecord5ChangedBeforeSave:
      files.BeforeOpeningForWriting([](const std::string& path) {
        auto bytes = ReadBytes(path);
        bytes[At(5, format::kBidOffset)] ^= 1;  // the terminal wrote a new bid meanwhile
        WriteBytes(path, bytes);
      });
      break;
    case Fault::kRecord5ChangedAsStored:
      files.mapThrough = true;
      files.afterStore = [](std::uint64_t offset, std::span<std::uint8_t> record) {
        // The hook runs after the store and picks out record 5 by its offset. Flipping the lowest
        // bit of the bid's first byte is the smallest change a little-endian double can have, and
        // it comes after the ask was worked out from the old bid.
        if (offset == format::RecordOffset(5)) record[format::kBidOffset] ^= 1;  // just too late for its ask
      };
      break;
    case Fault::kFlushFails:
      files.FailFlushes();
      break;
  }
}

// The locks are set to be refused, so success shows that --no-lock really doesn't ask for one. The
// warning is compared as the whole error stream and so must appear once.
TEST_F(CliTest, NoLockWritesWithoutTheLockAndWarnsOnce) {
  const std::string path = RealCopy();
  FaultyFileSystem files(RealFileSystem());
  files.RefuseLocks();  // a save that asked for the lock would fail
  const auto r = RunQvx({"set", path, "--no-lock", "--all", "3"}, files);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "qvx: warning: writing " + Quoted(path) + " without the lock: nothing keeps another writer out\n");
  Written spreads;
  for (std::size_t i = 0; i < 13; ++i) spreads[i] = 3;
  ExpectAsksWritten(RealTerminalFile(), ReadBytes(path), spreads, kRealFactors);
}

struct SaveFailureCase {
  Fault fault;
  std::string message;
  std::size_t recordsWritten;  // records whose asks the file holds afterwards
};

// The number of records holding new asks must be the same in the message and in the file, for a
// save that stops at the start, in the middle or at the very end.
TEST_F(CliTest, SaveFailureIsReportedWithItsReasonAndRecord) {
  // The count depends on when the trouble comes. A refused open or lock leaves 0. The write error
  // at record 3 leaves records 0 to 2, so 3. The bid that changes just after its record was stored
  // leaves 6, because record 5 already has its new ask. The failed flush comes after all 13 are
  // stored, and is still reported as a failure because the storage hasn't confirmed them.
  const SaveFailureCase cases[] = {
      {Fault::kRefuseOpen, "Permission denied; nothing written", 0},
      {Fault::kLocksRefused,
       "refuses locks; nothing written; --no-lock writes without the lock, if no other program writes the file "
       "meanwhile",
       0},
      {Fault::kWriteFailsAtRecord3,
       "Input/output error, at USDJPY (index 3); 3 of the 13 records to write hold their new asks, record 3 and those "
       "after it keep their old asks",
       3},
      {Fault::kRecord5ChangedAsStored,
       "changed as its asks were stored; its new ask may be stale; 6 of the 13 records to write hold their new asks",
       6},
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
    // The hook itself changed this bid in the file, so the expectation takes the same change over;
    // the save isn't to blame for it.
    if (c.fault == Fault::kRecord5ChangedAsStored) expected[At(5, format::kBidOffset)] ^= 1;
    const auto after = ReadBytes(path);
    // The asks of the written records are copied from the result into the expectation, so the
    // comparison after the loop covers all the other bytes. The asks themselves are checked
    // further down.
    for (std::size_t i = 0; i < c.recordsWritten; ++i) {
      for (std::size_t field : {format::kSecondAskOffset, format::kAskOffset}) {
        std::copy_n(after.begin() + static_cast<std::ptrdiff_t>(At(i, field)), format::kPriceSize,
                    expected.begin() + static_cast<std::ptrdiff_t>(At(i, field)));
      }
    }
    EXPECT_EQ(after, expected);
    if (c.recordsWritten > 0) {
      Written spreads;
      for (std::size_t i = 0; i < c.recordsWritten; ++i) spreads[i] = 3;
      auto head = RealTerminalFile();
      // Both files are cut down to the records that were written, because ExpectAsksWritten wants
      // exactly one factor per record. For the write error at record 3 that means three records
      // and the first three factors.
      head.resize(format::RecordOffset(c.recordsWritten));
      auto headAfter = after;
      headAfter.resize(head.size());
      // The changed bid is put back before the check, since the ask in the file was computed from
      // the bid as it was before the hook ran.
      if (c.fault == Fault::kRecord5ChangedAsStored) headAfter[At(5, format::kBidOffset)] ^= 1;  // the bid, not ours
      ExpectAsksWritten(head, headAfter, spreads,
                        {kRealFactors.begin(), kRealFactors.begin() + static_cast<std::ptrdiff_t>(c.recordsWritten)});
    }
  }
}

// The set reads the file once it holds the lock and decides each record again from its bytes just before
// its store: a record the terminal rewrote in between gets the ask of its bid as it stands, and one that
// is no longer the symbol meant stops the write there, having written nothing of it.
TEST_F(CliTest, SetDecidesFromTheFileAsItStandsUnderTheLock) {
  // The byte is read, flipped and written back in place. The second seek is needed because reading
  // has moved the position on, and because a file stream must be repositioned between a read and a
  // write. The stream closes when the lambda ends, so the save goes on with the change already in
  // the file.
  const auto flipBid = [](const std::string& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(At(5, format::kBidOffset)));
    const char low = static_cast<char>(file.get() ^ 1);
    file.seekp(static_cast<std::streamoff>(At(5, format::kBidOffset)));
    file.put(low);
  };
  const auto rename = [](const std::string& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(At(5, format::kNameOffset)));
    // The length is given because the name field is padded with NULs, at which a plain C string
    // would end. The new name then covers the old one completely.
    file.write("NZDUSD\0\0\0\0\0", format::kNameSize);
  };
  struct Case {
    const char* label;
    std::vector<std::string> args;
    bool beforeOpen;  // else between the pass that plans and the one that stores
    std::function<void(const std::string&)> change;
    std::string refusal;  // empty: written, with record 5's ask from its new bid
  };
  // The first two cases change only a bid, which leaves the record the same symbol, so the save
  // goes through with the new bid. The third puts another symbol in the record that USDCAD=3 was
  // meant for, and there the save has to stop.
  const Case cases[] = {
      {"a bid changed before the set opened the file", {"--all", "3"}, true, flipBid, ""},
      {"a bid changed between plan and store", {"--all", "3"}, false, flipBid, ""},
      {"a record renamed between plan and store",
       {"USDCAD=3"},
       false,
       rename,
       "NZDUSD (index 5) of '%' changed while the file was written; its asks were not stored; 0 of the 1 records to "
       "write hold their new asks, list the file again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = RealCopy();
    FaultyFileSystem files(RealFileSystem());
    files.mapThrough = true;
    // Counts how often a pass over the file begins. It is declared inside the loop, so the count
    // starts again at 0 for each case; the hook refers to it and is used only while this case's
    // command runs.
    int passes = 0;
    if (c.beforeOpen) {
      files.BeforeOpeningForWriting(c.change);
    } else {
      files.duringPass = [&](std::uint64_t offset) {
        // A pass begins at the first record, right after the header. The first one plans and the
        // second one stores, so the change falls between them. The counter moves only at that
        // offset and equals 2 just once, so the change isn't applied a second time.
        if (offset == format::kHeaderSize && ++passes == 2) c.change(path);  // the store's pass begins
      };
    }
    std::vector<std::string> args = {"set", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = RunQvx(args, files);
    auto expected = RealTerminalFile();
    // This compares pointers, not text. It works because c refers to the element of `cases`
    // itself, so only the third case has that very pointer.
    if (c.label == cases[2].label) {
      std::copy_n("NZDUSD\0\0\0\0\0", format::kNameSize, expected.begin() + static_cast<std::ptrdiff_t>(At(5, 0)));
    } else {
      expected[At(5, format::kBidOffset)] ^= 1;
    }
    if (!c.refusal.empty()) {
      std::string message = c.refusal;
      // The percent sign holds the place of the file's path, which isn't known when the table is
      // written.
      message.replace(message.find('%'), 1, path);
      EXPECT_EQ(r.code, kExitFailed);
      EXPECT_EQ(r.err, "qvx: " + message + "\n");
      // The file equals the original with the new name put in, so the renamed record still has its
      // old asks.
      EXPECT_EQ(ReadBytes(path), expected);
      continue;
    }
    ASSERT_EQ(r.code, kExitOk) << r.err;
    Written spreads;
    for (std::size_t i = 0; i < 13; ++i) spreads[i] = 3;
    // The expectation already has the flipped bid, so the ask of record 5 must be bid + 3 / 10000
    // from the new bid; one planned from the old bid and stored as it was would be compared
    // against the wrong base.
    ExpectAsksWritten(expected, ReadBytes(path), spreads, kRealFactors);
  }
}

// ---- the command line ----

// How each argument is read: where options may stand, what takes a value and
// what a value may look like, what "--" ends, which fault is named, and when
// help or the version wins. Every line is a dry run or refused: the file keeps
// every byte.
TEST_F(CliTest, ReadsEachArgumentAsTheCommandTableSays) {
  // This piece of the JSON is GBPUSD's row under --all 2. It also appears in the case that gives
  // USDCHF a word of its own, which shows that the word changes nothing for the other symbols.
  const std::string gbpusdAt2 = R"("new_ask":1.30488,"spread":2.0)";
  // An option that needs a value takes the next argument whatever it looks like, so --all -h
  // complains about the number and shows no help. After -- everything is a plain argument, even
  // --csv or a second --. A word such as -5 is read as an assignment and not as an option. Help
  // wins over an unknown option before it, but --help with an unknown command is still refused.
  // With two sets that can't be opened, the first is named.
  const struct {
    std::vector<std::string> args;  // "FILE" stands for the file's path
    int code;
    std::string out;  // part of standard output; "" for none
    std::string err;  // part of the one line on the error stream; "" for none
  } cases[] = {
      {{"set", "--dry-run", "FILE", "--json", "--all", "2"}, kExitOk, gbpusdAt2, ""},
      {{"set", "FILE", "--all=2", "USDCHF=3", "--dry-run", "--json"}, kExitOk, gbpusdAt2, ""},
      {{"set", "FILE", "--all", "-0.5", "--allow-negative", "--dry-run", "--json"}, kExitOk, R"("spread":-0.5)", ""},
      {{"list", "--csv", "--csv", "FILE"}, kExitOk, "index,name,", ""},
      {{"find", "--json", "--", "--csv"}, kExitFailed, "", "'--csv' is not a folder"},
      {{"set", "FILE", "-5"}, kExitUsage, "", "'-5' is not NAME=PIPS"},
      {{"list", "FILE", "-"}, kExitUsage, "", "not expected: -"},
      {{"list", "FILE", "--", "--"}, kExitUsage, "", "not expected: --"},
      {{"list", ""}, kExitFailed, "", "no file named"},
      {{"set", "FILE", "--all"}, kExitUsage, "", "--all is missing its PIPS"},
      {{"set", "FILE", "--all=", "--dry-run"}, kExitUsage, "", "--all is missing its PIPS"},
      {{"set", "FILE", "--all", "-h"}, kExitUsage, "", "--all '-h': not a number"},
      {{"set", "FILE", "--all", "1", "--all", "2"}, kExitUsage, "", "--all is given more than once"},
      {{"set", "FILE", "--from", "a.csv", "b.csv"}, kExitUsage, "", "'b.csv' is not NAME=PIPS"},
      {{"set", "FILE", "--from", "none1.csv", "--from", "none2.csv"}, kExitFailed, "", "the set 'none1.csv'"},
      {{"set", "FILE", "--dry-run=0", "USDCHF=1"}, kExitUsage, "", "--dry-run takes no value"},
      {{"list", "--json", "--csv", "FILE"}, kExitUsage, "", "--csv excludes --json"},
      {{"list", "-hx", "FILE"}, kExitUsage, "", "not expected: -hx"},
      {{"list", "--version"}, kExitUsage, "", "not expected: --version"},
      {{"--bogus"}, kExitUsage, "", "not expected: --bogus"},
      {{"--", "list", "FILE"}, kExitUsage, "", "not expected: list"},
      {{"set", "FILE", "--bogus", "-h"}, kExitOk, "Usage: qvx set [OPTIONS] FILE [NAME=PIPS...]", ""},
      {{"-h", "list"}, kExitOk, "Usage: qvx list [OPTIONS] FILE", ""},
      {{"--help", "bogus"}, kExitUsage, "", "no command 'bogus'"},
      {{"--version", "list"}, kExitOk, "qvx 1.00\n", ""},
  };
  const std::string path = RealCopy();
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    std::string shown;
    for (std::string& a : args) {
      shown += " " + a;
      // The trace takes the argument before it is replaced. Here FILE must be the whole argument;
      // nothing is appended to it as in the refusal table above.
      if (a == "FILE") a = path;
    }
    SCOPED_TRACE("qvx" + shown);
    const auto r = RunQvx(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // An empty expectation means that the stream must be empty, not that it goes unchecked.
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind("qvx: ", 0), 0u) << r.err;
      EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadBytes(path), RealTerminalFile());
  }
}

// ---- help, version, output ----

TEST(CommandLine, HelpExplainsEveryCommandOnStandardOutput) {
  const auto r = RunQvx({"--help"});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.err, "");
  // Pieces of the text are looked up instead of the whole, so wording and layout can change while
  // each command, each option listed here and the main examples must still be mentioned.
  for (const char* part : {"Usage: qvx", "find", "--verbose", "list", "--csv", "--json", "set", "--all PIPS",
                           "--from SET.csv", "NAME=PIPS", "--ignore-missing", "--allow-negative", "--backup",
                           "--force", "--dry-run", "--version", "15 points", "  qvx find  ", "qvx list --json",
                           "'*JPY*=1.5'", "--from spreads.csv", "Exit status"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  // Help for one command is a page of its own and must not show the options of another; --csv
  // belongs to find and list.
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
  // With badbit set beforehand the stream discards whatever is written to it. Reading the file
  // works, so the failure can only come from a check of the output stream, as with a full disk or
  // a closed pipe.
  out.setstate(std::ios::badbit);
  // RunCommandLine is called directly, because RunQvx creates its own streams and leaves no way to
  // pass in a broken one.
  EXPECT_EQ(RunCommandLine({"list", RealCopy()}, out, err), kExitFailed);
  EXPECT_EQ(err.str(), "qvx: cannot write the output\n");
}

}  // namespace
}  // namespace qvx
