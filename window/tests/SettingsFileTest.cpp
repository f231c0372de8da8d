// qvx.ini's two lines: what the parser takes from any text, and that what the
// writer puts out reads back as the same path and row.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "symfile/testing/AsNobody.h"
#include "symfile/testing/TempDir.h"
#include "window/PathText.h"
#include "window/SettingsFile.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qvx {
namespace {

namespace stdfs = std::filesystem;

struct Parsed {
  std::optional<std::string> path;
  std::optional<double> index;
};

TEST(SettingsParse, TakesTheTrimmedPathAndTheLeadingNumberOfLineTwo) {
  const std::vector<std::pair<std::string, Parsed>> cases = {
      {"", {std::nullopt, std::nullopt}},
      {"\r\n", {"", std::nullopt}},
      {"\r\n\r\n", {"", 0.0}},
      {"/a b/Symbols.sel", {"/a b/Symbols.sel", std::nullopt}},
      {"/a b/Symbols.sel\r\n", {"/a b/Symbols.sel", std::nullopt}},
      {"  /a b/Symbols.sel  \r\n3\r\n", {"/a b/Symbols.sel", 3.0}},
      {"\t/p\t\r\n3", {"\t/p\t", 3.0}},  // only blanks are trimmed
      {"/p\r\n  12  \r\n", {"/p", 12.0}},
      {"/p\r\n7abc\r\n", {"/p", 7.0}},
      {"/p\r\nabc\r\n", {"/p", 0.0}},
      {"/p\r\n\r\n", {"/p", 0.0}},
      {"/p\r\n2.5\r\nthird\r\nfourth", {"/p", 2.5}},
      {"/p\n4\n", {"/p", 4.0}},
      {"/p\r4\r", {"/p", 4.0}},
      {"/p\n\r\n5", {"/p", 0.0}},
      {"\xEF\xBB\xBF/p\r\n6\r\n", {"/p", 6.0}},
      {std::string("/p\0q\r\n1", 7), {std::string("/p\0q", 4), 1.0}},
  };
  for (const auto& [text, want] : cases) {
    const SettingsContent got = ParseSettings(text);
    EXPECT_EQ(got.symbolFilePath, want.path) << text;
    EXPECT_EQ(got.currentIndex, want.index) << text;
  }
}

TEST(SettingsFormat, WritesTwoCrLfLinesThatReadBackTheSame) {
  EXPECT_EQ(FormatSettings("", std::nullopt), "\r\n\r\n");
  EXPECT_EQ(FormatSettings("/t/Symbols.sel", 3.0), "/t/Symbols.sel\r\n3\r\n");
  EXPECT_EQ(FormatSettings("C:\\T\\Symbols.sel", -1.0), "C:\\T\\Symbols.sel\r\n-1\r\n");
  EXPECT_EQ(FormatSettings("/t", 2.5), "/t\r\n2.5\r\n");
  for (const double index : {0.0, 7.0, -1.0, 2.5, 40000.0, 1e22, 1.7976931348623157e308}) {
    const std::string path = "/home/Трейдер/Demo Terminal/history/Сервер/Symbols.sel";
    const SettingsContent back = ParseSettings(FormatSettings(path, index));
    EXPECT_EQ(back.symbolFilePath, path);
    EXPECT_EQ(back.currentIndex, index);
  }
  EXPECT_EQ(ParseSettings(FormatSettings("/t", std::nullopt)).currentIndex, 0.0);  // an unset row comes back as 0
  // A path whose first character is U+FEFF keeps it, though the reader drops a mark before line 1.
  EXPECT_EQ(ParseSettings(FormatSettings("\xEF\xBB\xBF/t", 1.0)).symbolFilePath, "\xEF\xBB\xBF/t");
}

TEST(SettingsFile, WritesAndReadsTheFileAndFailsQuietly) {
  const testing::TempDir dir;
  const std::string folder = dir.Utf8();
  const std::string path = SettingsFilePath(folder);
  EXPECT_EQ(path, folder + kPathSeparator + "qvx.ini");

  EXPECT_EQ(ReadSettingsFile(path), std::nullopt);
  ASSERT_TRUE(WriteSettingsFile(path, "a\r\n1\r\n"));
  EXPECT_EQ(ReadSettingsFile(path), "a\r\n1\r\n");
  ASSERT_TRUE(WriteSettingsFile(path, "b\r\n"));  // written anew, not appended
  EXPECT_EQ(ReadSettingsFile(path), "b\r\n");

  EXPECT_FALSE(WriteSettingsFile(SettingsFilePath(folder + kPathSeparator + "missing"), "x"));
  EXPECT_FALSE(WriteSettingsFile(folder, "x"));  // a folder is no file
  EXPECT_EQ(ReadSettingsFile(SettingsFilePath(folder + kPathSeparator + "missing")), std::nullopt);

  // A line running past the read limit is not read, so no truncated path is taken for a whole one.
  std::string huge = "/first\r\n" + std::string(kSettingsReadLimit, 'x') + "\r\n1\r\n";
  ASSERT_TRUE(WriteSettingsFile(path, huge));
  const auto read = ReadSettingsFile(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, "/first\r\n");
  EXPECT_EQ(ParseSettings(*read).currentIndex, std::nullopt);
}

#ifndef _WIN32

std::string Slurp(const stdfs::path& p) { return testing::ReadText(testing::Utf8FromPath(p)); }

class SettingsFileOnPosix : public ::testing::Test {
 protected:
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  testing::TempDir temp;
  stdfs::path dir = temp.path();
  std::string path = temp.File("qvx.ini");
};

// A FIFO where qvx.ini belongs reads as no settings file, at once: nothing writes into it.
TEST_F(SettingsFileOnPosix, AFifoIsNoSettingsFileAndIsNeverWaitedFor) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [this] { return ReadSettingsFile(path); });
  if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Blocked in the open: give it a writer so that the test ends, then fail.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    read.wait();
    FAIL() << "reading a FIFO qvx.ini waited for a writer";
  }
  EXPECT_EQ(read.get(), std::nullopt);
  // The shut-down's write puts a plain file in its place.
  ASSERT_TRUE(WriteSettingsFile(path, "a\r\n1\r\n"));
  EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(path)));
  EXPECT_EQ(ReadSettingsFile(path), "a\r\n1\r\n");
}

