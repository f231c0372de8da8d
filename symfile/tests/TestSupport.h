// Shared pieces of the core's tests: the smallest valid file written out byte
// by byte, and loading bytes through the in-memory file system.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "symfile/SymbolTable.h"
#include "symfile/testing/MemoryFileSystem.h"
#include "symfile/testing/SelBuilder.h"

namespace qvx::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Run(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

// The smallest file that holds a record: 4 + 128 bytes. EURUSD, 5 digits,
// bid 1.23456, ask 1.23478 (2.2 pips), and a second ask of 1.0 that differs
// from the ask, as in the terminal's own files. Every byte the system must not
// touch holds a value of its own, so a stray read or write shows.
inline Bytes SmallestFile() {
  return Concat({
      {0x90, 0x01, 0x00, 0x00},                          // header: never read or written
      {'E', 'U', 'R', 'U', 'S', 'D', 0, 0, 0, 0, 0},     // +0: name, 11 bytes, NUL-padded
      {'X'},                                             // +11: not part of the name
      {0x05},                                            // +12: digits
      Run(59, 0x11),                                     // +13..71: not touched
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F},  // +72: second ask 1.0, little-endian
      Run(32, 0x22),                                     // +80..111: not touched
      {0x38, 0x32, 0x8F, 0xFC, 0xC1, 0xC0, 0xF3, 0x3F},  // +112: bid 1.23456, little-endian
      {0xFD, 0x13, 0x5C, 0xAC, 0xA8, 0xC1, 0xF3, 0x3F},  // +120: ask 1.23478, little-endian
  });
}


inline constexpr const char* kPath = "/terminal/history/Demo-Server/Symbols.sel";

// Loads `bytes` as the file at kPath of an in-memory file system.
inline Status LoadBytes(SymbolTable& table, const Bytes& bytes) {
  MemoryFileSystem memory;
  memory.files[kPath] = bytes;
  table.symbolFilePath = kPath;
  return LoadSymbolFile(table, memory);
}

}  // namespace qvx::testing
