// What the Win32 window makes of the window's table beyond places and texts,
// read back from the real controls: the frame's buttons, the title, the
// centred texts, and cmdDir's font of its own at the window's dpi.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "window/MainWindow.h"
#include "window/win32/ResourceIds.h"
#include "window/win32/WideText.h"

namespace qvx {
namespace {

using win32::WindowText;

HWND Root(MainWindow& window) { return static_cast<HWND>(window.NativeHandle()); }

LONG_PTR StyleOf(HWND w) { return GetWindowLongPtrW(w, GWL_STYLE); }

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  const auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  if (handle != nullptr) GetObjectW(handle, sizeof font, &font);
  return font;
}

TEST(Win32Window, IsAFixedBorderWindowWithACloseBoxAndNoMinimiseOrMaximise) {
  MainWindow window;
  HWND root = Root(window);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(WindowText(root), L"QVX - Quorvex");
  const LONG_PTR style = StyleOf(root);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
}

TEST(Win32Window, LabelsAndTheSpreadBoxAreCentredAndTheFolderButtonHasItsOwnBoldCyrillicFont) {
  MainWindow window;
  HWND root = Root(window);
  for (const int id : {IDC_lblBid, IDC_lblAsk, IDC_lblBroker}) {
    EXPECT_EQ(StyleOf(GetDlgItem(root, id)) & SS_TYPEMASK, SS_CENTER) << id;
  }
  EXPECT_TRUE(StyleOf(GetDlgItem(root, IDC_txtSpred)) & ES_CENTER);
  EXPECT_FALSE(StyleOf(GetDlgItem(root, IDC_lstSymbol)) & LBS_SORT);

  const LOGFONTW dir = FontOf(GetDlgItem(root, IDC_cmdDir));
  EXPECT_EQ(std::wstring(dir.lfFaceName), L"MS Sans Serif");
  EXPECT_EQ(dir.lfWeight, FW_BOLD);
  EXPECT_EQ(dir.lfCharSet, 204);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  EXPECT_NEAR(-dir.lfHeight * 72.0 / dpi, 8.25, 0.25);  // 11 pixels high at 96 dpi

  const LOGFONTW read = FontOf(GetDlgItem(root, IDC_cmdRead));
  EXPECT_NE(std::wstring(read.lfFaceName), L"MS Sans Serif");
  EXPECT_NE(read.lfWeight, FW_BOLD);
}

}  // namespace
}  // namespace qvx
