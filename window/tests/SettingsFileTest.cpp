// qvx.ini's two lines: what the parser takes from any text, and that what the
// writer puts out reads back as the same path and row.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "symfile/testing/TempDir.h"
#include "window/PathText.h"
#include "window/SettingsFile.h"

namespace qvx {
namespace {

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

}  // namespace
}  // namespace qvx
