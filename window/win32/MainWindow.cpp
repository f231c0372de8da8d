// frmMain's window on raw Win32, rendered from the window's table
// (WindowLayout.h): one window class whose procedure forwards to the object,
// WM_COMMAND dispatched by control id (ResourceIds.h), controls placed in
// twips through the monitor's dpi. The standard controls do not keep the Toolkit
// contract by themselves: LB_SETCURSEL sends no LBN_SELCHANGE while a click on
// the row already selected does, and WM_SETTEXT on an edit sends EN_CHANGE even
// for the same text. So the list's Click follows the row it last ran for, and
// the box's Change is run here, once, only when its text really changes.
// The list stays a real list box, whose rows automation and accessibility
// tools read with LB_GETTEXT: a long list is filled in one pass with drawing
// held and storage reserved, never as an owner-data list. A label draws its
// caption on one line, cut to its width by the rule of CaptionFit.h (a static
// control would break it at words and show only "Bid:"). Files dropped from a
// file manager reach the form as UTF-8 paths.
#include "window/MainWindow.h"

#include <windows.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "window/CaptionFit.h"
#include "window/WindowLayout.h"
#include "window/win32/ResourceIds.h"
#include "window/win32/ShellCalls.h"
#include "window/win32/WideText.h"
#include "window/win32/Win32Window.h"

namespace qvx {
namespace {

constexpr wchar_t kClassName[] = L"QuorvexMainWindow";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;  // fixed border, no minimise or maximise box
constexpr DWORD kExStyle = WS_EX_ACCEPTFILES;  // files dropped from a file manager arrive as WM_DROPFILES

// A user32 function that older Windows lack, or null.
template <class F>
F User32(const char* name) {
  const FARPROC proc = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}

UINT SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The dpi of the monitor the window is on (per-monitor aware), else the screen's.
UINT DpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = User32<GetDpiForWindowFn>("GetDpiForWindow");
  if (getDpiForWindow != nullptr && window != nullptr) {
    if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
  }
  return SystemDpi();
}

void AdjustFrame(RECT& rect, UINT dpi) {
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = User32<AdjustForDpiFn>("AdjustWindowRectExForDpi");
  if (adjustForDpi != nullptr && adjustForDpi(&rect, kStyle, FALSE, kExStyle, dpi)) return;
  AdjustWindowRectEx(&rect, kStyle, FALSE, kExStyle);
}

void RegisterWindowClass(WNDPROC procedure) {
  static const bool registered = [procedure] {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_Quorvex));
    if (wc.hIcon == nullptr) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_Quorvex), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  (void)registered;
}

// A control of the table as the standard control that shows it.
struct ControlClass {
  const wchar_t* name;
  DWORD style;
  DWORD exStyle;
};

ControlClass ClassOf(const ControlLayout& entry) {
  switch (entry.kind) {
    case ControlKind::kListBox:
      return {L"LISTBOX", WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE};
    case ControlKind::kTextBox:
      return {L"EDIT", static_cast<DWORD>(WS_TABSTOP | ES_AUTOHSCROLL | (entry.centred ? ES_CENTER : ES_LEFT)),
              WS_EX_CLIENTEDGE};
    case ControlKind::kPushButton:
      return {L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0};
    case ControlKind::kLabel:
      return {L"STATIC", static_cast<DWORD>(SS_NOPREFIX | (entry.centred ? SS_CENTER : SS_LEFT)), 0};
  }
  return {L"STATIC", 0, 0};
}

}  // namespace

LRESULT CALLBACK MainWindow::Impl::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Impl* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<Impl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->HandleMessage(message, wParam, lParam);
}

