// The settings file's Windows half: the file read without waiting on what is
// no plain file, the replace through a new file and MoveFileExW, the folders
// made, all with wide paths. Windows programs keep their settings beside
// themselves, so there is no installed folder and no environment to read.
#include <windows.h>

#include <algorithm>

#include "symfile/Utf16.h"
#include "window/PathText.h"
#include "window/SettingsFile.h"
#include "window/SettingsFileSystem.h"

namespace qvx {

std::string InstalledProgramFolder() { return {}; }

SettingsSurroundings ThisProcessSurroundings() { return {}; }

namespace {

// Closes the handle on every way out.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  void Close() {
    if (ok()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

bool WriteAll(HANDLE h, std::string_view text) {
  while (!text.empty()) {
    DWORD wrote = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
    if (!WriteFile(h, text.data(), chunk, &wrote, nullptr) || wrote == 0) return false;
    text.remove_prefix(wrote);
  }
  return true;
}

// A plain file on a disk: no folder, device, pipe or link.
bool IsPlainFile(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The old way, for a folder that takes no new file: qvx.ini itself, emptied and written.
bool WriteInPlace(const std::wstring& path, std::string_view text) {
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.ok() || !IsPlainFile(file.get())) return false;
  if (!SetEndOfFile(file.get()) || !WriteAll(file.get(), text) || !FlushFileBuffers(file.get())) return false;
  file.Close();
  return true;
}

}  // namespace

std::optional<std::string> settings_files::ReadPlainFile(const std::string& path, std::size_t most) {
  Handle file(CreateFileW(Utf8ToUtf16(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  std::string text(most, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    DWORD n = 0;
    if (!ReadFile(file.get(), text.data() + got, static_cast<DWORD>(text.size() - got), &n, nullptr)) {
      return std::nullopt;
    }
    if (n == 0) break;
    got += n;
  }
  text.resize(got);
  return text;
}

bool WriteSettingsFile(const std::string& path, std::string_view text) {
  const std::wstring target = Utf8ToUtf16(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring temporary = Utf8ToUtf16(settings_files::TemporaryNameFor(path, GetCurrentProcessId()));
    Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return WriteInPlace(target, text);
    }
    const bool written = WriteAll(file.get(), text) && FlushFileBuffers(file.get());
    file.Close();
    if (written && MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DeleteFileW(temporary.c_str());
    return false;
  }
  return false;
}

bool MakeSettingsFolder(const std::string& folder) {
  for (std::size_t at = folder.find_first_of(kFolderSeparators, 3);;
       at = folder.find_first_of(kFolderSeparators, at + 1)) {
    const std::wstring step = Utf8ToUtf16(folder.substr(0, at));
    if (!CreateDirectoryW(step.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    if (at == std::string::npos) break;
  }
  const DWORD attributes = GetFileAttributesW(Utf8ToUtf16(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace qvx
