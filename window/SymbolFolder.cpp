#include "window/SymbolFolder.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "window/PathText.h"

namespace qvx {
namespace {

namespace fs = std::filesystem;

fs::path PathFromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string Utf8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// The name of the folder's file matching Symbols.sel without regard to case,
// when there is no exact one.
std::optional<std::string> OtherCaseName(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(PathFromUtf8(folder), ec);
  if (ec) return std::nullopt;
  std::optional<std::string> best;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string name = Utf8(it->path().filename().u8string());
    if (name == kSymbolFileName) return std::nullopt;
    if (!SameIgnoringCase(name, kSymbolFileName)) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    if (!best || name < *best) best = name;
  }
  return best;
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(PathFromUtf8(path), ec);
}

}  // namespace

std::optional<std::string> DroppedSymbolFile(const std::vector<std::string>& paths) {
  if (paths.size() != 1) return std::nullopt;
  const std::string& path = paths.front();
  std::error_code ec;
  const fs::path dropped = PathFromUtf8(path);
  if (fs::is_directory(dropped, ec)) {
    std::string folder = path;
    while (folder.size() > 1 && kFolderSeparators.find(folder.back()) != std::string_view::npos) folder.pop_back();
    std::string file = SymbolFileInFolder(folder);
    if (!IsRegularFile(file)) return std::nullopt;
    return file;
  }
  if (!IsRegularFile(path) || !SameIgnoringCase(Utf8(dropped.filename().u8string()), kSymbolFileName)) {
    return std::nullopt;
  }
  return path;
}

std::string SymbolFileInFolder(const std::string& folder) {
  const std::string name = OtherCaseName(folder).value_or(std::string(kSymbolFileName));
  return folder + kPathSeparator + name;
}

}  // namespace qvx
