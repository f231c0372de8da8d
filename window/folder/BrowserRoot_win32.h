// The Shell folder browser's root: the program-files folder that 32-bit
// programs see, where the 32-bit trading terminals install ("Program Files
// (x86)" on 64-bit Windows, the one program-files folder elsewhere). The
// program itself is 64-bit, and CSIDL_PROGRAM_FILES would give it the other one.
#pragma once

#include <windows.h>

#include <shlobj.h>

namespace qvx {

// How the root is looked up: SHGetSpecialFolderLocation, or a test's stand-in.
using SpecialFolderLookup = HRESULT(WINAPI*)(HWND owner, int csidl, PIDLIST_ABSOLUTE* list);

// The item list of CSIDL_PROGRAM_FILESX86, or of CSIDL_PROGRAM_FILES when that
// lookup fails; null when both fail. The caller frees it with CoTaskMemFree.
PIDLIST_ABSOLUTE BrowserRoot(HWND owner, SpecialFolderLookup lookup = SHGetSpecialFolderLocation);

}  // namespace qvx
