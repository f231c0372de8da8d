// PickFolder on Windows: the Shell's folder browser, rooted at the
// program-files folder of 32-bit programs (BrowserRoot), in the Shell's wide-text form so that a folder name
// outside the ANSI code page comes back whole. Every item list the Shell hands
// out is freed here; the browser keeps nothing between calls.
#include <windows.h>

#include <shlobj.h>

#include "symfile/Utf16.h"
#include "window/folder/BrowserRoot_win32.h"
#include "window/folder/modFolderFunc.h"

namespace qvx {

PIDLIST_ABSOLUTE BrowserRoot(HWND owner, SpecialFolderLookup lookup) {
  for (const int csidl : {CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES}) {
    PIDLIST_ABSOLUTE root = nullptr;
    if (lookup(owner, csidl, &root) == S_OK && root != nullptr) return root;
    if (root != nullptr) CoTaskMemFree(root);
  }
  return nullptr;
}

std::int32_t PickFolder(std::int32_t flags, void* owner, const std::string& title, std::string& folder) {
  HWND ownerWindow = static_cast<HWND>(owner);
  PIDLIST_ABSOLUTE root = BrowserRoot(ownerWindow);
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
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  CoTaskMemFree(root);
  if (chosen == nullptr) return kFolderNotChosen;

  std::wstring path(MAX_PATH, L'\0');
  const bool hasPath = SHGetPathFromIDListW(chosen, path.data()) != FALSE;
  CoTaskMemFree(chosen);
  // An item without a file-system path (a virtual folder) gives its bare display name.
  folder = StripNull(Utf16ToUtf8(hasPath ? path : displayName));
  return kFolderChosen;
}

}  // namespace qvx
