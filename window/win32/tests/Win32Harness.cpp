// The Win32 backend's test harness: the real controls of a real MainWindow,
// found by the ids of the window table's controls and driven with the messages
// that the user's mouse and keyboard produce (button down and up on a list
// row, WM_CHAR per keystroke, WM_KEYDOWN for a key, Tab through the dialog
// manager, and for a drop the WM_DROPFILES with its DROPFILES block that the
// Shell sends a window accepting files). A thread timer dismisses each message
// box with OK from inside its modal loop and keeps its title and text.
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <cstring>
#include <utility>

#include "window/MainWindow.h"
#include "window/WindowLayout.h"
#include "window/tests/ToolkitHarness.h"
#include "window/win32/WideText.h"
#include "window/win32/Win32Window.h"

namespace qvx::testing {
namespace {

using win32::WindowText;

UINT DpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  const FARPROC proc = GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
  if (proc != nullptr) {
    const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void (*)()>(proc));
    if (const UINT dpi = getDpi(window); dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

class Win32Harness;
thread_local Win32Harness* watching = nullptr;

class Win32Harness final : public ToolkitHarness {
 public:
  explicit Win32Harness(FormEvents& events) : root_(static_cast<HWND>(window_.NativeHandle())) {
    window_.Attach(&events);
    watching = this;
    boxTimer_ = SetTimer(nullptr, 0, 10, &Win32Harness::WatchForMessageBox);
  }
  ~Win32Harness() override {
    KillTimer(nullptr, boxTimer_);
    watching = nullptr;
    window_.Attach(nullptr);
  }

  Toolkit& toolkit() override { return window_; }
  void SetApplicationFolder(const std::string& folder) override { window_.SetApplicationFolder(folder); }
  void ShowWindow() override {
    window_.Show();
    Pump();
  }
  bool IsOpen() override { return IsWindow(root_) && IsWindowVisible(root_); }

  void UserSelectsRow(int row) override { ClickRow(row, 0); }
  void UserCtrlClicksRow(int row) override { ClickRow(row, MK_CONTROL); }
  bool UserClicksBelowRows() override {
    HWND list = Item(Control::lstSymbol);
    RECT area{};
    GetClientRect(list, &area);
    LONG below = 0;
    if (const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0); count > 0) {
      RECT last{};
      SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(count - 1), reinterpret_cast<LPARAM>(&last));
      below = last.bottom;
    }
    if (below >= area.bottom - 2) return false;  // no empty area to click
    const LPARAM at = MAKELPARAM(area.right / 2, area.bottom - 2);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
    Pump();
    return true;
  }
  void UserPressesKey(Control control, Key key) override {
    HWND w = Item(control);
    SetFocus(w);
    const WPARAM vk = key == Key::kDown ? VK_DOWN : VK_UP;
    SendMessageW(w, WM_KEYDOWN, vk, 1);
    SendMessageW(w, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001U));
    Pump();
  }
  // The Shell drops only on a window that accepts files; the window frees the block.
  bool CanRefuseDrops() const override { return false; }
  bool UserDrops(const std::vector<std::string>& paths) override {
    if ((GetWindowLongW(root_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) == 0) return false;
    std::wstring names;
    for (const std::string& path : paths) {
      names += Utf8ToUtf16(path);
      names.push_back(L'\0');
    }
    names.push_back(L'\0');
    const std::size_t bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GHND, bytes);
    if (block == nullptr) return false;
    auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
    drop->pFiles = sizeof(DROPFILES);
    drop->pt = {20, 20};
    drop->fNC = FALSE;
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    SendMessageW(root_, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
    Pump();
    return true;
  }
  void UserTypes(std::string_view text) override {
    HWND box = AtEnd();
    for (const wchar_t unit : Utf8ToUtf16(text)) SendMessageW(box, WM_CHAR, unit, 1);
    Pump();
  }
  void UserErases(int keystrokes) override {
    HWND box = AtEnd();
    for (int i = 0; i < keystrokes; ++i) SendMessageW(box, WM_CHAR, VK_BACK, 1);
    Pump();
  }
  void UserClearsText() override {
    HWND box = AtEnd();
    SendMessageW(box, EM_SETSEL, 0, -1);
    SendMessageW(box, WM_KEYDOWN, VK_DELETE, 1);
    SendMessageW(box, WM_KEYUP, VK_DELETE, 1);
    Pump();
  }
  // Windows routes no mouse input to a disabled window.
  void UserClicks(Control button) override {
    HWND b = Item(button);
    if (!IsWindowEnabled(b) || !IsWindowVisible(b)) return;
    SendMessageW(b, BM_CLICK, 0, 0);
    Pump();
  }
  void UserCloses() override {
    SendMessageW(root_, WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
  }

  std::string Shown(Control control) override { return Utf16ToUtf8(WindowText(Item(control))); }
  // Measured as the static control draws: a centred or left text breaks at
  // words, a left text without word wrap stays on one line.
  DrawnCaption Drawn(Control control) override {
    HWND label = Item(control);
    const std::wstring text = WindowText(label);
    const LONG_PTR type = GetWindowLongPtrW(label, GWL_STYLE) & SS_TYPEMASK;
    UINT flags = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
    if (type == SS_CENTER || type == SS_LEFT || type == SS_RIGHT) flags |= DT_WORDBREAK;
    RECT room{};
    GetClientRect(label, &room);
    HDC dc = GetDC(label);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    RECT used = room;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &used, flags);
    SIZE line{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &line);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    return {text.empty() ? 0 : static_cast<int>((used.bottom - used.top) / metrics.tmHeight), line.cx <= room.right};
  }
  std::vector<std::string> Rows() override {
    HWND list = Item(Control::lstSymbol);
    std::vector<std::string> rows;
    const auto count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      const auto length = static_cast<int>(SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
      std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
      text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
      rows.push_back(Utf16ToUtf8(text));
    }
    return rows;
  }
  int SelectedRow() override { return static_cast<int>(SendMessageW(Item(Control::lstSymbol), LB_GETCURSEL, 0, 0)); }
  bool Enabled(Control control) override { return IsWindowEnabled(Item(control)) != FALSE; }
  std::optional<Control> Focused() override { return ControlOf(GetFocus()); }
  // Presses Tab through the dialog manager, as the program's message loop hands it the key.
  std::vector<Control> TabOrder() override {
    std::vector<Control> order;
    SetFocus(Item(Control::cmdRead));
    for (int step = 0; step < 32; ++step) {
      const auto control = ControlOf(GetFocus());
      if (!control || (step > 0 && *control == Control::cmdRead)) break;
      order.push_back(*control);
      MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 0x000F0001, static_cast<DWORD>(GetMessageTime()), {}};
      IsDialogMessageW(root_, &tab);
    }
    return order;
  }
  PixelRect Geometry(Control control) override {
    RECT r{};
    GetWindowRect(Item(control), &r);
    MapWindowPoints(nullptr, root_, reinterpret_cast<POINT*>(&r), 2);
    return Logical(r);
  }
  PixelRect ClientArea() override {
    RECT r{};
    GetClientRect(root_, &r);
    return Logical(r);
  }
  std::vector<ShownMessage> TakeMessages() override { return std::exchange(messages_, {}); }

