// What a test needs from a real toolkit backend: the window as the form's
// Toolkit, plus the user's hands (clicks, keystrokes, the close box) and eyes
// (what each control shows). Each backend implements MakeToolkitHarness with
// its own widgets; the contract and form suites use nothing else, so the same
// tests run on every backend. The harness dismisses every message box with OK
// and keeps what it showed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window/Toolkit.h"

namespace qvx::testing {

struct ShownMessage {
  std::string title;
  std::string text;
};

// Keys the user presses on a control.
enum class Key { kDown, kUp };

// Logical pixels (96 per inch), from the top-left corner of the window's client area.
struct PixelRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// How a label draws the text it shows, in its own font and rectangle.
struct DrawnCaption {
  int lines = 0;             // the lines it takes
  bool withinWidth = false;  // its one line is no wider than the label
};

class ToolkitHarness {
 public:
  virtual ~ToolkitHarness() = default;

  // The window under test, created hidden, as the form sees it.
  virtual Toolkit& toolkit() = 0;
  // Where ApplicationFolder points from now on (tests never use the program's folder).
  virtual void SetApplicationFolder(const std::string& folder) = 0;
  // Shows the window, as the program does once Form_Load has run.
  virtual void ShowWindow() = 0;
  // Whether the window is on screen (shown and not closed).
  virtual bool IsOpen() = 0;

  // The user's hands. Each returns once the toolkit has handled the input.
  virtual void UserSelectsRow(int row) = 0;           // a mouse click on the row
  virtual void UserTypes(std::string_view text) = 0;  // one keystroke per character, at the end of txtSpred
  virtual void UserErases(int keystrokes) = 0;        // Backspace, at the end of txtSpred
  virtual void UserClearsText() = 0;                  // selects all of txtSpred and deletes it: one edit
  virtual void UserClicks(Control button) = 0;        // a mouse click; a disabled button takes none
  virtual void UserCloses() = 0;                      // the window's close box
  virtual void UserCtrlClicksRow(int row) = 0;        // a mouse click on the row with Ctrl held
  // A mouse click in lstSymbol's empty area below its rows; false when the rows leave none.
  virtual bool UserClicksBelowRows() = 0;
  virtual void UserPressesKey(Control control, Key key) = 0;  // the control gets the focus, then the key
  // Files or folders (UTF-8 paths) dragged from a file manager, which offers
  // to copy, move or link them and proposes a move, and dropped on the window;
  // true when the window took them as a copy or a link, false when it refused
  // them (or took them as a move, which would let the source delete them).
  virtual bool UserDrops(const std::vector<std::string>& paths) = 0;
  // Whether the window can refuse a drop it will not use (a Win32 window that
  // takes files takes every drop).
  virtual bool CanRefuseDrops() const = 0;

  // The user's eyes.
  virtual std::string Shown(Control control) = 0;  // a label's or button's caption, txtSpred's text
  virtual std::vector<std::string> Rows() = 0;     // lstSymbol's rows, in order
  virtual int SelectedRow() = 0;                   // lstSymbol's selected row, -1 when none
  virtual bool Enabled(Control control) = 0;
  virtual std::optional<Control> Focused() = 0;  // the control with the keyboard focus
  // The controls the Tab key visits, in order, starting at cmdRead.
  virtual std::vector<Control> TabOrder() = 0;
  virtual PixelRect Geometry(Control control) = 0;
  virtual PixelRect ClientArea() = 0;  // left and top 0
  // The message boxes shown since the last call, oldest first.
  virtual std::vector<ShownMessage> TakeMessages() = 0;
  // How a label draws what it shows.
  virtual DrawnCaption Drawn(Control label) = 0;
};

// The backend's harness, with `events` attached to its window.
std::unique_ptr<ToolkitHarness> MakeToolkitHarness(FormEvents& events);

}  // namespace qvx::testing
