#include "window/SymbolFolder.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "window/PathText.h"

#ifdef _WIN32
#include <windows.h>

#include "symfile/Utf16.h"
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace qvx {
namespace {

struct FolderEntry {
  std::string name;  // UTF-8
  bool isFile = false;
};

// The names in `folder` with whether each is a plain file (links followed);
// nullopt when the folder cannot be listed. The system's own calls, since
// std::filesystem would bring the iostreams into the Windows program.
std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
#ifdef _WIN32
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(Utf8ToUtf16(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  do {
    entries.push_back({Utf16ToUtf8(found.cFileName), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0});
  } while (FindNextFileW(search, &found));
  FindClose(search);
#else
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  // readdir is safe for one stream read on one thread; readdir_r is deprecated.
  // cppcheck-suppress readdirCalled
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat info {};
    const bool isFile = ::stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
    entries.push_back({name, isFile});
  }
  ::closedir(dir);
#endif
  return entries;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// The name of the folder's file matching Symbols.sel without regard to case,
// when there is no exact one.
std::optional<std::string> OtherCaseName(const std::string& folder) {
  const auto entries = ListFolder(folder);
  if (!entries) return std::nullopt;
  std::optional<std::string> best;
  for (const FolderEntry& entry : *entries) {
    if (entry.name == kSymbolFileName) return std::nullopt;
    if (!entry.isFile || !SameIgnoringCase(entry.name, kSymbolFileName)) continue;
    if (!best || entry.name < *best) best = entry.name;
  }
  return best;
}

enum class PathKind { kNone, kFile, kFolder, kOther };

// What is at `path`, links followed.
PathKind KindAt(const std::string& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(Utf8ToUtf16(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kNone;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kFile;
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return PathKind::kNone;
  if (S_ISDIR(info.st_mode)) return PathKind::kFolder;
  return S_ISREG(info.st_mode) ? PathKind::kFile : PathKind::kOther;
#endif
}

bool IsFolderSeparator(char c) { return kFolderSeparators.find(c) != std::string_view::npos; }

}  // namespace

std::optional<std::string> DroppedSymbolFile(const std::vector<std::string>& paths) {
  if (paths.size() != 1) return std::nullopt;
  std::string path = paths.front();
  switch (KindAt(path)) {
    case PathKind::kFolder: {
      while (path.size() > 1 && IsFolderSeparator(path.back())) path.pop_back();
      std::string file = SymbolFileInFolder(path);
      if (KindAt(file) != PathKind::kFile) return std::nullopt;
      return file;
    }
    case PathKind::kFile: {
      const auto nameStart = std::find_if(path.rbegin(), path.rend(), IsFolderSeparator).base();
      const std::string name = path.substr(static_cast<std::size_t>(nameStart - path.begin()));
      if (!SameIgnoringCase(name, kSymbolFileName)) return std::nullopt;
      return path;
    }
    case PathKind::kNone:
    case PathKind::kOther:
      break;
  }
  return std::nullopt;
}

std::string SymbolFileInFolder(const std::string& folder) {
  const std::string name = OtherCaseName(folder).value_or(std::string(kSymbolFileName));
  return folder + kPathSeparator + name;
}

}  // namespace qvx
