// The search for symbol files over fake machines built in a temporary folder:
// a Wine prefix with a program-files terminal and two data-folder terminals,
// a Windows layout, and the bounds (depth, links back up, duplicate roots).
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#ifdef _WIN32
#include <cstdlib>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "symfile/Utf8Path.h"
#include "symfile/testing/AsNobody.h"
#include "symfile/testing/TempDir.h"
#include "terminals/TerminalFinder.h"

namespace qvx {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;

// A file of `records` records of 128 bytes after the 4-byte header.
void PutSel(const stdfs::path& file, std::size_t records) {
  // Parent folders are made on the way, so a test builds a whole tree just by naming its files.
  // The same holds for PutText.
  stdfs::create_directories(file.parent_path());
  // The size alone carries the record count: 2 records give 4 + 128 * 2 = 260 bytes, 0 records the
  // bare 4-byte header. The stream is a temporary, so the file is closed and has its full size
  // when the statement ends.
  std::ofstream(file, std::ios::binary) << std::string(4 + 128 * records, '\x01');
}

// Binary mode matters here: on Windows a text stream would turn "\n" into "\r\n" and so break up
// the two-byte units of a UTF-16 origin.txt.
void PutText(const stdfs::path& file, const std::string& bytes) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// The comparable part of a FoundSymbolFile. The modification time is left out because it depends
// on when the test runs, and the path is cut down to what lies below the temporary folder, whose
// own name is not known beforehand.
struct Row {
  std::string terminal, server;
  std::uint64_t records;
  std::string path;  // below the temporary folder, with "/"
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this operator through Row's namespace and prints readable rows when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << r.terminal << " | " << r.server << " | " << r.records << " | " << r.path;
}

// The order of result.files is kept, so comparing with an expected list checks the sorting by
// terminal, server and path as well as the contents.
std::vector<Row> Rows(const SearchResult& result, const stdfs::path& base) {
  std::vector<Row> rows;
  for (const FoundSymbolFile& f : result.files) {
    // lexically_relative works on the text alone and follows no link, so a row shows the path as
    // the search spelled it. The u8string has to be copied into a std::string because char8_t is a
    // type of its own.
    const std::u8string relative = f.path.lexically_relative(base).generic_u8string();
    rows.push_back({f.terminal, f.server, f.records, std::string(relative.begin(), relative.end())});
  }
  return rows;
}

// origin.txt as the terminal writes it: UTF-16LE with a byte-order mark.
std::string Utf16Origin(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  // Each character becomes its own byte and a zero byte, 'C' for example 43 00, which is right for
  // ASCII input only. The line end is added so that a reader has to drop it from the name.
  for (const char c : ascii + "\r\n") {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

const std::string kHexA = "0123456789ABCDEF0123456789ABCDEF";
const std::string kHexB = "FEDCBA9876543210FEDCBA9876543210";

// A prefix: one terminal in Program Files, two in the user's data folders.
void BuildPrefix(const stdfs::path& prefix) {
  // Each prefix built here adds four symbol files to a result: one for Alpha Trader, one for the
  // first data folder and two for the second. The tests' expected lists rest on that number.
  const stdfs::path drive = prefix / "drive_c";
  PutSel(drive / "Program Files" / "Alpha Trader" / "history" / "Alpha-Demo" / "symbols.sel", 2);
  // This terminal gets no origin.txt, so its name has to come from the installation folder. The
  // data folders below have hexadecimal names and need origin.txt to give a readable one.
  PutText(drive / "Program Files" / "Alpha Trader" / "terminal.exe", "MZ");
  const stdfs::path roaming = drive / "users" / "joe" / "AppData" / "Roaming" / "MetaQuotes" / "Terminal";
  PutText(roaming / kHexA / "origin.txt", Utf16Origin("C:\\Program Files\\Beta Markets Terminal"));
  // The capital S makes the match independent of case on file systems that tell the cases apart,
  // and the expected rows keep this spelling.
  PutSel(roaming / kHexA / "history" / "Beta-Live" / "Symbols.sel", 3);
  PutSel(roaming / kHexA / "history" / "Beta-Live" / "symbols.raw", 9);  // not a symbol file
  // The closing backslash must not lead to an empty last component: the name expected is "Gamma
  // FX".
  PutText(roaming / kHexB / "origin.txt", "D:\\Gamma FX\\\r\n");         // 8-bit text
  PutSel(roaming / kHexB / "history" / "Gamma-Real" / "symbols.sel", 1);
  // A file with a header and no records is still a find, listed with a count of 0.
  PutSel(roaming / kHexB / "history" / "Gamma-Demo" / "symbols.sel", 0);
}

TEST(TerminalFinder, FindsEveryTerminalOfAWinePrefixByItsName) {
  TempDir dir;
  const stdfs::path home = dir.path() / "home";
  BuildPrefix(home / ".wine");
  BuildPrefix(home / ".local" / "share" / "wineprefixes" / "mt4");
  // This prefix lies outside the home folder and can be reached only through WINEPREFIX. It also
  // covers the (x86) program folder and a file name all in capitals.
  PutSel(dir.path() / "elsewhere" / "drive_c" / "Program Files (x86)" / "Delta" / "history" / "D-1" / "SYMBOLS.SEL", 5);
  const std::map<std::string, std::string> variables = {{"WINEPREFIX", (dir.path() / "elsewhere").string()}};
  // The lambda refers to the local map, so this environment must not be used after the map is
  // gone. FakeEnvironment further down holds its own copy instead.
  const SearchEnvironment env{[&](const std::string& name) {
                                const auto it = variables.find(name);
                                return it == variables.end() ? std::string() : it->second;
                              },
                              home};
  const std::string roam = "drive_c/users/joe/AppData/Roaming/MetaQuotes/Terminal/";
  const std::string mt4 = "home/.local/share/wineprefixes/mt4/";
  // Sorted by terminal, then server, then path. Where both prefixes hold the same terminal and
  // server the path decides, and ".local" comes before ".wine".
  const std::vector<Row> expected = {
      {"Alpha Trader", "Alpha-Demo", 2,
       "home/.local/share/wineprefixes/mt4/drive_c/Program Files/Alpha Trader/history/Alpha-Demo/symbols.sel"},
      {"Alpha Trader", "Alpha-Demo", 2, "home/.wine/drive_c/Program Files/Alpha Trader/history/Alpha-Demo/symbols.sel"},
      {"Beta Markets Terminal", "Beta-Live", 3, mt4 + roam + kHexA + "/history/Beta-Live/Symbols.sel"},
      {"Beta Markets Terminal", "Beta-Live", 3, "home/.wine/" + roam + kHexA + "/history/Beta-Live/Symbols.sel"},
      {"Delta", "D-1", 5, "elsewhere/drive_c/Program Files (x86)/Delta/history/D-1/SYMBOLS.SEL"},
      {"Gamma FX", "Gamma-Demo", 0, mt4 + roam + kHexB + "/history/Gamma-Demo/symbols.sel"},
      {"Gamma FX", "Gamma-Demo", 0, "home/.wine/" + roam + kHexB + "/history/Gamma-Demo/symbols.sel"},
      {"Gamma FX", "Gamma-Real", 1, mt4 + roam + kHexB + "/history/Gamma-Real/symbols.sel"},
      {"Gamma FX", "Gamma-Real", 1, "home/.wine/" + roam + kHexB + "/history/Gamma-Real/symbols.sel"},
  };
  const SearchResult result = FindSymbolFiles(WineRoots(env));
  EXPECT_EQ(Rows(result, dir.path()), expected);
  // These prefixes lack several of the places looked at, such as a VirtualStore. A place that does
  // not exist is no skipped folder.
  EXPECT_TRUE(result.skipped.empty());

  // A prefix named on the command line, or its drive_c, is searched at the same places.
  const std::vector<Row> inDotWine = {expected[1], expected[3], expected[6], expected[8]};
  // Rows 1, 3, 6 and 8 are the four that lie below ~/.wine. Being a subset in the same order, they
  // can be compared directly.
  EXPECT_EQ(Rows(FindSymbolFiles(FolderRoots(home / ".wine")), dir.path()), inDotWine);
  // Joining "" puts a separator at the end, which leaves the path with an empty file name. The
  // folder must be known as drive_c all the same.
  EXPECT_EQ(Rows(FindSymbolFiles(FolderRoots(home / ".wine" / "drive_c" / "")), dir.path()), inDotWine);
}

TEST(TerminalFinder, FindsTheWindowsPlaces) {
  TempDir dir;
  const stdfs::path& base = dir.path();
  PutSel(base / "pf" / "Vendor" / "Epsilon" / "history" / "E-Demo" / "symbols.sel", 4);
  PutText(base / "roaming" / "Vendor" / "Terminal" / kHexA / "origin.txt", Utf16Origin("C:\\Program Files\\Zeta"));
  PutSel(base / "roaming" / "Vendor" / "Terminal" / kHexA / "history" / "Z-Live" / "symbols.sel", 6);
  PutSel(base / "local" / "VirtualStore" / "Program Files (x86)" / "Eta" / "history" / "H-1" / "symbols.sel", 7);
  // Variables missing from this map read as "", and the home folder is empty too, so the roots
  // have to come from these three alone.
  const std::map<std::string, std::string> variables = {{"ProgramFiles", PathToUtf8Text(base / "pf")},
                                                        {"APPDATA", PathToUtf8Text(base / "roaming")},
                                                        {"LOCALAPPDATA", PathToUtf8Text(base / "local")}};
  const SearchEnvironment env{[&](const std::string& name) {
                                const auto it = variables.find(name);
                                return it == variables.end() ? std::string() : it->second;
                              },
                              {}};
  const std::vector<Row> expected = {
      {"Epsilon", "E-Demo", 4, "pf/Vendor/Epsilon/history/E-Demo/symbols.sel"},
      {"Eta", "H-1", 7, "local/VirtualStore/Program Files (x86)/Eta/history/H-1/symbols.sel"},
      {"Zeta", "Z-Live", 6, "roaming/Vendor/Terminal/" + kHexA + "/history/Z-Live/symbols.sel"},
  };
  const SearchResult result = FindSymbolFiles(WindowsRoots(env));
  EXPECT_EQ(Rows(result, base), expected);
  // The roots keep the order in which they were given, unlike the sorted files. Below LOCALAPPDATA
  // it is the VirtualStore that is searched, not the whole folder.
  const std::vector<stdfs::path> searched = {base / "pf", base / "roaming", base / "local" / "VirtualStore"};
  EXPECT_EQ(result.searched, searched);
}

// Environment of variables from a map, with `home` as the home folder.
SearchEnvironment FakeEnvironment(std::map<std::string, std::string> variables, const stdfs::path& home) {
  // The map is moved into the function object, so the environment stays usable after this call's
  // argument is gone.
  return {[variables = std::move(variables)](const std::string& name) {
            const auto it = variables.find(name);
            return it == variables.end() ? std::string() : it->second;
          },
          home};
}

// The terminal folder names found, in order.
std::vector<std::string> Terminals(const SearchResult& result) {
  std::vector<std::string> names;
  for (const FoundSymbolFile& f : result.files) names.push_back(f.terminal);
  return names;
}

TEST(TerminalFinder, FindsThePrefixesOfTheXdgDataFolderAndOfCrossOver) {
  TempDir dir;
  const stdfs::path home = dir.path() / "home";
  // The terminal's name tells which place the prefix was found in, so comparing names is enough to
  // show which places were searched.
  const auto putPrefix = [](const stdfs::path& prefix, const std::string& terminal) {
    PutSel(prefix / "drive_c" / "Program Files" / terminal / "history" / "S" / "symbols.sel", 1);
  };
  putPrefix(home / ".local" / "share" / "wineprefixes" / "one", "InDefaultData");
  putPrefix(dir.path() / "xdg" / "wineprefixes" / "two", "InXdgData");
  putPrefix(home / ".cxoffice" / "MetaTrader", "InCrossOver");
  // The tree is the same for the three cases and only the variable differs. An absolute
  // XDG_DATA_HOME replaces ~/.local/share instead of adding to it, so InDefaultData must be
  // missing from the second list.
  const struct {
    const char* xdgDataHome;
    std::vector<std::string> terminals;
  } cases[] = {
      {"", {"InCrossOver", "InDefaultData"}},
      {"absolute", {"InCrossOver", "InXdgData"}},
      {"relative/xdg", {"InCrossOver", "InDefaultData"}},  // not absolute: ignored, as the XDG rules say
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdgDataHome);
    // "absolute" is a marker in the table: the temporary folder's path is known only at run time
    // and is put in here. The other values are passed on as they stand.
    const std::string xdg =
        std::string(c.xdgDataHome) == "absolute" ? PathToUtf8Text(dir.path() / "xdg") : c.xdgDataHome;
    EXPECT_EQ(Terminals(FindSymbolFiles(WineRoots(FakeEnvironment({{"XDG_DATA_HOME", xdg}}, home)))), c.terminals);
  }
}

#ifndef _WIN32
TEST(TerminalFinder, NeverWaitsOnAFifoAndListsOnlyRegularFiles) {
  // Opened with a blocking open, any of these FIFOs would hold the search for good.
  TempDir dir;
  const stdfs::path terminal = dir.path() / "Fifo Terminal";
  stdfs::create_directories(terminal / "history" / "AsFifo");
  ASSERT_EQ(::mkfifo((terminal / "origin.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((terminal / "history" / "AsFifo" / "symbols.sel").c_str(), 0600), 0);
  PutSel(terminal / "history" / "Real" / "symbols.sel", 2);
  // The link's target decides, not the link: this one leads to a FIFO and must not be listed,
  // while LinkToFile below leads to a regular file and is.
  stdfs::create_directories(terminal / "history" / "LinkToFifo");
  stdfs::create_symlink(terminal / "history" / "AsFifo" / "symbols.sel",
                        terminal / "history" / "LinkToFifo" / "symbols.sel");
  stdfs::create_directories(terminal / "history" / "LinkToFile");
  stdfs::create_symlink(dir.path() / "elsewhere.bin", terminal / "history" / "LinkToFile" / "symbols.sel");
  // The link made above has no target until this line. The count expected for it, 3, is taken from
  // this file's size, and the file itself is not listed under its own name.
  PutSel(dir.path() / "elsewhere.bin", 3);
  // A folder that bears the name of a symbol file must not be taken for one.
  stdfs::create_directories(terminal / "history" / "Folder" / "symbols.sel");

  const SearchResult result = FindSymbolFiles({{dir.path(), 4}});
  // The FIFO origin.txt gives no name: the folder's own is the terminal's.
  const std::vector<Row> expected = {{"Fifo Terminal", "LinkToFile", 3, "Fifo Terminal/history/LinkToFile/symbols.sel"},
                                     {"Fifo Terminal", "Real", 2, "Fifo Terminal/history/Real/symbols.sel"}};
  EXPECT_EQ(Rows(result, dir.path()), expected);
}
#endif

TEST(TerminalFinder, StaysWithinItsBoundsAndFindsEachFileOnce) {
  TempDir dir;
  const stdfs::path root = dir.path() / "root";
  PutSel(root / "a" / "T1" / "history" / "S" / "symbols.sel", 1);              // history at level 3
  PutSel(root / "a" / "b" / "c" / "T2" / "history" / "S" / "symbols.sel", 1);  // level 5: too deep
  PutSel(root / "T3" / "history" / "S" / "deeper" / "symbols.sel", 1);         // not in a server folder
  // The second root is the first one's folder "a" spelled in a roundabout way, so T1 lies within
  // reach of both. From there T2's history is at level 4, beyond that root's depth of 2. The third
  // root is a history folder itself.
  std::vector<SearchRoot> roots = {{root, 4}, {root / "a" / ".." / "a", 2}, {root / "T3" / "history", 4}};
#ifndef _WIN32
  stdfs::create_directory_symlink("..", root / "a" / "up");  // a loop back to the root
  // A second way to T1, with its history at level 2 instead of 3. Without a record of the folders
  // already entered, the same file would be listed twice.
  stdfs::create_directory_symlink(root / "a" / "T1", root / "again");
#endif
  const SearchResult result = FindSymbolFiles(roots);
  // Reached through the link or not (the folder's order decides), the file is there once.
  ASSERT_EQ(result.files.size(), 1u);
  EXPECT_EQ(result.files[0].server, "S");
  // Resolving the links on both sides makes root/again/history/S/symbols.sel and the path through
  // a/T1 equal. The terminal's name is not checked, since it may depend on the way taken.
  EXPECT_EQ(stdfs::canonical(result.files[0].path),
            stdfs::canonical(root / "a" / "T1" / "history" / "S" / "symbols.sel"));
  // Stopping at the depth limit or at a folder entered before is no failure to read, so neither is
  // reported.
  EXPECT_TRUE(result.skipped.empty());
}

TEST(TerminalFinder, FoldersGivenAreSearchedThemselves) {
  TempDir dir;
  PutSel(dir.path() / "T" / "history" / "S1" / "symbols.sel", 2);
  PutSel(dir.path() / "T" / "history" / "S2" / "symbols.sel", 3);
  // Here the root is the history folder itself, and the terminal's name still has to come from the
  // folder above it, "T".
  const SearchResult fromHistory = FindSymbolFiles({{dir.path() / "T" / "history", 4}});
  const std::vector<Row> expected = {{"T", "S1", 2, "T/history/S1/symbols.sel"},
                                     {"T", "S2", 3, "T/history/S2/symbols.sel"}};
  EXPECT_EQ(Rows(fromHistory, dir.path()), expected);
  // The last root is the first one with "." added. It must give no second row, and the missing
  // root is dropped without an error.
  const SearchResult twice = FindSymbolFiles({{dir.path(), 4}, {dir.path() / "missing", 4}, {dir.path() / ".", 4}});
  EXPECT_EQ(Rows(twice, dir.path()), expected);
  EXPECT_EQ(twice.searched, std::vector<stdfs::path>{dir.path()}) << "a root is searched once, and only if it is there";
  const std::vector<stdfs::path> histories = {dir.path() / "T" / "history"};
  // Both files share one history folder, so two files give one entry.
  EXPECT_EQ(HistoryFolders(fromHistory.files), histories);
}

TEST(TerminalFinder, SkipsAFolderItCannotReadAndNamesIt) {
#ifdef _WIN32
  GTEST_SKIP() << "folder permissions are POSIX modes here";
#else
  TempDir dir;
  PutSel(dir.path() / "A" / "history" / "S" / "symbols.sel", 1);
  PutSel(dir.path() / "Locked" / "inner" / "T" / "history" / "S" / "symbols.sel", 1);
  const std::vector<Row> expected = {{"A", "S", 1, "A/history/S/symbols.sel"}};
  // The answer is a plain bool rather than EXPECT calls, so that it can be handed back the same
  // way whether the search runs directly or through RunAsNobody. It demands one skipped folder,
  // the locked one, with a reason, and the readable terminal beside it still found.
  const auto searchedAsExpected = [&] {
    const SearchResult result = FindSymbolFiles({{dir.path(), 4}});
    return Rows(result, dir.path()) == expected && result.skipped.size() == 1 &&
           result.skipped[0].folder == dir.path() / "Locked" && !result.skipped[0].reason.empty();
  };
  // Root reads every folder, so as root the search runs as the user "nobody",
  // who owns the tree but not the way into the locked folder.
  stdfs::permissions(dir.path() / "Locked", stdfs::perms::none);
  const std::optional<bool> ok =
      ::geteuid() == 0 ? testing::RunAsNobody(dir.path(), searchedAsExpected) : searchedAsExpected();
  // Access is given back before the ASSERT, which can leave the test early. Without it an ordinary
  // user could not empty the folder when the tree is removed.
  stdfs::permissions(dir.path() / "Locked", stdfs::perms::owner_all);
  ASSERT_TRUE(ok.has_value()) << "could not become the user nobody";
  EXPECT_TRUE(*ok) << "the search did not skip and name the locked folder alone";
#endif
}

TEST(TerminalNameFromOrigin, ReadsEveryEncodingTheTerminalWrites) {
  // Bytes that contain zeros are given with their length, 12 for a mark and five two-byte
  // characters, because a plain literal would end at its first zero. Some literals are split
  // before a "C" because a hexadecimal escape would otherwise take that letter in as a digit.
  const struct {
    std::string bytes;
    std::string name;
  } cases[] = {
      {Utf16Origin("C:\\Program Files\\Alpha Trader"), "Alpha Trader"},
      {std::string("\xFE\xFF\0C\0:\0\\\0X\0Y", 12), "XY"},  // UTF-16BE
      {std::string("\xFF\xFE"
                   "C\0:\0\\\0\x16\x04\x01\x04",
                   12),
       "\xD0\x96\xD0\x81"},  // "ЖЁ" as UTF-16LE
      {"\xEF\xBB\xBF"
       "C:\\Terminals\\Omega\\\r\n",
       "Omega"},  // UTF-8 with a mark
      {"C:/Program Files/Kappa", "Kappa"},
      {"C:\\\xC3\xE0\xEC\xEC\xE0\r\nsecond line",
       "\xD0\x93\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0"},  // "Гамма" in code page 1251
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TerminalNameFromOrigin(c.bytes), c.name);
  }
}

// A terminal installed in a Wine prefix's Program Files (on Windows, below the
// test's folder, with the application data folders in its environment).
class OtherTerminalCopyTest : public ::testing::Test {
 protected:
  stdfs::path Prefix() const { return dir.path() / "prefix"; }
  stdfs::path User(const std::string& name) const { return Prefix() / "drive_c" / "users" / name; }
  stdfs::path Program() const { return Prefix() / "drive_c" / "Program Files" / "Alpha Trader"; }
  // One layout serves program folder, data folder and VirtualStore copy, so the three paths differ
  // only in the terminal folder passed in.
  stdfs::path ServerFile(const stdfs::path& terminal, const std::string& server = "Alpha-Demo") const {
    return terminal / "history" / server / "symbols.sel";
  }
  stdfs::path DataFolder(const std::string& id, const std::string& user = "joe") const {
    return User(user) / "AppData" / "Roaming" / "MetaQuotes" / "Terminal" / id;
  }
  // The program folder's mirror: its path below the drive, below the VirtualStore.
  stdfs::path VirtualStore() const {
    const stdfs::path store = User("joe") / "AppData" / "Local" / "VirtualStore";
#ifdef _WIN32
    // relative_path drops the drive and its root: a program folder C:\x\Alpha Trader is mirrored
    // at VirtualStore\x\Alpha Trader.
    return store / stdfs::absolute(Program()).relative_path();
#else
    return store / "Program Files" / "Alpha Trader";
#endif
  }
  // How the terminal names its program folder in origin.txt.
  std::string ProgramAsWindowsNamesIt() const {
#ifdef _WIN32
    return PathToUtf8Text(stdfs::absolute(Program()));
#else
    // Inside the prefix drive_c is drive C:, so origin.txt holds this path and not the one the
    // host system sees. The search has to translate between the two.
    return "C:\\Program Files\\Alpha Trader";
#endif
  }
  // Both variables point at the user joe. They matter on Windows; elsewhere the users are taken
  // from the prefix in which the file lies.
  SearchEnvironment Environment() const {
    return FakeEnvironment({{"APPDATA", PathToUtf8Text(User("joe") / "AppData" / "Roaming")},
                            {"LOCALAPPDATA", PathToUtf8Text(User("joe") / "AppData" / "Local")}},
                           {});
  }

  TempDir dir;
};

TEST_F(OtherTerminalCopyTest, NamesTheDataFolderOrVirtualStoreCopyOfTheSameServer) {
  const std::string program = ProgramAsWindowsNamesIt();
  std::string shouted = program + "/";  // as another tool might write it: other case, other separators
  // C:\Program Files\Alpha Trader becomes C:/PROGRAM FILES/ALPHA TRADER/ and must still match. The
  // cast to unsigned char is needed because std::toupper is undefined for negative values.
  for (char& c : shouted) c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The table holds paths and bytes only; the loop below writes the files. Where copies has two
  // entries, expected also fixes which place wins.
  const struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> origins;  // data folder id, origin.txt bytes
    std::vector<stdfs::path> copies;                           // files put besides the one read
    int expected;                                              // index into copies, or -1 for none
    bool posixOnly = false;
  } cases[] = {
      {"the data folder whose origin.txt names the program folder",
       {{kHexA, Utf16Origin(program)}},
       {ServerFile(DataFolder(kHexA))},
       0},
      {"another terminal's data folder is passed over",
       {{kHexA, Utf16Origin("C:\\Program Files\\Beta")}, {kHexB, Utf16Origin(program)}},
       {ServerFile(DataFolder(kHexA)), ServerFile(DataFolder(kHexB))},
       1},
      {"origin.txt in other case and separators, as 8-bit text",
       {{kHexA, shouted}},
       {ServerFile(DataFolder(kHexA))},
       0},
      {"a data folder of the terminal without that server",
       {{kHexA, Utf16Origin(program)}},
       {ServerFile(DataFolder(kHexA), "Alpha-Live")},
       -1},
      {"no data folder: the VirtualStore copy", {}, {ServerFile(VirtualStore())}, 0},
      {"the data folder before the VirtualStore",
       {{kHexA, Utf16Origin(program)}},
       {ServerFile(VirtualStore()), ServerFile(DataFolder(kHexA))},
       1},
      {"the data folder of another user of the prefix", {}, {ServerFile(DataFolder(kHexA, "ann"))}, 0, true},
      {"no other copy anywhere", {{kHexA, Utf16Origin(program)}}, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    // On Windows the application data comes from the two variables, which name joe's folders, so
    // another user's data folder is not looked at there.
    if (c.posixOnly) continue;
#endif
    // A data folder left from an earlier case would otherwise answer first, for example in the
    // VirtualStore case.
    stdfs::remove_all(Prefix());  // each case on a tree of its own
    PutSel(ServerFile(Program()), 1);
    for (const auto& [id, bytes] : c.origins) PutText(DataFolder(id) / "origin.txt", bytes);
    // The origins list is written for joe alone, so ann's origin.txt is added here. The case is
    // recognised by the words in its description, and rewording that text would leave the file
    // out.
    if (std::string(c.what).find("another user") != std::string::npos) {
      PutText(DataFolder(kHexA, "ann") / "origin.txt", Utf16Origin(program));
    }
    for (const stdfs::path& copy : c.copies) PutSel(copy, 2);
    const std::optional<stdfs::path> found = OtherTerminalCopy(ServerFile(Program()), Environment());
    if (c.expected < 0) {
      EXPECT_FALSE(found.has_value()) << PathToUtf8Text(found.value_or(""));
    } else {
      // The value is dereferenced on the next line, so a missing one has to end the test here.
      ASSERT_TRUE(found.has_value());
      // Compares the files themselves rather than the paths' text, so the search is free to spell
      // the path in another way.
      EXPECT_TRUE(stdfs::equivalent(*found, c.copies[static_cast<std::size_t>(c.expected)])) << PathToUtf8Text(*found);
    }
  }
}

#ifndef _WIN32
TEST_F(OtherTerminalCopyTest, FindsTheCopyForAFileReadThroughThePrefixsDriveLink) {
  PutSel(ServerFile(Program()), 1);
  PutText(DataFolder(kHexA) / "origin.txt", Utf16Origin(ProgramAsWindowsNamesIt()));
  PutSel(ServerFile(DataFolder(kHexA)), 2);
  stdfs::create_directories(Prefix() / "dosdevices");
  // The link's target is relative to dosdevices, as in a real prefix, so "c:" leads to the drive_c
  // beside it.
  stdfs::create_directory_symlink("../drive_c", Prefix() / "dosdevices" / "c:");
  // This spelling has no drive_c in it. The program folder's Windows name can be worked out only
  // by seeing where "c:" leads.
  const stdfs::path viaDrive = Prefix() / "dosdevices" / "c:" / "Program Files" / "Alpha Trader" / "history" /
                               "Alpha-Demo" / "symbols.sel";
  const std::optional<stdfs::path> found = OtherTerminalCopy(viaDrive, Environment());
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(stdfs::equivalent(*found, ServerFile(DataFolder(kHexA))));
}
#endif

TEST_F(OtherTerminalCopyTest, NothingForAFileOutsideAProgramFolderOrTheCopyItself) {
  const std::string program = ProgramAsWindowsNamesIt();
  PutSel(ServerFile(Program()), 1);
  PutText(DataFolder(kHexA) / "origin.txt", Utf16Origin(program));
  PutSel(ServerFile(DataFolder(kHexA)), 2);
  PutSel(Program() / "symbols.sel", 1);  // not in a server folder below history
  EXPECT_FALSE(OtherTerminalCopy(Program() / "symbols.sel", Environment()));
  EXPECT_FALSE(OtherTerminalCopy(ServerFile(DataFolder(kHexA)), Environment())) << "the data folder's own file";
  EXPECT_FALSE(OtherTerminalCopy(ServerFile(Program(), "Missing"), Environment())) << "no file read";
#ifndef _WIN32
  // The same file by another name (a link) is no other copy.
  stdfs::remove(ServerFile(DataFolder(kHexA)));
  // The data folder now has an entry of the right name that leads back to the very file being
  // read, so there is nothing else to offer.
  stdfs::create_symlink(ServerFile(Program()), ServerFile(DataFolder(kHexA)));
  EXPECT_FALSE(OtherTerminalCopy(ServerFile(Program()), Environment()));
  // An origin.txt that is a FIFO is never waited on.
  stdfs::remove(DataFolder(kHexA) / "origin.txt");
  ASSERT_EQ(::mkfifo((DataFolder(kHexA) / "origin.txt").c_str(), 0600), 0);
  // The link has to go first: PutSel would otherwise write through it into the program folder's
  // file instead of making a separate copy.
  stdfs::remove(ServerFile(DataFolder(kHexA)));
  // With a true copy in place again, the unreadable origin.txt is the one reason left for finding
  // nothing.
  PutSel(ServerFile(DataFolder(kHexA)), 2);
  EXPECT_FALSE(OtherTerminalCopy(ServerFile(Program()), Environment()));
#endif
}

TEST(UtcTimeText, GivesTheCalendarDateInUtc) {
  EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00Z");
  // 951782400 seconds are 11016 whole days, and 2000-01-01 is day 10957. The 59 days between lead
  // to 29 February, which exists because 2000 is a leap year although it is divisible by 100.
  EXPECT_EQ(UtcTimeText(951782400), "2000-02-29T00:00:00Z");
  // 1798052485 is 20810 days and 68485 seconds, and the remainder gives 19 hours, 1 minute and 25
  // seconds. This checks the time of day, which is zero in the two cases above.
  EXPECT_EQ(UtcTimeText(1798052485), "2026-12-23T19:01:25Z");
}

}  // namespace
}  // namespace qvx