// The window and its controls in the state at creation. The window is made
// where LayOut puts it for the screen's dpi and each control in its place for
// the window's, so that the start moves and sizes nothing: each move of a
// control is a round of messages, and the list box reckons its page again.
// A window that comes up on a monitor of another dpi is laid out again.
void MainWindow::Impl::Create() {
  RegisterWindowClass(&Procedure);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  dpi = SystemDpi();
  const RECT frame = FrameRect(nullptr);
  window = CreateWindowExW(kExStyle, kClassName, Utf8ToUtf16(kWindowTitle).c_str(), kStyle, frame.left, frame.top,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
  if (window == nullptr) return;
  const UINT framedAt = dpi;
  dpi = DpiOf(window);

  // Created in tab order, which is also their z-order, the order the dialog manager's Tab follows.
  for (const ControlLayout* entry : InTabOrder()) {
    const ControlClass kind = ClassOf(*entry);
    const DWORD state = entry->enabled ? 0 : WS_DISABLED;
    const TwipRect& p = entry->place;
    controls[static_cast<std::size_t>(entry->control)] = CreateWindowExW(
        kind.exStyle, kind.name, Utf8ToUtf16(entry->caption).c_str(), WS_CHILD | WS_VISIBLE | kind.style | state,
        Px(p.left), Px(p.top), Px(p.width), Px(p.height), window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(entry->control))), instance, nullptr);
  }
  SendMessageW(Handle(Control::txtSpred), EM_SETLIMITTEXT, 0, 0);  // 0: as long as the control can hold
  for (const ControlLayout& entry : kWindowLayout) {
    if (entry.kind == ControlKind::kLabel) captions[static_cast<std::size_t>(entry.control)] = entry.caption;
  }

  MakeFonts();
  if (dpi == framedAt) {
    MendFrame(frame);
  } else {
    LayOut(nullptr);
  }
  ShowCaptions();
}

// The label's caption cut to fit its width in its font. Centred (or left)
// while it fits; one that still does not fit is drawn from the left edge
// without word wrap, so that its start shows on the one line.
void MainWindow::Impl::ShowCaption(Control label) {
  HWND control = Handle(label);
  if (control == nullptr) return;
  RECT room{};
  GetClientRect(control, &room);
  HDC dc = GetDC(control);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  const FittedCaption fitted =
      FitCaption(captions[static_cast<std::size_t>(label)], room.right, [dc](std::string_view text) {
        const std::wstring wide = Utf8ToUtf16(text);
        SIZE size{};
        GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        return static_cast<int>(size.cx);
      });
  SelectObject(dc, old);
  ReleaseDC(control, dc);

  const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
  const LONG_PTR type = !fitted.fits ? SS_LEFTNOWORDWRAP : LayoutOf(label).centred ? SS_CENTER : SS_LEFT;
  if ((style & SS_TYPEMASK) != type) SetWindowLongPtrW(control, GWL_STYLE, (style & ~SS_TYPEMASK) | type);
  SetWindowTextW(control, Utf8ToUtf16(fitted.text).c_str());  // draws it again
}

// Every label's caption for the fonts and places of the window's dpi.
void MainWindow::Impl::ShowCaptions() {
  for (const ControlLayout& entry : kWindowLayout) {
    if (entry.kind == ControlKind::kLabel) ShowCaption(entry.control);
  }
}

