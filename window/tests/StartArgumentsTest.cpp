// The window program's command line: which arguments answer without a window,
// which name a symbol file to read at the start (as a drop of them would),
// and the one sentence for any other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "symfile/testing/TempDir.h"
#include "symfile/testing/Utf8Paths.h"
#include "window/PathText.h"
#include "window/SettingsFile.h"
#include "window/StartArguments.h"

namespace qvx::testing {
namespace {

// A text between single quotes, as the messages name a path (built by append:
// GCC 12's -Wrestrict misreads "'" + text + "'" under mingw).
std::string InQuotes(const std::string& text) { return std::string(1, '\'').append(text).append(1, '\''); }

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;

// Joins as text, so an expected path can be compared byte for byte with what StartFileOf returns.
// The name is turned into a std::string first because operator+ may not take a string_view.
std::string Joined(const std::string& folder, std::string_view name) {
  return folder + kPathSeparator + std::string(name);
}

// Options must match whole: "--helpful" and "-version" open the window like any path. Help wins by
// rank and not by position, so "--version" followed by "--help" still shows the help.
TEST(StartArguments, HelpAndVersionAnswerWhereverTheyStandAndHelpWins) {
  const struct {
    std::vector<std::string> arguments;
    StartAction action;
  } kCases[] = {
      {{}, StartAction::kOpenWindow},
      {{"--help"}, StartAction::kShowHelp},
      {{"-h"}, StartAction::kShowHelp},
      {{"--version"}, StartAction::kShowVersion},
      {{"/some/Symbols.sel", "--version"}, StartAction::kShowVersion},
      {{"--version", "--help"}, StartAction::kShowHelp},
      {{"--helpful"}, StartAction::kOpenWindow},
      {{"-version"}, StartAction::kOpenWindow},
      {{"Symbols.sel"}, StartAction::kOpenWindow},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(StartActionOf(c.arguments), c.action) << ::testing::PrintToString(c.arguments);
  }
}

// Sets up one folder with the exact file name, one with the lower-case name and one with no file.
// The order of the members matters: temp must be declared before the three paths, since their
// initialisers call it and members are initialised in order of declaration.
class StartFileTest : public ::testing::Test {
 protected:
  StartFileTest() {
    // The folder names are UTF-8 and one is Cyrillic, so they go through PathFromUtf8; a path made
    // straight from the narrow string would be read in the code page on Windows.
    stdfs::create_directories(PathFromUtf8(upper));
    stdfs::create_directories(PathFromUtf8(lower));
    stdfs::create_directories(PathFromUtf8(empty));
    WriteText(Joined(upper, "Symbols.sel"), "x");
    WriteText(Joined(lower, "symbols.sel"), "x");
    // Lies beside a real symbol file, so that refusing it shows the name given is what counts, not
    // what else its folder holds.
    WriteText(Joined(upper, "notes.txt"), "x");
  }

