// frmMain, the program's one window as a form: it owns the SymbolTable and
// handles every event of the window and its controls, reaching the controls
// only through the Toolkit. Start-up restores the symbol file and row from
// qvx.ini and reads the file; shut-down saves both again. Numbers are shown
// as a trader reads them, and no write stores an ask that is not a number. The form never
// creates a widget and holds no file-format logic of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "symfile/FileAccess.h"
#include "symfile/SymbolTable.h"
#include "window/SettingsFile.h"
#include "window/Toolkit.h"
#include "window/folder/modFolderFunc.h"

namespace qvx {

// PickFolder's shape, so that tests put a stand-in where the dialog would open.
using FolderPicker =
    std::function<std::int32_t(std::int32_t flags, void* owner, const std::string& title, std::string& folder)>;

// The prompt of the folder dialog.
inline constexpr std::string_view kPickFolderTitle =
    "Укажи папку с файлом Symbols.sel (пример: C:\\Program Files\\MetaTrader - Alpari\\history\\Alpari-Micro2\\)";

class frmMain final : public FormEvents {
 public:
  explicit frmMain(Toolkit& toolkit, FolderPicker pickFolder = PickFolder, FileSystem& files = RealFileSystem());

  void Form_Load() override;
  void Form_Unload() override;
  void cmdRead_Click() override;
  void cmdWrite_Click() override;
  void cmdDir_Click() override;
  void lstSymbol_Click() override;
  void txtSpred_Change() override;
  void Form_DropFiles(const std::vector<std::string>& paths) override;
  bool Form_WouldTakeDrop(const std::vector<std::string>& paths) override;

  const SymbolTable& Table() const { return table_; }

  // The symbol file given on the command line, which Form_Load reads instead
  // of the one qvx.ini names, as a drop of it would read it.
  void SetStartFile(std::string path) { startFile_ = std::move(path); }

 private:
  // The Read command: cmdRead's Click, also run by the start-up and the folder chooser.
  void ReadCommand();
  void ReadStartFile(const SettingsContent& settings);
  void ListSymbols();
  void SayOtherTerminalCopy();
  SymbolEntry* CurrentEntry();
  void ShowSpread(const SymbolEntry& entry);
  const SettingsPlace& SettingsAt();

  Toolkit& toolkit_;
  FolderPicker pickFolder_;
  FileSystem& files_;
  SymbolTable table_;
  std::optional<SettingsPlace> settingsPlace_;  // where qvx.ini is, once known
  std::optional<std::string> readPath_;         // the path the last read found a file at
  bool showingSpread_ = false;                  // set while the box shows the current entry's spread
  std::optional<std::string> startFile_;        // given on the command line
};

}  // namespace qvx