// Each control with a font of its own in that font, every other control in the
// default GUI font; all sized for the window's dpi.
void MainWindow::Impl::MakeFonts() {
  LOGFONTW gui{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui);
  gui.lfHeight = MulDiv(gui.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
  HFONT newGui = CreateFontIndirectW(&gui);
  std::array<HFONT, kWindowLayout.size()> newOwn{};

  for (const ControlLayout& entry : kWindowLayout) {
    HFONT font = newGui;
    if (entry.font) {
      LOGFONTW own{};
      const auto hundredths = static_cast<int>(std::lround(entry.font->points * 100));
      own.lfHeight = -MulDiv(hundredths, static_cast<int>(dpi), 72 * 100);
      own.lfWeight = entry.font->bold ? FW_BOLD : FW_NORMAL;
      own.lfCharSet = static_cast<BYTE>(entry.font->charset);
      lstrcpynW(own.lfFaceName, Utf8ToUtf16(entry.font->face).c_str(), LF_FACESIZE);
      font = newOwn[static_cast<std::size_t>(entry.control)] = CreateFontIndirectW(&own);
    }
    SendMessageW(Handle(entry.control), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  DeleteFonts();
  guiFont = newGui;
  ownFonts = newOwn;
}

void MainWindow::Impl::DeleteFonts() {
  if (guiFont != nullptr) DeleteObject(guiFont);
  for (HFONT font : ownFonts) {
    if (font != nullptr) DeleteObject(font);
  }
  guiFont = nullptr;
  ownFonts = {};
}

int MainWindow::Impl::Px(int twips) const { return MulDiv(twips, static_cast<int>(dpi), kTwipsPerInch); }

// The window's frame on the screen for a client area of the form's place and
// size, given in twips, at the dpi; `suggested` is where Windows wants the
// window after a dpi change.
RECT MainWindow::Impl::FrameRect(const RECT* suggested) const {
  RECT frame{Px(kClientArea.left), Px(kClientArea.top), Px(kClientArea.left) + Px(kClientArea.width),
             Px(kClientArea.top) + Px(kClientArea.height)};
  AdjustFrame(frame, dpi);
  if (suggested != nullptr) OffsetRect(&frame, suggested->left - frame.left, suggested->top - frame.top);
  return frame;
}

// Places the controls and sizes the window so that its client area has the
// form's size, all given in twips; `suggested` as for FrameRect.
void MainWindow::Impl::LayOut(const RECT* suggested) {
  for (const ControlLayout& entry : kWindowLayout) {
    const TwipRect& p = entry.place;
    SetWindowPos(Handle(entry.control), nullptr, Px(p.left), Px(p.top), Px(p.width), Px(p.height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  const RECT frame = FrameRect(suggested);
  SetWindowPos(window, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  MendFrame(frame);
}

// Where the window given `frame` turns out with a client area other than
// computed (a theme, a window manager), it is sized again by the difference.
void MainWindow::Impl::MendFrame(const RECT& frame) {
  const int clientWidth = Px(kClientArea.width);
  const int clientHeight = Px(kClientArea.height);
  RECT client{};
  GetClientRect(window, &client);
  if (client.right == clientWidth && client.bottom == clientHeight) return;
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + clientWidth - client.right,
               frame.bottom - frame.top + clientHeight - client.bottom, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

LRESULT MainWindow::Impl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (lParam != 0) OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        if (HWND focus = GetFocus(); focus != nullptr && IsChild(window, focus)) lastFocus = focus;
      } else {
        const bool usable = lastFocus != nullptr && IsWindow(lastFocus) && IsWindowEnabled(lastFocus);
        SetFocus(usable ? lastFocus : Handle(InTabOrder().front()->control));
      }
      return 0;
    case WM_DPICHANGED:
      dpi = HIWORD(wParam);
      MakeFonts();
      LayOut(reinterpret_cast<const RECT*>(lParam));
      ShowCaptions();
      return 0;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    case kRedrawList:
      if (listRedrawPending) {
        listRedrawPending = false;
        SendMessageW(Handle(Control::lstSymbol), WM_SETREDRAW, TRUE, 0);
        InvalidateRect(Handle(Control::lstSymbol), nullptr, TRUE);
      }
      return 0;
    case WM_NCDESTROY: {
      HWND self = window;
      const LRESULT result = DefWindowProcW(self, message, wParam, lParam);
      SetWindowLongPtrW(self, GWLP_USERDATA, 0);
      Forget();
      if (quitOnDestroy) PostQuitMessage(0);
      return result;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void MainWindow::Impl::OnCommand(int id, int code) {
  switch (id) {
    case IDC_cmdRead:
      if (code == BN_CLICKED) RaiseEvent(&FormEvents::cmdRead_Click);
      break;
    case IDC_cmdWrite:
      if (code == BN_CLICKED) RaiseEvent(&FormEvents::cmdWrite_Click);
      break;
    case IDC_cmdDir:
      if (code == BN_CLICKED) RaiseEvent(&FormEvents::cmdDir_Click);
      break;
    case IDC_lstSymbol:
      if (code == LBN_SELCHANGE) {
        const int row = static_cast<int>(SendMessageW(Handle(Control::lstSymbol), LB_GETCURSEL, 0, 0));
        if (row == knownRow) break;  // the row already selected, clicked again
        knownRow = row;
        if (row >= 0) RaiseEvent(&FormEvents::lstSymbol_Click);
      }
      break;
    case IDC_txtSpred:
      if (code == EN_CHANGE && quietText == 0) RaiseEvent(&FormEvents::txtSpred_Change);
      break;
    default:
      break;
  }
}

// Files or folders dropped from a file manager: their paths to the form, in
// the order dropped; the drop's memory is released whatever the form does.
void MainWindow::Impl::OnDropFiles(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = win32::QueryDroppedFile(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = win32::QueryDroppedFile(drop, i, nullptr, 0);
    std::wstring path(static_cast<std::size_t>(length) + 1, L'\0');
    const UINT got = win32::QueryDroppedFile(drop, i, path.data(), length + 1);
    path.resize(got);
    paths.push_back(Utf16ToUtf8(path));
  }
  if (events != nullptr && count > 0) events->Form_DropFiles(paths);
  win32::ReleaseDrop(drop);
}

// The close box or the system menu: Unload, once, then the window goes. Closing is never refused.
void MainWindow::Impl::Close() {
  if (!unloaded) {
    unloaded = true;
    RaiseEvent(&FormEvents::Form_Unload);
  }
  if (window != nullptr) DestroyWindow(window);
}

void MainWindow::Impl::RaiseEvent(void (FormEvents::*handler)()) {
  if (events != nullptr) (events->*handler)();
}

void MainWindow::Impl::Forget() {
  window = lastFocus = nullptr;
  controls = {};
}

MainWindow::MainWindow() : impl_(std::make_unique<Impl>()) { impl_->Create(); }

MainWindow::~MainWindow() {
  impl_->events = nullptr;
  impl_->quitOnDestroy = false;
  if (impl_->window != nullptr) DestroyWindow(impl_->window);
  impl_->DeleteFonts();
}

void MainWindow::SetCaption(Control label, std::string_view text) {
  if (LayoutOf(label).kind != ControlKind::kLabel) return;
  impl_->captions[static_cast<std::size_t>(label)] = text;
  impl_->ShowCaption(label);
}

void MainWindow::ListClear() {
  SendMessageW(impl_->Handle(Control::lstSymbol), LB_RESETCONTENT, 0, 0);  // sends no LBN_SELCHANGE
  impl_->knownRow = -1;
}

void MainWindow::ListAddItem(std::string_view text) {
  if (!impl_->listRedrawPending && PostMessageW(impl_->window, kRedrawList, 0, 0)) {
    impl_->listRedrawPending = true;
    SendMessageW(impl_->Handle(Control::lstSymbol), WM_SETREDRAW, FALSE, 0);
  }
  SendMessageW(impl_->Handle(Control::lstSymbol), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToUtf16(text).c_str()));
}

// The row's UTF-8 text as the list's UTF-16 in `wide` (reused from row to
// row), NUL-ended. A row of plain ASCII, as symbol rows are, is widened byte
// by byte, which is what the UTF-8 decoder would give; any other row goes
// through it.
namespace {
void RowToWide(std::string_view utf8, std::wstring& wide) {
  wide.resize(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte >= 0x80) {
      wide = Utf8ToUtf16(utf8);
      break;
    }
    wide[i] = static_cast<wchar_t>(byte);
  }
}
}  // namespace

// The rows in one pass, each converted and appended at once with drawing held
// and drawn once; the control's storage is reserved first for every row, its
// texts reckoned at the first row's length. LB_INSERTSTRING at -1 appends
// without LB_ADDSTRING's look for a sorted place (measured under Wine at
// 32,767 rows: the fastest of the two, and both ahead of a fill without
// reserved storage). A row the control cannot take ends the fill with the
// list empty, as a failed read leaves it.
void MainWindow::ListAddItems(std::int32_t count, const RowText& rowText) {
  if (count <= 0) return;
  HWND list = impl_->Handle(Control::lstSymbol);
  std::wstring wide;
  RowToWide(rowText(0), wide);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_INITSTORAGE, static_cast<WPARAM>(count),
               static_cast<LPARAM>(static_cast<std::size_t>(count) * (wide.size() + 1) * sizeof(wchar_t)));
  for (std::int32_t k = 0;;) {
    const LRESULT at = SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
    if (at == LB_ERR || at == LB_ERRSPACE) {
      ListClear();
      break;
    }
    if (++k == count) break;
    RowToWide(rowText(k), wide);
  }
  if (!impl_->listRedrawPending) {  // else rows added one by one are still held, and kRedrawList draws them all
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
  }
}

void MainWindow::SetEnabled(Control button, bool enabled) {
  if (LayoutOf(button).kind != ControlKind::kPushButton) return;
  EnableWindow(impl_->Handle(button), enabled ? TRUE : FALSE);
}

void MainWindow::ListSetSelection(std::int32_t index) {
  HWND list = impl_->Handle(Control::lstSymbol);
  const auto rows = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  if (index < 0 || index >= rows) return;
  if (SendMessageW(list, LB_GETCURSEL, 0, 0) == index) return;
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  impl_->knownRow = index;
  impl_->RaiseEvent(&FormEvents::lstSymbol_Click);
}

std::int32_t MainWindow::ListGetSelection() const {
  const LRESULT row = SendMessageW(impl_->Handle(Control::lstSymbol), LB_GETCURSEL, 0, 0);
  return row < 0 || row > std::numeric_limits<std::int32_t>::max() ? -1 : static_cast<std::int32_t>(row);
}

std::string MainWindow::GetText() const { return Utf16ToUtf8(win32::WindowText(impl_->Handle(Control::txtSpred))); }

void MainWindow::SetText(std::string_view text) {
  const std::wstring wanted = Utf8ToUtf16(text);
  if (win32::WindowText(impl_->Handle(Control::txtSpred)) == wanted) return;
  ++impl_->quietText;
  SetWindowTextW(impl_->Handle(Control::txtSpred), wanted.c_str());
  --impl_->quietText;
  impl_->RaiseEvent(&FormEvents::txtSpred_Change);
}

void MainWindow::MsgBox(std::string_view text) {
  MessageBoxW(impl_->window, Utf8ToUtf16(text).c_str(), Utf8ToUtf16(kApplicationTitle).c_str(), MB_OK);
}

std::string MainWindow::ApplicationFolder() const {
  if (impl_->applicationFolder) return *impl_->applicationFolder;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t cut = path.find_last_of(L"\\/");
  return Utf16ToUtf8(cut == std::wstring::npos ? std::wstring() : path.substr(0, cut));
}

void MainWindow::Attach(FormEvents* events) { impl_->events = events; }

void MainWindow::SetApplicationFolder(std::optional<std::string> folder) {
  impl_->applicationFolder = std::move(folder);
}

void MainWindow::Show() {
  ShowWindow(impl_->window, SW_SHOWNORMAL);
  UpdateWindow(impl_->window);
  SetForegroundWindow(impl_->window);
  SetFocus(impl_->Handle(InTabOrder().front()->control));
}

void* MainWindow::NativeHandle() const { return impl_->window; }

}  // namespace qvx
