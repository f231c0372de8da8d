// The inside of frmMain's Win32 window, shared by the window itself and the
// application's message loop (which needs the window for dialog-style Tab
// handling and ends the program when the window is destroyed). Nothing
// outside window/win32 includes it.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <array>
#include <optional>
#include <string>

#include "window/MainWindow.h"
#include "window/WindowLayout.h"
#include "window/win32/ResourceIds.h"

namespace qvx {

// The control's id (ResourceIds.h), by which WM_COMMAND names it.
constexpr int ControlId(Control control) {
  switch (control) {
    case Control::lstSymbol:
      return IDC_lstSymbol;
    case Control::txtSpred:
      return IDC_txtSpred;
    case Control::cmdDir:
      return IDC_cmdDir;
    case Control::lblBid:
      return IDC_lblBid;
    case Control::lblAsk:
      return IDC_lblAsk;
    case Control::cmdRead:
      return IDC_cmdRead;
    case Control::cmdWrite:
      return IDC_cmdWrite;
    case Control::lblBroker:
      return IDC_lblBroker;
  }
  return 0;
}

// Posted to the window to draw the list again once the rows being added are in.
inline constexpr UINT kRedrawList = WM_APP + 1;

struct MainWindow::Impl {
  HWND window = nullptr;
  std::array<HWND, kWindowLayout.size()> controls{};   // by Control
  HFONT guiFont = nullptr;                             // the window's default font, for the dpi
  std::array<HFONT, kWindowLayout.size()> ownFonts{};  // by Control: a font of its own, or null
  UINT dpi = 96;

  std::array<std::string, kWindowLayout.size()> captions{};  // by Control: a label's whole caption, UTF-8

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
  int Px(int twips) const;  // twips in pixels at the window's dpi
  RECT FrameRect(const RECT* suggested) const;
  void LayOut(const RECT* suggested);
  void MendFrame(const RECT& frame);
  void ShowCaption(Control label);
  void ShowCaptions();
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(int id, int code);
  void OnDropFiles(HDROP drop);
  void Close();
  // Runs the form's handler for an event, when a form is attached.
  void RaiseEvent(void (FormEvents::*handler)());
  HWND Handle(Control control) const { return controls[static_cast<std::size_t>(control)]; }
  void DeleteFonts();
  void Forget();
};

}  // namespace qvx
