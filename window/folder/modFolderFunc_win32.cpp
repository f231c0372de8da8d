// PickFolder on Windows: the Shell's folder browser, rooted at the
// program-files folder of 32-bit programs (BrowserRoot), in the Shell's wide-text form so that a folder name
// outside the ANSI code page comes back whole. Every item list the Shell hands
// out is freed here; the browser keeps nothing between calls. The Shell and
// OLE are loaded and started on the first pick, not at the program's start.
#include <windows.h>

#include <shlobj.h>

#include "symfile/Utf16.h"
#include "window/folder/BrowserRoot_win32.h"
#include "window/folder/modFolderFunc.h"
#include "window/win32/ShellCalls.h"

namespace qvx {

PIDLIST_ABSOLUTE BrowserRoot(HWND owner, SpecialFolderLookup lookup) {
  for (const int csidl : {CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES}) {
    PIDLIST_ABSOLUTE root = nullptr;
    if (lookup(owner, csidl, &root) == S_OK && root != nullptr) return root;
    win32::FreeShellMemory(root);
  }
  return nullptr;
}

std::int32_t PickFolder(std::int32_t flags, void* owner, const std::string& title, std::string& folder) {
  HWND ownerWindow = static_cast<HWND>(owner);
  win32::StartOle();
  PIDLIST_ABSOLUTE root = BrowserRoot(ownerWindow, &win32::LookUpSpecialFolder);
  if (root == nullptr) return kFolderNotChosen;

  std::wstring displayName(MAX_PATH, L'\0');
  const std::wstring prompt = Utf8ToUtf16(title);
  BROWSEINFOW info{};
  info.hwndOwner = ownerWindow;
  info.pidlRoot = root;
  info.pszDisplayName = displayName.data();
  info.lpszTitle = prompt.c_str();
  info.ulFlags = static_cast<UINT>(flags);
  info.lpfn = nullptr;
  info.lParam = 0;
  info.iImage = 0;
  PIDLIST_ABSOLUTE chosen = win32::BrowseForFolder(&info);
  win32::FreeShellMemory(root);
  if (chosen == nullptr) return kFolderNotChosen;

  std::wstring path(MAX_PATH, L'\0');
  const bool hasPath = win32::PathOfItem(chosen, path.data());
  win32::FreeShellMemory(chosen);
  // An item without a file-system path (a virtual folder) gives its bare display name.
  folder = StripNull(Utf16ToUtf8(hasPath ? path : displayName));
  return kFolderChosen;
}

}  // namespace qvx
