// The inside of frmMain's Win32 window, shared by the window itself and the
// application's message loop (which needs the window for dialog-style Tab
// handling and ends the program when the window is destroyed). Nothing
// outside window/win32 includes it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "window/MainWindow.h"

namespace qvx {

// Control identifiers; none is IDOK or IDCANCEL, so Enter and Esc, which the
// dialog manager turns into those, reach no handler.
enum : int {
  kIdRead = 101,
  kIdSymbols,
  kIdWrite,
  kIdBid,
  kIdSpread,
  kIdAsk,
  kIdBroker,
  kIdDir,
};

// Posted to the window to draw the list again once the rows being added are in.
inline constexpr UINT kRedrawList = WM_APP + 1;

struct MainWindow::Impl {
  HWND window = nullptr;
  HWND lstSymbol = nullptr;
  HWND txtSpred = nullptr;
  HWND cmdDir = nullptr;
  HWND lblBid = nullptr;
  HWND lblAsk = nullptr;
  HWND cmdRead = nullptr;
  HWND cmdWrite = nullptr;
  HWND lblBroker = nullptr;
  HFONT guiFont = nullptr;
  HFONT dirFont = nullptr;
  UINT dpi = 96;

  FormEvents* events = nullptr;
  std::optional<std::string> applicationFolder;
  // Raised while the backend itself sets txtSpred's text, whose EN_CHANGE it answers on its own.
  int quietText = 0;
  // The row lstSymbol_Click last ran for (or -1): the list box reports a click on
  // the row already selected as a change too.
  int knownRow = -1;
  // The list draws nothing while rows are being added (a draw per row makes a
  // long list crawl); set until the message loop comes round to kRedrawList.
  bool listRedrawPending = false;
  bool unloaded = false;
  // Set by Application::Run: destroying the window then ends the message loop.
  bool quitOnDestroy = false;
  // The control that had the focus when the window was last deactivated.
  HWND lastFocus = nullptr;

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  void Create();
  void MakeFonts();
  void LayOut(const RECT* suggested);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(int id, int code);
  void Close();
  void Send(void (FormEvents::*handler)());
  HWND Handle(Control control) const;
  void Forget();
};

}  // namespace qvx
