// Symbol names are 8-bit text. This turns a name's bytes into UTF-8 for
// display. On Windows bytes 128-255 go through the system's ANSI code page; on
// every other platform through Windows-1251, the Cyrillic code page these
// terminals use, with its one unassigned byte 0x98 mapped to U+0098. Every byte
// becomes exactly one character: none is dropped or replaced.
#pragma once

#include <string>
#include <string_view>

namespace qvx {

// Appends the code point `c` (at most U+10FFFF) to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// The fixed character set, the same on every platform.
std::string Cp1251ToUtf8(std::string_view bytes);

// The platform's 8-bit character set (see above).
std::string NameToUtf8(std::string_view bytes);

}  // namespace qvx