 private:
  HWND Item(Control control) const { return GetDlgItem(root_, ControlId(control)); }

  // Button down and up at the middle of the row, scrolled into view first; `keys` held.
  void ClickRow(int row, WPARAM keys) {
    HWND list = Item(Control::lstSymbol);
    if (row < 0 || row >= SendMessageW(list, LB_GETCOUNT, 0, 0)) return;
    SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(row), 0);
    RECT r{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
    SendMessageW(list, WM_LBUTTONUP, keys, at);
    Pump();
  }

  std::optional<Control> ControlOf(HWND w) const {
    if (w == nullptr || GetParent(w) != root_) return std::nullopt;
    const int id = GetDlgCtrlID(w);
    for (const ControlLayout& entry : kWindowLayout) {
      if (ControlId(entry.control) == id) return entry.control;
    }
    return std::nullopt;
  }

  // The box with the focus and the caret after its last character, as a user clicks into it.
  HWND AtEnd() {
    HWND box = Item(Control::txtSpred);
    SetFocus(box);
    const auto length = static_cast<WPARAM>(GetWindowTextLengthW(box));
    SendMessageW(box, EM_SETSEL, length, static_cast<LPARAM>(length));
    return box;
  }

  PixelRect Logical(const RECT& r) const {
    const int dpi = static_cast<int>(DpiOf(root_));
    const auto logical = [dpi](LONG v) { return MulDiv(v, 96, dpi); };
    return {logical(r.left), logical(r.top), logical(r.right - r.left), logical(r.bottom - r.top)};
  }

  // Whatever the input above left queued, handled as the program's loop would.
  void Pump() {
    MSG m{};
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (IsWindow(root_) && IsDialogMessageW(root_, &m)) continue;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }

  static BOOL CALLBACK FindMessageBox(HWND w, LPARAM found) {
    wchar_t kind[16] = {};
    GetClassNameW(w, kind, 16);
    if (IsWindowVisible(w) && lstrcmpW(kind, L"#32770") == 0) {
      *reinterpret_cast<HWND*>(found) = w;
      return FALSE;
    }
    return TRUE;
  }

  static void CALLBACK WatchForMessageBox(HWND, UINT, UINT_PTR, DWORD) {
    Win32Harness* self = watching;
    if (self == nullptr) return;
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &FindMessageBox, reinterpret_cast<LPARAM>(&box));
    if (box == nullptr || box == self->dismissed_) return;
    self->dismissed_ = box;
    self->messages_.push_back({Utf16ToUtf8(WindowText(box)), Utf16ToUtf8(WindowText(GetDlgItem(box, 0xFFFF)))});
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
  }

  MainWindow window_;
  HWND root_;
  UINT_PTR boxTimer_ = 0;
  HWND dismissed_ = nullptr;
  std::vector<ShownMessage> messages_;
};

}  // namespace

std::unique_ptr<ToolkitHarness> MakeToolkitHarness(FormEvents& events) {
  return std::make_unique<Win32Harness>(events);
}

}  // namespace qvx::testing
