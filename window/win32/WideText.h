// Texts of Win32 controls for the backend and its tests, in UTF-16; the
// conversions to and from the form's UTF-8 are symfile/Utf16.h.
#pragma once

#include <windows.h>

#include <string>

#include "symfile/Utf16.h"

namespace qvx::win32 {

// The whole text of a window or control.
inline std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace qvx::win32