  TempDir temp;
  std::string upper = temp.File("Терминал/history/Demo-Server");
  std::string lower = temp.File("lower/history/Live");
  std::string empty = temp.File("empty");
};

// A path that is found comes with an empty complaint. A folder argument is resolved to the file in
// it, under the name that file really has.
TEST_F(StartFileTest, ASymbolFileOrAFolderHoldingOneIsTheFileToRead) {
  const struct {
    const char* what;
    std::string argument;
    std::string file;
  } kCases[] = {
      {"the file", Joined(upper, "Symbols.sel"), Joined(upper, "Symbols.sel")},
      {"the file in lower case", Joined(lower, "symbols.sel"), Joined(lower, "symbols.sel")},
      {"its folder", upper, Joined(upper, "Symbols.sel")},
      {"its folder with a separator after it", upper + kPathSeparator, Joined(upper, "Symbols.sel")},
      {"a folder whose file is in lower case", lower, Joined(lower, "symbols.sel")},
  };
  for (const auto& c : kCases) {
    const StartFile start = StartFileOf({c.argument});
    EXPECT_EQ(start.path, c.file) << c.what;
    EXPECT_EQ(start.complaint, "") << c.what;
  }
  // With no argument there is neither path nor complaint, so a missing path alone does not mean
  // that something was wrong.
  EXPECT_EQ(StartFileOf({}).path, std::nullopt);
  EXPECT_EQ(StartFileOf({}).complaint, "");
}

// The path has to be made absolute during the call: the current folder is changed back before the
// results are looked at, and a relative path would then point elsewhere.
TEST_F(StartFileTest, ARelativePathIsReadFromTheCurrentFolderAndKeptAbsolute) {
  const stdfs::path before = stdfs::current_path();
  stdfs::current_path(PathFromUtf8(temp.File("Терминал")));
  const StartFile byFile = StartFileOf({Joined("history/Demo-Server", "Symbols.sel")});
  const StartFile byFolder = StartFileOf({std::string("history") + kPathSeparator + "Demo-Server"});
  // The current folder belongs to the whole process. It is restored before the first ASSERT, which
  // would leave the function on failure and strand later tests in the temporary folder.
  stdfs::current_path(before);
  ASSERT_TRUE(byFile.path.has_value()) << byFile.complaint;
  ASSERT_TRUE(byFolder.path.has_value()) << byFolder.complaint;
  EXPECT_TRUE(PathFromUtf8(*byFile.path).is_absolute()) << *byFile.path;
  // Compared as files and not as text, since the current folder may be reported with links
  // resolved and so be spelled differently from the path built by the fixture.
  EXPECT_TRUE(SameSymbolFile(*byFile.path, Joined(upper, "Symbols.sel"))) << *byFile.path;
  EXPECT_TRUE(SameSymbolFile(*byFolder.path, Joined(upper, "Symbols.sel"))) << *byFolder.path;
}

// Two paths are refused even though each would do alone, and the sentence then gives their number
// instead of their names. An empty argument is an error shown as '', not the same as having no
// argument.
TEST_F(StartFileTest, AnythingElseIsOneSentenceNamingItAndNoFile) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string named;
  } kCases[] = {
      {"a file of another name", {Joined(upper, "notes.txt")}, InQuotes(Joined(upper, "notes.txt"))},
      {"a folder without the file", {empty}, InQuotes(empty)},
      {"nothing there", {temp.File("gone")}, InQuotes(temp.File("gone"))},
      {"an option", {"--bogus"}, "'--bogus'"},
      {"an empty argument", {""}, "''"},
      {"two paths", {upper, lower}, "2 arguments"},
  };
  for (const auto& c : kCases) {
    const StartFile start = StartFileOf(c.arguments);
    EXPECT_EQ(start.path, std::nullopt) << c.what;
    EXPECT_THAT(start.complaint, HasSubstr(c.named)) << c.what;
    EXPECT_THAT(start.complaint, HasSubstr("the window opens without")) << c.what;
    // The complaint has to stay on one line, whatever argument it quotes.
    EXPECT_EQ(start.complaint.find('\n'), std::string::npos) << c.what;
  }
}

// Both sides must already be files: the folder that StartFileOf would resolve to this very file
// does not count as the same.
TEST_F(StartFileTest, TheSameFileIsKnownByItsPathAndNotByItsFolder) {
  const std::string file = Joined(upper, "Symbols.sel");
  EXPECT_TRUE(SameSymbolFile(file, file));
  EXPECT_FALSE(SameSymbolFile(file, Joined(lower, "symbols.sel")));
  EXPECT_FALSE(SameSymbolFile(file, upper));
  EXPECT_FALSE(SameSymbolFile(file, Joined(upper, "notes.txt")));
#ifdef _WIN32
  EXPECT_TRUE(SameSymbolFile(file, Joined(upper, "SYMBOLS.SEL")));  // Windows names have no case
#else
  // The linked folder and the "/./" spelling reach the same file by different texts, so a plain
  // string comparison would fail both checks.
  const std::string link = temp.File("link");
  stdfs::create_directory_symlink(PathFromUtf8(upper), PathFromUtf8(link));
  EXPECT_TRUE(SameSymbolFile(file, Joined(link, "Symbols.sel")));
  EXPECT_TRUE(SameSymbolFile(file, upper + "/./Symbols.sel"));
#endif
}

TEST(StartArguments, HelpNamesTheArgumentTheOptionsAndWhereTheSettingsAre) {
  const std::string help = StartHelpText();
  EXPECT_THAT(help, HasSubstr(" [PATH]\n"));
  EXPECT_THAT(help, HasSubstr("--help"));
  EXPECT_THAT(help, HasSubstr("--version"));
  EXPECT_THAT(help, HasSubstr("qvx.ini beside the program"));
#ifndef _WIN32
  // The sentence about ~/.config is expected only when an install folder is known; with an empty
  // one there is no folder to name.
  if (!InstalledProgramFolder().empty()) {
    EXPECT_THAT(help, HasSubstr(InstalledProgramFolder() + " keeps them in ~/.config/quorvex/qvx.ini"));
  }
#endif
  // Only the start is fixed, so a new version number does not break the test.
  EXPECT_THAT(StartVersionText(), ::testing::StartsWith("Quorvex "));
}

}  // namespace
}  // namespace qvx::testing
