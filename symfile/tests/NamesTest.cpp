// Symbol names: how a name field's 11 bytes become a name, and how a name's
// 8-bit characters become text for display.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <new>
#include <set>
#include <string>

#include "symfile/Charset.h"
#include "symfile/SymbolTable.h"
#include "symfile/testing/XorShift.h"

namespace qvx {
namespace {

using Field = std::array<std::uint8_t, format::kNameSize>;

Field FieldOf(std::string_view bytes) {
  Field f{};
  for (std::size_t i = 0; i < bytes.size() && i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(bytes[i]);
  return f;
}

struct NameCase {
  const char* what;
  std::string field;  // up to 11 bytes; the rest NUL
  std::string name;
};

const NameCase kNameCases[] = {
    {"padded with NUL", std::string("EURUSD\0\0\0\0\0", 11), "EURUSD"},
    {"NUL inside becomes one blank", std::string("\0EUR\0USD\0\0\0", 11), "EUR USD"},
    {"all NUL", std::string(11, '\0'), ""},
    {"NUL and blanks only", std::string("  \0 \0   \0  ", 11), ""},
    {"full eleven characters", "GERMAN.CASH", "GERMAN.CASH"},
    {"leading and trailing blanks go", "  GOLD   ", "GOLD"},
    {"inner blanks stay", std::string("A  B\0\0C", 7), "A  B  C"},
    {"tabs stay", "\tOIL\t", "\tOIL\t"},
    {"bytes from 128 kept as they are", "\xC7\xCE\xCB\xCE\xD2\xCE", "\xC7\xCE\xCB\xCE\xD2\xCE"},
};

// A name made with no characters is empty, even made over memory that held
// other bytes, as an entry's name is made where the entry stands in a table.
TEST(SymbolName, MadeWithoutCharactersIsEmpty) {
  alignas(SymbolName) unsigned char storage[sizeof(SymbolName)];
  std::fill(std::begin(storage), std::end(storage), static_cast<unsigned char>('X'));
  // The constructor is what clears the bytes, which cppcheck does not see.
  // cppcheck-suppress legacyUninitvar
  const SymbolName* name = ::new (static_cast<void*>(storage)) SymbolName;
  EXPECT_TRUE(name->empty());
  EXPECT_EQ(name->size(), 0u);
  EXPECT_EQ(*name, "");
  alignas(SymbolEntry) unsigned char entryStorage[sizeof(SymbolEntry)];
  std::fill(std::begin(entryStorage), std::end(entryStorage), static_cast<unsigned char>('X'));
  // cppcheck-suppress legacyUninitvar
  const SymbolEntry* entry = ::new (static_cast<void*>(entryStorage)) SymbolEntry;
  EXPECT_EQ(entry->name, "");
}

TEST(NormaliseName, Cases) {
  for (const NameCase& c : kNameCases) EXPECT_EQ(NormaliseName(FieldOf(c.field)), c.name) << c.what;
}

// The rule as plainly as it can be put, in other steps than the core's.
std::string NameByTheRule(const Field& field) {
  std::string name(field.begin(), field.end());
  const auto blank = [](char c) { return c == '\0' || c == ' '; };
  while (!name.empty() && blank(name.back())) name.pop_back();
  std::size_t first = 0;
  while (first < name.size() && blank(name[first])) ++first;
  name.erase(0, first);
  for (char& c : name) c = c == '\0' ? ' ' : c;
  return name;
}

// Visits the 3^11 fields whose bytes are each NUL, blank or 'A', so every place a name can start
// and end in, with the field's number.
template <class Visit>
void ForEveryFieldOfNulBlankAndA(Visit visit) {
  constexpr std::uint8_t kBytes[] = {0, ' ', 'A'};
  std::uint32_t fields = 1;
  for (std::size_t i = 0; i < format::kNameSize; ++i) fields *= 3;
  for (std::uint32_t code = 0; code < fields; ++code) {
    Field f{};
    for (std::uint32_t i = 0, rest = code; i < format::kNameSize; ++i, rest /= 3) f[i] = kBytes[rest % 3];
    visit(f, code);
  }
}

TEST(NormaliseName, EveryFieldOfNulBlankAndOneLetterInEveryPlace) {
  ForEveryFieldOfNulBlankAndA(
      [](const Field& f, std::uint32_t code) { ASSERT_EQ(NormaliseName(f), NameByTheRule(f)) << "field " << code; });
}

TEST(NormaliseName, RandomFieldsOfEveryByteValue) {
  // Bytes that sit next to NUL and blank in value, and high ones.
  constexpr std::uint8_t kNear[] = {0, 1, 0x1F, ' ', 0x21, '\t', 0x7F, 0x80, 0xA0, 0xFF};
  testing::XorShift64 next(0x9E3779B97F4A7C15ull);
  for (int round = 0; round < 200000; ++round) {
    Field f{};
    for (std::uint8_t& b : f) {
      const std::uint64_t r = next();
      b = (r & 1) != 0 ? kNear[(r >> 1) % std::size(kNear)] : static_cast<std::uint8_t>(r >> 8);
    }
    ASSERT_EQ(NormaliseName(f), NameByTheRule(f)) << "round " << round;
  }
}

// The short way of telling a field's name agrees with the rule on every field of NUL, blank and
// 'A', for names that fit every way a field can hold them or cannot be a field's at all.
TEST(NameFieldIs, AgreesWithTheRuleOnEveryFieldOfNulBlankAndOneLetter) {
  const std::string names[] = {"A", "AA", "A A", "A  A", "AAAAAAAAAAA", "AAAAAAAAAAAA", "", " ", "A ", " A", "B"};
  ForEveryFieldOfNulBlankAndA([&](const Field& f, std::uint32_t code) {
    const std::string name = NameByTheRule(f);
    for (const std::string& given : names) ASSERT_EQ(NameFieldIs(f, given), name == given) << code << " " << given;
  });
  // A byte the name does not have, a tab and a high byte are themselves.
  EXPECT_TRUE(NameFieldIs(FieldOf("\tOIL\t"), "\tOIL\t"));
  EXPECT_FALSE(NameFieldIs(FieldOf("\tOIL\t"), "OIL"));
  EXPECT_TRUE(NameFieldIs(FieldOf("\xC7\xCE\xCB\xCE\xD2\xCE"), "\xC7\xCE\xCB\xCE\xD2\xCE"));
  EXPECT_FALSE(NameFieldIs(FieldOf("EURUSDX"), "EURUSD"));
}

// The code points of UTF-8 text; a malformed sequence gives U+FFFD.
std::u32string DecodeUtf8(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto cont = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      ok = ok && (cont >> 6) == 0x2;
      c = (c << 6) | (cont & 0x3F);
    }
    out += ok ? c : U'\uFFFD';
    i += ok ? static_cast<std::size_t>(extra) + 1 : 1;
  }
  return out;
}

TEST(Cp1251ToUtf8, EveryByteIsExactlyOneCharacterOfItsOwn) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const std::u32string chars = DecodeUtf8(Cp1251ToUtf8(std::string(1, static_cast<char>(b))));
    ASSERT_EQ(chars.size(), 1u) << "byte " << b;
    EXPECT_NE(chars[0], U'\uFFFD') << "byte " << b;
    if (b < 0x80) {
      EXPECT_EQ(chars[0], static_cast<char32_t>(b)) << "byte " << b;
    }
    seen.insert(chars[0]);
  }
  EXPECT_EQ(seen.size(), 256u) << "two bytes share a character";
}

