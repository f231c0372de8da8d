// Byte-to-character mapping of symbol names; see Charset.h.
#include "symfile/Charset.h"

#include <algorithm>
#include <array>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qvx {
namespace {

// Windows-1251, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};


}  // namespace

// The first byte's high bits tell how many bytes follow, and each later byte carries six bits of
// `c` under the mark 0x80. The branches run from the smallest range up, so each code point gets
// its shortest form.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC gives E2 82 AC: the top four bits are 2, the middle six 0x02, the low six 0x2C.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Table entries are char16_t, so no call from Cp1251ToUtf8 gets this far.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  // Two bytes hold any character below U+0800; the table's few higher ones, such as U+2116, take
  // three, and the string may then grow.
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    // Plain char may be signed; without the cast a byte from 128 could be negative, pass the test
    // below 0x80 and miss the table.
    const auto b = static_cast<std::uint8_t>(ch);
    // Byte 0xC7 reads entry 0x47, U+0417, and is appended as D0 97.
    AppendUtf8(out, b < 0x80 ? char32_t{b} : char32_t{kCp1251High[b - 0x80]});
  }
  return out;
}

#ifdef _WIN32
std::string NameToUtf8(std::string_view bytes) {
  // Bytes below 128 are the same characters in every ANSI code page, and in UTF-8.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // An empty name also leaves here, so `n` is at least 1 below; MultiByteToWideChar fails on a
    // length of 0.
    return std::string(bytes);
  }
  const int n = static_cast<int>(bytes.size());
  std::wstring wide(static_cast<std::size_t>(n) * 2, L'\0');
  // With the length given, a NUL inside the name is converted like any other character and no
  // terminator is added.
  const int wn = MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, wide.data(), static_cast<int>(wide.size()));
  if (wn <= 0) return Cp1251ToUtf8(bytes);
  // A UTF-16 unit needs at most three UTF-8 bytes, so four leave room to spare.
  std::string out(static_cast<std::size_t>(wn) * 4, '\0');
  const int un =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wn, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  if (un <= 0) return Cp1251ToUtf8(bytes);
  // Cuts off the unused zero bytes, which would otherwise count as part of the name.
  out.resize(static_cast<std::size_t>(un));
  return out;
}
#else
std::string NameToUtf8(std::string_view bytes) { return Cp1251ToUtf8(bytes); }
#endif

}  // namespace qvx
