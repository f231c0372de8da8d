// BrokerName's plain text search, StripNull, and which file of a chosen folder
// is taken for its Symbols.sel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "symfile/testing/TempDir.h"
#include "symfile/testing/Utf8Paths.h"
#include "window/BrokerName.h"
#include "window/PathText.h"
#include "window/SymbolFolder.h"
#include "window/folder/modFolderFunc.h"

namespace qvx {
namespace {

namespace stdfs = std::filesystem;

// The name is what stands between the first "\history" and the separator before it. With no such
// separator, as in "Терминал\history", or with nothing between the two, the result is empty.
// Nothing is required after the match, which is why "historyX" counts as well.
TEST(BrokerName, IsTheFolderBeforeTheFirstHistoryFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\Programs\\Terminal A\\history\\Demo-Server\\Symbols.sel", "Terminal A"},
      {"C:\\Programs\\Terminal A\\Symbols.sel", ""},
      {"C:\\Programs\\Terminal A\\History\\Demo\\Symbols.sel", ""},  // case matters
      {"C:\\A\\history\\B\\history\\Symbols.sel", "A"},              // the first one counts
      {"\\history\\Demo-Server\\Symbols.sel", ""},
      {"C:\\T\\\\history\\S\\Symbols.sel", ""},  // the separator before it ends an empty name
      {"C:\\T\\historyX\\S", "T"},               // a plain substring
      {"", ""},
      {"Терминал\\history", ""},
      {"D:\\Терминал\\history", "Терминал"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(BrokerName(path), name) << path;
}

#ifndef _WIN32
// Outside Windows both separators count, even mixed in one path. In "/A/history/B\history" the
// slash form comes first, so the name is A and not B.
TEST(BrokerName, FindsSlashSeparatedFoldersToo) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/u/.wine/drive_c/Program Files/Demo Terminal/history/Demo-Server/Symbols.sel", "Demo Terminal"},
      {"/home/u/Terminal/History/S/Symbols.sel", ""},
      {"/history/S/Symbols.sel", ""},
      {"/a/b\\history/S", "b"},  // whichever separator comes last before it
      {"/a\\T/history\\S", "T"},
      {"/A/history/B\\history", "A"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(BrokerName(path), name) << path;
}
#endif

TEST(StripNull, CutsAtTheFirstNul) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL inside the string. A plain literal would end at it during
  // conversion, and the test would pass without StripNull cutting anything.
  EXPECT_EQ(StripNull("abc\0def"s), "abc");
  EXPECT_EQ(StripNull("\0def"s), "");
  EXPECT_EQ(StripNull("abc"), "abc");
  EXPECT_EQ(StripNull(""), "");
  EXPECT_EQ(StripNull(std::string(260, '\0')), "");
  EXPECT_EQ(StripNull("C:\\Program Files\0\0\0"s), "C:\\Program Files");
}

// Each test gets a fresh folder, so the files one test adds cannot change which name another
// finds. Expected paths are joined as text with the platform's separator, because the results are
// compared as exact strings.
class SymbolFolderTest : public ::testing::Test {
 protected:
  void Touch(const std::string& name) { testing::WriteText(temp.File(name), "x"); }
  std::string Folder() const { return temp.Utf8(); }
  std::string In(const std::string& name) const { return Folder() + kPathSeparator + name; }

  testing::TempDir temp;
};

// The function answers with the exact name even when neither the file nor the folder exists, so a
// returned path is no proof that there is something to open. Names that are merely longer or
// shorter than Symbols.sel do not count as matches.
TEST_F(SymbolFolderTest, TakesTheExactNameWhenThereIsOneOrNoOtherMatch) {
  EXPECT_EQ(SymbolFileInFolder(Folder()), In("Symbols.sel"));
  Touch("symbols.sel.bak");
  Touch("Symbols.se");
  EXPECT_EQ(SymbolFileInFolder(Folder()), In("Symbols.sel"));
  EXPECT_EQ(SymbolFileInFolder(In("no such folder")), In("no such folder") + kPathSeparator + "Symbols.sel");
}

#ifndef _WIN32
// The files are added in an order that changes the winner each time. 'S' sorts before 's', so
// SYMBOLS.SEL beats symbols.sel; it also sorts before Symbols.sel, yet the exact name wins once it
// is there.
TEST_F(SymbolFolderTest, TakesTheTerminalsOtherCaseNameWhenTheExactOneIsMissing) {
  Touch("symbols.sel");
  EXPECT_EQ(SymbolFileInFolder(Folder()), In("symbols.sel"));
  Touch("SYMBOLS.SEL");
  EXPECT_EQ(SymbolFileInFolder(Folder()), In("SYMBOLS.SEL"));  // the first in byte order
  Touch("Symbols.sel");
  EXPECT_EQ(SymbolFileInFolder(Folder()), In("Symbols.sel"));
}

// A directory that matches but for case is passed over, and the answer falls back to the exact
// name.
TEST_F(SymbolFolderTest, AFolderOfThatNameIsNoSymbolFile) {
  stdfs::create_directories(temp.path() / "symbols.sel");
  EXPECT_EQ(SymbolFileInFolder(Folder()), In("Symbols.sel"));
}
#endif

// Unlike SymbolFileInFolder, a drop yields a path only when the symbol file is really there;
// otherwise it yields nullopt.
TEST_F(SymbolFolderTest, ADroppedSymbolFileOrItsFolderIsTakenAndNothingElse) {
  stdfs::create_directories(temp.path() / "server");
  stdfs::create_directories(temp.path() / "empty");
  Touch("server/symbols.sel");
  Touch("notes.txt");
  const std::string server = In("server");
  const std::string file = server + kPathSeparator + "symbols.sel";
  // The same file given twice is refused as well: it is the number of dropped paths that counts,
  // not whether they differ. The case with a trailing separator expects the path without a doubled
  // one.
  const struct {
    const char* what;
    std::vector<std::string> dropped;
    std::optional<std::string> taken;
  } kCases[] = {
      {"the file", {file}, file},
      {"its folder", {server}, file},
      {"its folder with a trailing separator", {server + kPathSeparator}, file},
      {"two files", {file, file}, std::nullopt},
      {"nothing", {}, std::nullopt},
      {"a file of another name", {In("notes.txt")}, std::nullopt},
      {"a folder without the file", {In("empty")}, std::nullopt},
      {"a path that is not there", {In("gone.sel")}, std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(DroppedSymbolFile(c.dropped), c.taken) << c.what;
}

}  // namespace
}  // namespace qvx