// The platform's character set: a byte below 128 is itself, and a name with
// one byte above is converted whole, its plain part unchanged beside it.
TEST(NameToUtf8, PlainBytesAreThemselvesAndOthersAreConverted) {
  for (int b = 1; b < 0x80; ++b) {
    const std::string name = "EUR" + std::string(1, static_cast<char>(b));
    ASSERT_EQ(NameToUtf8(name), name) << "byte " << b;
  }
  for (int b = 0x80; b < 0x100; ++b) {
    const std::string high(1, static_cast<char>(b));
    const std::u32string alone = DecodeUtf8(NameToUtf8(high));
    ASSERT_EQ(alone.size(), 1u) << "byte " << b;
    ASSERT_GE(alone[0], char32_t{0x80}) << "byte " << b;
    ASSERT_EQ(NameToUtf8("EUR" + high + "m"), "EUR" + NameToUtf8(high) + "m") << "byte " << b;
  }
}

TEST(Cp1251ToUtf8, CyrillicAndSigns) {
  const struct {
    std::uint8_t byte;
    char32_t character;
  } kCases[] = {
      {0xC0, U'\u0410'},  // А
      {0xFF, U'\u044F'},  // я
      {0xA8, U'\u0401'},  // Ё
      {0xB8, U'\u0451'},  // ё
      {0xB9, U'\u2116'},  // №
      {0x88, U'\u20AC'},  // €
      {0x98, U'\u0098'},  // the one byte the code page leaves unassigned
      {0xA0, U'\u00A0'},  // no-break space
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DecodeUtf8(Cp1251ToUtf8(std::string(1, static_cast<char>(c.byte)))), std::u32string(1, c.character))
        << int{c.byte};
  }
  EXPECT_EQ(Cp1251ToUtf8("\xC7\xCE\xCB\xCE\xD2\xCE.m"), "\u0417\u041E\u041B\u041E\u0422\u041E.m");  // ЗОЛОТО.m
  EXPECT_EQ(Cp1251ToUtf8(std::string("A\0B", 3)), std::string("A\0B", 3));
}

}  // namespace
}  // namespace qvx
