// A terminal installed in Program Files with its data folder, as the tests of
// both programs meet it: below a Wine prefix inside `base` on Linux; on Windows
// below `base` too, with %APPDATA% and %LOCALAPPDATA% pointed into it for the
// object's life. The symbol files' places are given; the test writes them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "symfile/Utf8Path.h"

#ifdef _WIN32
#include "symfile/Utf16.h"
#endif

namespace qvx::testing {

class InstalledTerminal {
  std::filesystem::path user_, program_, data_;  // first: the places below are made from them

 public:
  explicit InstalledTerminal(const std::filesystem::path& base)
      : user_(base / "prefix" / "drive_c" / "users" / "trader"),
        program_(base / "prefix" / "drive_c" / "Program Files" / "Alpha Trader"),
        data_(user_ / "AppData" / "Roaming" / "MetaQuotes" / "Terminal" / "0123456789ABCDEF0123456789ABCDEF") {
    std::filesystem::create_directories(programFile.parent_path());
    std::filesystem::create_directories(dataFile.parent_path());
    // origin.txt as the terminal writes it: UTF-16LE with a byte-order mark.
    std::string bytes = "\xFF\xFE";
    for (const char c : ProgramAsWindowsNamesIt() + "\r\n") {
      bytes += c;
      bytes += '\0';
    }
    std::ofstream(data_ / "origin.txt", std::ios::binary) << bytes;
#ifdef _WIN32
    Point(L"APPDATA", user_ / "AppData" / "Roaming", savedRoaming_);
    Point(L"LOCALAPPDATA", user_ / "AppData" / "Local", savedLocal_);
#endif
  }
  ~InstalledTerminal() {
#ifdef _WIN32
    _wputenv_s(L"APPDATA", savedRoaming_.value_or(L"").c_str());
    _wputenv_s(L"LOCALAPPDATA", savedLocal_.value_or(L"").c_str());
#endif
  }
  InstalledTerminal(const InstalledTerminal&) = delete;
  InstalledTerminal& operator=(const InstalledTerminal&) = delete;

  const std::filesystem::path programFile = program_ / "history" / "Alpha-Demo" / "symbols.sel";
  const std::filesystem::path dataFile = data_ / "history" / "Alpha-Demo" / "symbols.sel";

 private:
  std::string ProgramAsWindowsNamesIt() const {
#ifdef _WIN32
    return PathToUtf8Text(std::filesystem::absolute(program_));
#else
    return "C:\\Program Files\\Alpha Trader";
#endif
  }
#ifdef _WIN32
  static void Point(const wchar_t* name, const std::filesystem::path& to, std::optional<std::wstring>& saved) {
    if (const wchar_t* was = _wgetenv(name)) saved = was;
    _wputenv_s(name, to.c_str());
  }
  std::optional<std::wstring> savedRoaming_, savedLocal_;
#endif
};

}  // namespace qvx::testing
