// Paths as the system holds them: UTF-8 text in a std::string. These turn such
// a text into a std::filesystem path and back. A plain narrow path would be
// read in the ANSI code page on Windows, so every path the programs take or
// show passes through here instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qvx {

inline std::filesystem::path PathFromUtf8Text(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathToUtf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace qvx
