// The Shell and COM calls the window program makes, found in shell32 and
// ole32 the first time one is made. Only a folder pick or a file drop needs
// them, so starting the program loads neither DLL (nor what they pull in) and
// its import table names only kernel32, user32, gdi32 and comctl32. A DLL or
// function that cannot be found makes the call fail as the Shell's own
// failure would (no list, no path, no files); it never ends the program.
#pragma once

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

namespace qvx::win32 {

// `name` in the system folder's `dll`, loaded once and kept for the program's life; or null.
template <class F>
F LateBound(const wchar_t* dll, const char* name) {
  HMODULE module = GetModuleHandleW(dll);
  if (module == nullptr) module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) module = LoadLibraryW(dll);  // no such flag
  if (module == nullptr) return nullptr;
  const FARPROC proc = GetProcAddress(module, name);
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}

inline HRESULT WINAPI LookUpSpecialFolder(HWND owner, int csidl, PIDLIST_ABSOLUTE* list) {
  using Fn = HRESULT(WINAPI*)(HWND, int, PIDLIST_ABSOLUTE*);
  static const auto fn = LateBound<Fn>(L"shell32.dll", "SHGetSpecialFolderLocation");
  if (list != nullptr) *list = nullptr;
  return fn != nullptr ? fn(owner, csidl, list) : E_FAIL;
}

inline PIDLIST_ABSOLUTE BrowseForFolder(BROWSEINFOW* info) {
  using Fn = PIDLIST_ABSOLUTE(WINAPI*)(BROWSEINFOW*);
  static const auto fn = LateBound<Fn>(L"shell32.dll", "SHBrowseForFolderW");
  return fn != nullptr ? fn(info) : nullptr;
}

inline bool PathOfItem(PCIDLIST_ABSOLUTE list, wchar_t* path) {
  using Fn = BOOL(WINAPI*)(PCIDLIST_ABSOLUTE, LPWSTR);
  static const auto fn = LateBound<Fn>(L"shell32.dll", "SHGetPathFromIDListW");
  return fn != nullptr && fn(list, path) != FALSE;
}

inline UINT QueryDroppedFile(HDROP drop, UINT file, wchar_t* path, UINT size) {
  using Fn = UINT(WINAPI*)(HDROP, UINT, LPWSTR, UINT);
  static const auto fn = LateBound<Fn>(L"shell32.dll", "DragQueryFileW");
  return fn != nullptr ? fn(drop, file, path, size) : 0;
}

inline void ReleaseDrop(HDROP drop) {
  using Fn = void(WINAPI*)(HDROP);
  static const auto fn = LateBound<Fn>(L"shell32.dll", "DragFinish");
  if (fn != nullptr) fn(drop);
}

inline void FreeShellMemory(void* memory) {
  using Fn = void(WINAPI*)(LPVOID);
  static const auto fn = LateBound<Fn>(L"ole32.dll", "CoTaskMemFree");
  if (fn != nullptr && memory != nullptr) fn(memory);
}

// OLE on this thread, which the Shell's folder browser needs: started on the
// first call and kept until EndOle (the application's end).
inline bool oleStarted = false;

inline void StartOle() {
  if (oleStarted) return;
  using Fn = HRESULT(WINAPI*)(LPVOID);
  static const auto fn = LateBound<Fn>(L"ole32.dll", "OleInitialize");
  oleStarted = fn != nullptr && SUCCEEDED(fn(nullptr));
}

inline void EndOle() {
  if (!oleStarted) return;
  using Fn = void(WINAPI*)();
  static const auto fn = LateBound<Fn>(L"ole32.dll", "OleUninitialize");
  if (fn != nullptr) fn();
  oleStarted = false;
}

}  // namespace qvx::win32
