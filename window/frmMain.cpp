#include "window/frmMain.h"

#include <algorithm>
#include <utility>

#include "symfile/Charset.h"
#include "symfile/NumberText.h"
#include "window/BrokerName.h"
#include "window/NumberReading.h"
#include "window/SettingsFile.h"
#include "window/SymbolFolder.h"

namespace qvx {
namespace {

// What the user is told when a write did not put every new ask into the file.
std::string WriteFailureText(const SaveOutcome& outcome, const SymbolTable& table) {
  std::string text;
  switch (outcome.status) {
    case SaveStatus::kWritten:
      return {};
    case SaveStatus::kMissing:
      text = "Nothing was written: the symbol file is not there any more.";
      break;
    case SaveStatus::kNotOpened:
      text = "Nothing was written: the symbol file cannot be opened for writing.";
      break;
    case SaveStatus::kChanged:
      text = "Nothing was written: the symbol file has changed since it was read. Read it again, then write.";
      break;
    case SaveStatus::kUnreadable:
      text = "Nothing was written: the symbol file could not be read back to check it.";
      break;
    case SaveStatus::kWriteFailed: {
      const auto k = static_cast<std::size_t>(std::max(outcome.failedRecord, 0));
      const std::string name = k < table.entries.size() ? NameToUtf8(table.entries[k].name) : std::string();
      text = "The write failed at record " + std::to_string(k) + " (" + name + "): the records before it hold " +
             "their new asks, this one may be written in part, and the ones after it keep their old asks.";
      break;
    }
    case SaveStatus::kFlushFailed:
      text = "The new asks were written, but the storage did not confirm them: the symbol file may not hold them.";
      break;
    case SaveStatus::kBusy:
      text = "Nothing was written: another program is writing the symbol file. Try again in a moment.";
      break;
    case SaveStatus::kReplaced:
      text = "The symbol file was replaced while it was written: the file now there did not get the new asks.";
      break;
  }
  if (!outcome.reason.empty()) text += "\n\n" + outcome.reason;
  return text;
}

}  // namespace

frmMain::frmMain(Toolkit& toolkit, FolderPicker pickFolder, FileSystem& files)
    : toolkit_(toolkit), pickFolder_(std::move(pickFolder)), files_(files) {}

// Start-up: restore the path and the row, then read. A missing or short
// settings file ends it quietly, before the read.
void frmMain::Form_Load() {
  const std::optional<std::string> text = ReadSettingsFile(SettingsPath());
  if (!text) return;
  const SettingsContent settings = ParseSettings(*text);
  if (!settings.symbolFilePath) return;
  table_.symbolFilePath = *settings.symbolFilePath;
  if (!settings.currentIndex) return;
  table_.currentIndex = *settings.currentIndex;
  ReadSymbolFile();
}

// Shut-down: save the path and the row; a failure closes the window all the same.
void frmMain::Form_Unload() {
  (void)WriteSettingsFile(SettingsPath(), FormatSettings(table_.symbolFilePath, table_.currentIndex));
}

void frmMain::cmdRead_Click() { ReadSymbolFile(); }

// Write: every entry's ask becomes bid + spread; silent when it all went in.
void frmMain::cmdWrite_Click() {
  const SaveOutcome outcome = SaveSymbolFile(table_, files_);
  if (!outcome.ok()) toolkit_.MsgBox(WriteFailureText(outcome, table_));
}

// Folder chooser: the chosen folder's Symbols.sel becomes the file, and is read.
void frmMain::cmdDir_Click() {
  std::string folder;
  if (pickFolder_(0, nullptr, std::string(kPickFolderTitle), folder) != kFolderChosen) return;
  table_.symbolFilePath = SymbolFileInFolder(folder);
  ReadSymbolFile();
}

// A row was selected: it becomes the current entry, shown in the labels and the box.
void frmMain::lstSymbol_Click() {
  table_.currentIndex = toolkit_.ListGetSelection();
  const SymbolEntry* entry = CurrentEntry();
  if (entry == nullptr) return;
  toolkit_.SetCaption(Control::lblBid, "Bid: " + NumberToText(entry->bid));
  toolkit_.SetCaption(Control::lblAsk, "Ask: " + NumberToText(entry->ask));
  toolkit_.SetText(NumberToText(entry->spread));  // runs txtSpred_Change when the text differs
}

// The box changed: its number is the current entry's spread, in memory only.
void frmMain::txtSpred_Change() {
  SymbolEntry* entry = CurrentEntry();
  if (entry == nullptr) return;
  entry->spread = ReadSpreadText(toolkit_.GetText());
}

// Read: show the terminal's name, load the file, list it and select the row again.
void frmMain::ReadSymbolFile() {
  toolkit_.SetCaption(Control::lblBroker, BrokerName(table_.symbolFilePath));
  toolkit_.ListClear();
  const Status loaded = LoadSymbolFile(table_, files_, [this](std::string_view message) { toolkit_.MsgBox(message); });
  if (!loaded || table_.count == 0) return;
  ListSymbols();
  toolkit_.SetEnabled(Control::cmdWrite, true);
  if (const auto row = RowFromIndex(table_.currentIndex.value_or(0))) toolkit_.ListSetSelection(*row);
}

void frmMain::ListSymbols() {
  for (std::int32_t i = 0; i < table_.count; ++i) toolkit_.ListAddItem(NameToUtf8(table_.entries[i].name));
}

// The entry currentIndex names, or null when it names none.
SymbolEntry* frmMain::CurrentEntry() {
  const auto row = RowFromIndex(table_.currentIndex.value_or(0));
  const auto listed = std::min<std::size_t>(static_cast<std::size_t>(std::max(table_.count, 0)), table_.entries.size());
  if (!row || *row < 0 || static_cast<std::size_t>(*row) >= listed) return nullptr;
  return &table_.entries[static_cast<std::size_t>(*row)];
}

std::string frmMain::SettingsPath() const { return SettingsFilePath(toolkit_.ApplicationFolder()); }

}  // namespace qvx
