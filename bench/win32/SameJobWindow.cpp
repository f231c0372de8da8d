// The same-job peer of Quorvex.exe's start-up: a plain Win32 program that does
// what the program's start does and nothing else. It reads the qvx.ini beside
// it, reads the Symbols.sel it names whole, makes the window with the same
// eight controls at the same places, puts every record's name into its list
// box the fastest documented way (storage reserved with LB_INITSTORAGE,
// drawing held with WM_SETREDRAW, rows appended with LB_INSERTSTRING at -1),
// selects the row and shows its bid, ask and spread. It checks nothing and
// keeps no table beyond the file's bytes. Built with Quorvex.exe's manifest.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "window/WindowLayout.h"

namespace {

// Everything happens in one pass through main: the first line of qvx.ini gives a path, that file
// is held in one string, and rows and prices are read straight from it at fixed offsets. Four
// bytes come first, then records of 128 bytes with the name at offset 0, digits at 12, bid at 112
// and ask at 120. The controls must exist before the list is filled, and the list is filled before
// the window is shown, so the first paint already has the rows. Then the message loop runs until
// WM_DESTROY ends it.
constexpr wchar_t kClassName[] = L"QvxSameJobWindow";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

// UTF-8 never needs more UTF-16 units than it has bytes, so a buffer of the input's size is enough
// and is then cut to the count written: a two-byte letter gives one unit. Empty or failed input
// gives an empty string.
std::wstring Wide(std::string_view utf8, UINT codePage = CP_UTF8) {
  std::wstring out(utf8.size(), L'\0');
  const int n = MultiByteToWideChar(codePage, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                    static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return out;
}

std::string ReadWhole(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  LARGE_INTEGER size{};
  std::string bytes;
  DWORD got = 0;
  // The limit keeps the size within the DWORD that one ReadFile call takes.
  if (GetFileSizeEx(file, &size) && size.QuadPart < (1LL << 31)) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) got = 0;
    bytes.resize(got);
  }
  CloseHandle(file);
  return bytes;
}

// Copies the bytes because a price is not 8-byte aligned in the file: the first bid is at 4 + 112
// = 116. The caller must make sure that eight bytes follow `at`.
double PriceAt(const std::string& bytes, std::size_t at) {
  double x = 0;
  memcpy(&x, bytes.data() + at, sizeof x);
  return x;
}

// WM_CLOSE goes to the default procedure, which destroys the window; the WM_DESTROY that follows
// posts the quit message the loop in main waits for.
LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder = self;
  // Keeps the last backslash, so a file name can be appended directly.
  folder.resize(folder.find_last_of(L'\\') + 1);
  const std::string ini = ReadWhole(folder + L"qvx.ini");
  const std::string path = ini.substr(0, ini.find_first_of("\r\n"));
  const std::string file = ReadWhole(Wide(path));
  // 132 is the four leading bytes plus one record; a smaller size would give no whole record, and
  // under 4 the subtraction would wrap. A file of 388 bytes has 384 / 128 = 3 records, and a
  // partial one at the end is not counted.
  const std::size_t records = file.size() < 132 ? 0 : (file.size() - 4) / 128;

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Procedure;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kClassName;
  if (RegisterClassExW(&wc) == 0) return 1;
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  const auto px = [dpi](int twips) { return MulDiv(twips, dpi, qvx::kTwipsPerInch); };
  // The layout gives the client area. AdjustWindowRectEx moves the left and top edges below zero
  // to make room for the frame, so the outer size is the difference of the edges.
  RECT frame{0, 0, px(qvx::kClientArea.width), px(qvx::kClientArea.height)};
  AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
  HWND window = CreateWindowExW(0, kClassName, Wide(qvx::kWindowTitle).c_str(), kStyle, px(qvx::kClientArea.left),
                                px(qvx::kClientArea.top), frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  // Runs parallel to kWindowLayout: the same index names a control's layout and its handle, which
  // the lookup below relies on.
  HWND controls[qvx::kWindowLayout.size()] = {};
  const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  for (std::size_t k = 0; k < qvx::kWindowLayout.size(); ++k) {
    const qvx::ControlLayout& c = qvx::kWindowLayout[k];
    const wchar_t* kind = c.kind == qvx::ControlKind::kListBox      ? L"LISTBOX"
                          : c.kind == qvx::ControlKind::kTextBox    ? L"EDIT"
                          : c.kind == qvx::ControlKind::kPushButton ? L"BUTTON"
                                                                    : L"STATIC";
    const DWORD style = c.kind == qvx::ControlKind::kListBox   ? WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT
                        : c.kind == qvx::ControlKind::kTextBox ? ES_AUTOHSCROLL | ES_CENTER
                                                               : 0;
    const DWORD edge =
        c.kind == qvx::ControlKind::kListBox || c.kind == qvx::ControlKind::kTextBox ? WS_EX_CLIENTEDGE : 0;
    controls[k] = CreateWindowExW(edge, kind, Wide(c.caption).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | style,
                                  px(c.place.left), px(c.place.top), px(c.place.width), px(c.place.height), window,
                                  nullptr, instance, nullptr);
    SendMessageW(controls[k], WM_SETFONT, font, FALSE);
  }
  const auto control = [&](qvx::Control which) {
    for (std::size_t k = 0; k < qvx::kWindowLayout.size(); ++k) {
      if (qvx::kWindowLayout[k].control == which) return controls[k];
    }
    return HWND{};
  };

  HWND list = control(qvx::Control::lstSymbol);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  // Twelve characters a row: up to 11 of the name and the terminator.
  SendMessageW(list, LB_INITSTORAGE, records, static_cast<LPARAM>(records * 12 * sizeof(wchar_t)));
  for (std::size_t k = 0; k < records; ++k) {
    const char* name = file.data() + 4 + 128 * k;
    // The zeroed twelfth element stays the terminator, since at most 11 are converted. strnlen
    // stops at 11 for a name that fills its field without a NUL. An empty name still adds a row,
    // so row k stays record k.
    wchar_t wide[12] = {};
    MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(strnlen(name, 11)), wide, 11);
    SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide));
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  if (records > 0) {
    const std::size_t at = 4;  // row 0, as the settings file names it
    const double bid = PriceAt(file, at + 112), ask = PriceAt(file, at + 120);
    const int digits = static_cast<unsigned char>(file[at + 12]);
    const double f = digits == 2 || digits == 3 ? 100.0 : 10000.0;
    wchar_t text[64];
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    swprintf(text, 64, L"Bid: %.17g", bid);
    SetWindowTextW(control(qvx::Control::lblBid), text);
    swprintf(text, 64, L"Ask: %.17g", ask);
    SetWindowTextW(control(qvx::Control::lblAsk), text);
    // Rounds each price to a tenth of a pip before subtracting, then rounds the difference to drop
    // floating-point residue. With bid 1.1, ask 1.1002 and 5 digits, f is 10000, the terms are
    // 110020 and 110000, and 20 / 10 shows as 2.
    swprintf(text, 64, L"%g", std::round(std::round(f * ask * 10) / 10 * 10 - std::round(f * bid * 10) / 10 * 10) / 10);
    SetWindowTextW(control(qvx::Control::txtSpred), text);
    EnableWindow(control(qvx::Control::cmdWrite), TRUE);
  }
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  MSG message{};
  // GetMessageW returns -1 on an error, so the test is for more than zero.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
