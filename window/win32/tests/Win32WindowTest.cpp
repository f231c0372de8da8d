// What the Win32 window makes of the window's table beyond places and texts,
// read back from the real controls: the frame's buttons, the title, the
// centred texts, cmdDir's font of its own at the window's dpi, where the
// window stands on the screen, and the layout again after a change of dpi.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "window/MainWindow.h"
#include "window/WindowLayout.h"
#include "window/win32/ResourceIds.h"
#include "window/win32/WideText.h"
#include "window/win32/Win32Window.h"

namespace qvx {
namespace {

using win32::WindowText;

HWND Root(MainWindow& window) { return static_cast<HWND>(window.NativeHandle()); }

LONG_PTR StyleOf(HWND w) { return GetWindowLongPtrW(w, GWL_STYLE); }

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

int Px(int twips, int dpi) { return MulDiv(twips, dpi, kTwipsPerInch); }

// The control's rectangle in the window's client area.
RECT PlaceOf(HWND root, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(root, id), &r);
  MapWindowPoints(nullptr, root, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void ExpectClientAt(HWND root, int left, int top, int dpi) {
  POINT origin{0, 0};
  ClientToScreen(root, &origin);
  EXPECT_EQ(origin.x, left);
  EXPECT_EQ(origin.y, top);
  RECT client{};
  GetClientRect(root, &client);
  EXPECT_EQ(client.right, Px(kClientArea.width, dpi));
  EXPECT_EQ(client.bottom, Px(kClientArea.height, dpi));
  for (const ControlLayout& entry : kWindowLayout) {
    const RECT r = PlaceOf(root, ControlId(entry.control));
    EXPECT_EQ(r.left, Px(entry.place.left, dpi)) << entry.name;
    EXPECT_EQ(r.top, Px(entry.place.top, dpi)) << entry.name;
    EXPECT_EQ(r.right - r.left, Px(entry.place.width, dpi)) << entry.name;
    EXPECT_EQ(r.bottom - r.top, Px(entry.place.height, dpi)) << entry.name;
  }
}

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

// A caption that cannot fit is drawn from the label's left edge without word
// wrap; the next one that fits is centred again. The font stays the window's.
TEST(Win32Window, ALabelNeverWrapsAndCentresOnlyACaptionThatFits) {
  MainWindow window;
  HWND label = GetDlgItem(Root(window), IDC_lblBroker);
  ASSERT_NE(label, nullptr);
  const LOGFONTW font = FontOf(label);
  window.SetCaption(Control::lblBroker, "A broker whose name is far wider than the label at the bottom");
  EXPECT_EQ(StyleOf(label) & SS_TYPEMASK, SS_LEFTNOWORDWRAP);
  EXPECT_EQ(std::wstring(FontOf(label).lfFaceName), std::wstring(font.lfFaceName));
  EXPECT_EQ(FontOf(label).lfHeight, font.lfHeight);
  window.SetCaption(Control::lblBroker, "Broker");
  EXPECT_EQ(StyleOf(label) & SS_TYPEMASK, SS_CENTER);
}

// The window's client area as it is on the screen, as a 24-bit BMP file at `path`.
bool SavePicture(HWND root, const std::wstring& path) {
  RECT client{};
  GetClientRect(root, &client);
  const int width = client.right;
  const int height = client.bottom;
  HDC screen = GetDC(root);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  const bool copied = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != FALSE;
  SelectObject(memory, old);
  BITMAPINFOHEADER info{sizeof info, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3U;
  std::vector<char> pixels(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height));
  const int rows = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                             reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(root, screen);
  if (!copied || rows != height) return false;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(out, &file, sizeof file, &written, nullptr) && written == sizeof file;
  ok = ok && WriteFile(out, &info, sizeof info, &written, nullptr) && written == sizeof info;
  ok = ok && WriteFile(out, pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr) &&
       written == pixels.size();
  CloseHandle(out);
  return ok;
}

// The window with a price of five integer digits in each label, pictured into
// the build tree (the tests' output) as it stands on the screen.
TEST(Win32Window, APriceOfFiveIntegerDigitsIsPicturedWholeInTheTestsOutput) {
  MainWindow window;
  HWND root = Root(window);
  ASSERT_NE(root, nullptr);
  window.SetCaption(Control::lblBid, "Bid: 64123.45");
  window.SetCaption(Control::lblAsk, "Ask: 64135.25");
  window.SetCaption(Control::lblBroker, "Demo Terminal");
  window.Show();
  UpdateWindow(root);
  RedrawWindow(root, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  EXPECT_EQ(WindowText(GetDlgItem(root, IDC_lblBid)), L"Bid: 64123.45");
  EXPECT_EQ(WindowText(GetDlgItem(root, IDC_lblAsk)), L"Ask: 64135.25");
  CreateDirectoryW(Utf8ToUtf16(QVX_SCREENSHOT_DIR).c_str(), nullptr);
  const std::wstring path = Utf8ToUtf16(QVX_SCREENSHOT_DIR "/quorvex-win32-price.bmp");
  ASSERT_TRUE(SavePicture(root, path));
  WIN32_FILE_ATTRIBUTE_DATA saved{};
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &saved));
  RECT client{};
  GetClientRect(root, &client);
  const auto rowBytes = static_cast<DWORD>((client.right * 3 + 3) & ~3);
  const DWORD pixelBytes = rowBytes * static_cast<DWORD>(client.bottom);
  EXPECT_EQ(saved.nFileSizeLow, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + pixelBytes);
}

TEST(Win32Window, ItsClientAreaStandsWhereTheFormPlacesItWithEveryControlInItsPlace) {
  MainWindow window;
  HWND root = Root(window);
  ASSERT_NE(root, nullptr);
  const int dpi = ScreenDpi();
  ExpectClientAt(root, Px(kClientArea.left, dpi), Px(kClientArea.top, dpi), dpi);
}

// Windows' WM_DPICHANGED: the new dpi, and where it wants the window. Every
// place and the window's size follow the new dpi, from the suggested corner.
TEST(Win32Window, AChangeOfDpiLaysTheWindowOutAgainAtTheNewDpiWhereWindowsSuggests) {
  MainWindow window;
  HWND root = Root(window);
  ASSERT_NE(root, nullptr);
  for (const int dpi : {144, 192, ScreenDpi()}) {
    const RECT suggested{40 + dpi, 30 + dpi, 40 + dpi + 500, 30 + dpi + 600};
    SendMessageW(root, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT frame{};
    GetWindowRect(root, &frame);
    EXPECT_EQ(frame.left, suggested.left) << dpi;
    EXPECT_EQ(frame.top, suggested.top) << dpi;
    POINT origin{0, 0};
    ClientToScreen(root, &origin);
    ExpectClientAt(root, origin.x, origin.y, dpi);
    EXPECT_NEAR(-FontOf(GetDlgItem(root, IDC_cmdDir)).lfHeight * 72.0 / dpi, 8.25, 0.25) << dpi;
  }
}

}  // namespace
}  // namespace qvx
