// The thin layer between the form and a window toolkit: the few operations the
// form performs on its controls, and the events it handles. The form reaches
// its controls only through this; each backend (Qt on Linux, Win32 on Windows)
// maps it onto real widgets and must keep the contract written here, which
// neither toolkit keeps by itself. All texts are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// The form's controls, by their names.
enum class Control { lstSymbol, txtSpred, cmdDir, lblBid, lblAsk, cmdRead, cmdWrite, lblBroker };

// The events the form handles. A backend calls them on the window's one thread,
// one at a time, except the two nested cases noted at ListSetSelection and
// SetText.
class FormEvents {
 public:
  virtual ~FormEvents() = default;
  virtual void Form_Load() = 0;    // once, after the controls exist, before the window shows
  virtual void Form_Unload() = 0;  // once, when the user closes the window; closing always goes on
  virtual void cmdRead_Click() = 0;
  virtual void cmdWrite_Click() = 0;
  virtual void cmdDir_Click() = 0;
  virtual void lstSymbol_Click() = 0;  // the user selected a row, or a selection set changed it
  virtual void txtSpred_Change() = 0;  // the box's text changed, by typing or by SetText
  // Files or folders dropped on the window from a file manager, as UTF-8 paths.
  virtual void Form_DropFiles(const std::vector<std::string>& paths) { (void)paths; }
  // Whether Form_DropFiles would read these paths. A backend that can refuse a
  // drop asks it while they are dragged over the window and takes the drop only
  // then, and only as a copy, so that no drag source ever deletes its file.
  virtual bool Form_WouldTakeDrop(const std::vector<std::string>& paths) {
    (void)paths;
    return false;
  }
};

// The text of row `row` of a list filled in one operation.
using RowText = std::function<std::string(std::int32_t row)>;

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // The label (lblBroker, lblBid, lblAsk) shows `text`.
  virtual void SetCaption(Control label, std::string_view text) = 0;
  // lstSymbol is empty with no row selected. Runs no handler.
  virtual void ListClear() = 0;
  // `text` becomes the last row of lstSymbol; rows keep the order added, never sorted.
  virtual void ListAddItem(std::string_view text) = 0;
  // Appends `count` rows in one operation, as ListAddItem would one by one: the
  // k-th of them reads rowText(k). The backend may keep rowText and call it
  // whenever it needs a row's text, until the next ListClear.
  virtual void ListAddItems(std::int32_t count, const RowText& rowText) {
    for (std::int32_t k = 0; k < count; ++k) ListAddItem(rowText(k));
  }
  // The button (cmdRead, cmdWrite, cmdDir) takes clicks, or not.
  virtual void SetEnabled(Control button, bool enabled) = 0;
  // Selects row `index` (0 = first). When that changes the selection, lstSymbol_Click
  // runs before this returns. An index that names no row selects nothing, leaves
  // the selection as it was and runs no handler.
  virtual void ListSetSelection(std::int32_t index) = 0;
  // The selected row of lstSymbol, or -1 when none is. Every row the list holds
  // is a row here: rows are 32-bit, as many as a table can list.
  virtual std::int32_t ListGetSelection() const = 0;
  // The whole text of txtSpred.
  virtual std::string GetText() const = 0;
  // txtSpred shows `text`; when that differs from its text, txtSpred_Change runs
  // before this returns, and only then.
  virtual void SetText(std::string_view text) = 0;
  // A modal box with `text` and an OK button, titled with the application's title;
  // returns once it is dismissed.
  virtual void MsgBox(std::string_view text) = 0;
  // The folder that holds the program file, without a trailing separator.
  virtual std::string ApplicationFolder() const = 0;
};

// The application's title, which message boxes bear.
inline constexpr std::string_view kApplicationTitle = "Quorvex";

}  // namespace qvx