// A link at qvx.ini is replaced by the settings; its target keeps every byte.
TEST_F(SettingsFileOnPosix, ALinkIsReplacedAndItsTargetNeverWritten) {
  const stdfs::path target = dir / "Symbols.sel";
  const std::string bytes("\x90\x01\x00\x00" "EURUSD\0\0\0\0\0", 15);
  testing::WriteText(testing::Utf8FromPath(target), bytes);
  stdfs::create_symlink(target, path);
  EXPECT_EQ(ReadSettingsFile(path), bytes);  // reading through it is harmless
  ASSERT_TRUE(WriteSettingsFile(path, "/p\r\n2\r\n"));
  EXPECT_EQ(Slurp(target), bytes);
  EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(path)));
  EXPECT_EQ(Slurp(path), "/p\r\n2\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Symbols.sel", "qvx.ini"}));  // no new file left behind
}

TEST_F(SettingsFileOnPosix, AWriteKeepsTheFilesPermissionsAndLeavesNoOtherFile) {
  ASSERT_TRUE(WriteSettingsFile(path, "old\r\n"));
  stdfs::permissions(path, stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  ASSERT_TRUE(WriteSettingsFile(path, "new\r\n"));
  EXPECT_EQ(stdfs::status(path).permissions() & stdfs::perms::all,
            stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  EXPECT_EQ(Entries(), std::vector<std::string>{"qvx.ini"});
}

// Runs `write` as a user who may write qvx.ini but not create a file in its
// folder: as the folder's owner with the folder read-only, or, for root (who
// may create anywhere), in a child process as the unprivileged user "nobody".
// Returns what `write` returned.
bool AsUserWhoCannotCreateInTheFolder(const stdfs::path& dir, const std::function<bool()>& write) {
  if (::geteuid() != 0) {
    stdfs::permissions(dir, stdfs::perms::owner_read | stdfs::perms::owner_exec);
    const bool wrote = write();
    stdfs::permissions(dir, stdfs::perms::owner_all);
    return wrote;
  }
  stdfs::permissions(dir, stdfs::perms::owner_read | stdfs::perms::owner_exec);
  const std::optional<bool> wrote = testing::RunAsNobody(dir, write);
  stdfs::permissions(dir, stdfs::perms::owner_all);
  EXPECT_TRUE(wrote.has_value()) << "could not become the user nobody";
  return wrote.value_or(false);
}

TEST_F(SettingsFileOnPosix, AFolderThatTakesNoNewFileHasItsSettingsWrittenInPlace) {
  ASSERT_TRUE(WriteSettingsFile(path, "old path\r\n1\r\n"));
  EXPECT_TRUE(AsUserWhoCannotCreateInTheFolder(dir, [this] { return WriteSettingsFile(path, "/p\r\n3\r\n"); }));
  EXPECT_EQ(Slurp(path), "/p\r\n3\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"qvx.ini"});
}

TEST_F(SettingsFileOnPosix, AFolderThatTakesNoNewFileSavesNothingWithoutAFileAndNeverWritesThroughALink) {
  EXPECT_FALSE(AsUserWhoCannotCreateInTheFolder(dir, [this] { return WriteSettingsFile(path, "/p\r\n3\r\n"); }));
  EXPECT_TRUE(Entries().empty());

  const stdfs::path target = dir / "Symbols.sel";
  testing::WriteText(testing::Utf8FromPath(target), "terminal's bytes");
  stdfs::create_symlink(target, path);
  EXPECT_FALSE(AsUserWhoCannotCreateInTheFolder(dir, [this] { return WriteSettingsFile(path, "/p\r\n3\r\n"); }));
  EXPECT_EQ(Slurp(target), "terminal's bytes");
}

struct PlaceCase {
  std::string what;
  std::string programFolder;
  SettingsSurroundings surroundings;
  SettingsPlace place;
};

TEST(SettingsPlace, AnInstalledProgramKeepsItsSettingsInTheUsersConfigFolderAnyOtherBesideItself) {
  const std::string bin = "/usr/local/bin";
  const std::vector<PlaceCase> cases = {
      {"installed", bin, {bin, "/home/t/.cfg", "/home/t"}, {"/home/t/.cfg/quorvex/qvx.ini", true}},
      {"installed, XDG unset", bin, {bin, std::nullopt, "/home/t"}, {"/home/t/.config/quorvex/qvx.ini", true}},
      {"installed, XDG empty", bin, {bin, "", "/home/t"}, {"/home/t/.config/quorvex/qvx.ini", true}},
      {"installed, XDG relative", bin, {bin, "cfg", "/home/t"}, {"/home/t/.config/quorvex/qvx.ini", true}},
      {"installed, XDG with a slash at its end", bin, {bin, "/x/", "/h"}, {"/x/quorvex/qvx.ini", true}},
      {"installed, no home at all: nowhere", bin, {bin, std::nullopt, std::nullopt}, {"", false}},
      {"installed, an empty home and XDG relative: nowhere", bin, {bin, "cfg", ""}, {"", false}},
      {"installed, a relative home: nowhere", bin, {bin, std::nullopt, "home/t"}, {"", false}},
      {"installed, no home but XDG", bin, {bin, "/x", std::nullopt}, {"/x/quorvex/qvx.ini", true}},
      {"installed, folder written another way", "/usr/local/./bin/", {bin, "/x", "/h"}, {"/x/quorvex/qvx.ini", true}},
      {"a build folder", "/src/q/build/bin", {bin, "/x", "/h"}, {"/src/q/build/bin/qvx.ini", false}},
      {"a folder below the bin folder", "/usr/local/bin/q", {bin, "/x", "/h"}, {"/usr/local/bin/q/qvx.ini", false}},
      {"the prefix itself", "/usr/local", {bin, "/x", "/h"}, {"/usr/local/qvx.ini", false}},
      {"no install folder known", bin, {"", "/x", "/h"}, {"/usr/local/bin/qvx.ini", false}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SettingsPlace place = SettingsPlaceFor(c.programFolder, c.surroundings);
    EXPECT_EQ(place.path, c.place.path);
    EXPECT_EQ(place.makeFolder, c.place.makeFolder);
  }
}

TEST_F(SettingsFileOnPosix, TheConfigFolderIsMadeForTheUserOnly) {
  const std::string folder = (dir / "config" / "quorvex").string();
  ASSERT_TRUE(MakeSettingsFolder(folder));
  EXPECT_TRUE(stdfs::is_directory(folder));
  EXPECT_EQ(stdfs::status(dir / "config").permissions() & stdfs::perms::all, stdfs::perms::owner_all);
  EXPECT_EQ(stdfs::status(folder).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
  EXPECT_TRUE(MakeSettingsFolder(folder));  // already there
  ASSERT_TRUE(WriteSettingsFile(path, "x"));
  EXPECT_FALSE(MakeSettingsFolder(path + "/quorvex"));  // a file on the way
}

#endif

}  // namespace
}  // namespace qvx
