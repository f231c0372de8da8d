// The text forms under qvx's output: CSV quoting, character counts and column
// alignment with characters of more than one UTF-8 byte.
#include "cli/TextTable.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qvx {
namespace {

struct CsvCase {
  std::string text;
  std::string field;
};

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  const CsvCase cases[] = {
      {"EURUSD", "EURUSD"},
      {"", ""},
      {"GERMAN.CASH", "GERMAN.CASH"},
      {"EUR USD", "EUR USD"},                    // a blank inside needs no quotes
      {"\xD0\x9F\xD1\x80", "\xD0\x9F\xD1\x80"},  // UTF-8 passes as is
      {"A,B", "\"A,B\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"A\nB", "\"A\nB\""},
      {"A\rB", "\"A\rB\""},
      {" A", "\" A\""},
      {"A ", "\"A \""},
      {"\tA", "\"\tA\""},
      {"A\t", "\"A\t\""},
  };
  for (const CsvCase& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << "text: " << c.text;
}

// Each JSON escape, and each kind of byte run that is not UTF-8 carried byte by byte as \udcXX.
TEST(AppendJsonString, EscapesWhatJsonNeedsAndCarriesEveryByte) {
  const CsvCase cases[] = {
      {"EURUSD", R"("EURUSD")"},
      {"", R"("")"},
      {"a\"b\\c/", R"("a\"b\\c/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x0B\x1F\x7F", 4), "\"\\u0000\\u000b\\u001f\x7F\""},
      {"\xD0\x9F\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xD0\x9F\xE2\x82\xAC\xF0\x9F\x98\x80\""},  // 2, 3, 4 bytes
      {"\xFF", R"("\udcff")"},
      {"a\x80z", R"("a\udc80z")"},                            // a continuation byte alone
      {"\xC0\xAF", R"("\udcc0\udcaf")"},                      // an overlong form
      {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},            // a surrogate
      {"\xF4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // past U+10FFFF
      {"\xE2\x82", R"("\udce2\udc82")"},                      // cut short at the end
      {"\xE2\x82z", R"("\udce2\udc82z")"},                    // cut short by a plain byte
  };
  for (const CsvCase& c : cases) {
    std::string out = "x";
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, "x" + c.field) << "text: " << c.text;
  }
}

TEST(CharacterCount, CountsCodePointsNotBytes) {
  EXPECT_EQ(CharacterCount(""), 0u);
  EXPECT_EQ(CharacterCount("USDCHF"), 6u);
  EXPECT_EQ(CharacterCount("\xD0\x9F\xD1\x80\xD0\xB8"), 3u);  // При
  EXPECT_EQ(CharacterCount("\xE2\x82\xAC"
                           "1"),
            2u);                                      // €1
  EXPECT_EQ(CharacterCount("\xF0\x9F\x98\x80"), 1u);  // one character of four bytes
}

TEST(ShowControls, MakesEveryControlOneVisibleCharacter) {
  EXPECT_EQ(ShowControls("A\tB"),
            "A\xE2\x90\x89"
            "B");                                 // U+2409
  EXPECT_EQ(ShowControls("\n"), "\xE2\x90\x8A");  // U+240A
  EXPECT_EQ(ShowControls(std::string(1, '\0')), "\xE2\x90\x80");
  EXPECT_EQ(ShowControls("\x1F"), "\xE2\x90\x9F");
  EXPECT_EQ(ShowControls("\x7F"), "\xE2\x90\xA1");  // U+2421
  EXPECT_EQ(ShowControls("EUR USD \xD0\x9F"), "EUR USD \xD0\x9F");
  EXPECT_EQ(CharacterCount(ShowControls("a\tb\nc")), 5u);
}

TEST(TextTable, AlignsByCharacters) {
  TextTable table({Align::kRight, Align::kLeft, Align::kRight});
  table.AddRow({"index", "name", "x"});
  table.AddRow({"0", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC", "1.5"});  // Прим: 4 characters, 8 bytes
  table.AddRow({"10", "AB", "2500"});
  std::ostringstream out;
  table.Print(out);
  EXPECT_EQ(out.str(),
            "index  name     x\n"
            "    0  \xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC   1.5\n"
            "   10  AB    2500\n");
}

TEST(TextTable, LastLeftColumnHasNoTrailingBlanks) {
  TextTable table({Align::kRight, Align::kLeft});
  table.AddRow({"1", "long name"});
  table.AddRow({"2", "x"});
  std::ostringstream out;
  table.Print(out);
  EXPECT_EQ(out.str(), "1  long name\n2  x\n");
}

}  // namespace
}  // namespace qvx
