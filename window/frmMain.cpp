#include "window/frmMain.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "symfile/Charset.h"
#include "symfile/Utf8Path.h"
#include "terminals/TerminalFinder.h"
#include "window/BrokerName.h"
#include "window/NumberReading.h"
#include "window/NumberShown.h"
#include "window/PathText.h"
#include "window/SettingsFile.h"
#include "window/StartArguments.h"
#include "window/SymbolFolder.h"

namespace qvx {
namespace {

std::string EntryName(const SymbolTable& table, std::size_t k) {
  return k < table.entries.size() ? NameToUtf8(table.entries[k].name) : std::string();
}

// What the user is told when a write did not put every new ask into the file.
// `wasRead`: the last read found the file at this path.
std::string WriteFailureText(const SaveOutcome& outcome, const SymbolTable& table, bool wasRead) {
  std::string text;
  switch (outcome.status) {
    case SaveStatus::kWritten:
      return {};
    case SaveStatus::kMissing:
      text = wasRead ? "Nothing was written: the symbol file is not there any more."
                     : "Nothing was written: there is no symbol file there, and none was read from it.";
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
    case SaveStatus::kNoFiniteAsk:
      text = "Nothing was written: the spread of " +
             EntryName(table, static_cast<std::size_t>(std::max(outcome.failedRecord, 0))) +
             " would give it an ask that is not a finite number.";
      break;
    case SaveStatus::kChangedWhileWriting:
      text =
          "Another program changed the symbol file while it was written: the records before the one named below "
          "hold their new asks. Read it again, then write.";
      break;
    case SaveStatus::kWriteFailed: {
      const auto k = static_cast<std::size_t>(std::max(outcome.failedRecord, 0));
      const std::string name = EntryName(table, k);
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
    case SaveStatus::kLockRefused:
      text =
          "Nothing was written: the file system of the symbol file refuses locks, so other writers cannot be kept out.";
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
// settings file ends it quietly, before the read; a file given on the
// command line is read whatever qvx.ini holds.
void frmMain::Form_Load() {
  const std::optional<std::string> text = ReadSettingsFile(SettingsAt().path);
  if (startFile_) return ReadStartFile(text ? ParseSettings(*text) : SettingsContent{});
  if (!text) return;
  const SettingsContent settings = ParseSettings(*text);
  if (!settings.symbolFilePath) return;
  table_.symbolFilePath = *settings.symbolFilePath;
  if (!settings.currentIndex) return;
  table_.currentIndex = *settings.currentIndex;
  ReadCommand();
}

// The file given on the command line is read as a drop of it is; the row
// qvx.ini names is selected again only when qvx.ini names that same file.
void frmMain::ReadStartFile(const SettingsContent& settings) {
  const bool same = settings.symbolFilePath && SameSymbolFile(*settings.symbolFilePath, *startFile_);
  table_.symbolFilePath = *startFile_;
  table_.currentIndex = same ? settings.currentIndex : 0.0;
  ReadCommand();
}

// Shut-down: save the path and the row; a failure closes the window all the same.
void frmMain::Form_Unload() {
  const SettingsPlace& place = SettingsAt();
  const std::size_t cut = place.path.find_last_of(kPathSeparator);
  if (place.makeFolder && cut != std::string::npos && !MakeSettingsFolder(place.path.substr(0, cut))) return;
  (void)WriteSettingsFile(place.path, FormatSettings(table_.symbolFilePath, table_.currentIndex));
}

void frmMain::cmdRead_Click() { ReadCommand(); }

// Write: every entry's ask becomes bid + spread; silent when it all went in.
void frmMain::cmdWrite_Click() {
  const SaveOutcome outcome = SaveSymbolFile(table_, files_);
  if (!outcome.ok()) {
    toolkit_.MsgBox(WriteFailureText(outcome, table_, readPath_ == table_.symbolFilePath));
  } else if (outcome.leftNotFinite > 0) {
    toolkit_.MsgBox((outcome.leftNotFinite == 1 ? std::string("1 record was left as it is: its bid is not a number.")
                                                : std::to_string(outcome.leftNotFinite) +
                                                      " records were left as they are: their bid is not a number.") +
                    " The others hold their new asks.");
  }
}

// Folder chooser: the chosen folder's Symbols.sel becomes the file, and is read.
void frmMain::cmdDir_Click() {
  std::string folder;
  if (pickFolder_(0, nullptr, std::string(kPickFolderTitle), folder) != kFolderChosen) return;
  table_.symbolFilePath = SymbolFileInFolder(folder);
  ReadCommand();
}

// A Symbols.sel, or a folder that holds one, dropped on the window: read as if
// its folder had been chosen. Anything else dropped is ignored.
void frmMain::Form_DropFiles(const std::vector<std::string>& paths) {
  const std::optional<std::string> file = DroppedSymbolFile(paths);
  if (!file) return;
  table_.symbolFilePath = *file;
  ReadCommand();
}

// A row was selected: it becomes the current entry, shown in the labels and the box.
void frmMain::lstSymbol_Click() {
  table_.currentIndex = toolkit_.ListGetSelection();
  const SymbolEntry* entry = CurrentEntry();
  if (entry == nullptr) return;
  toolkit_.SetCaption(Control::lblBid, "Bid: " + NumberShown(entry->bid));
  toolkit_.SetCaption(Control::lblAsk, "Ask: " + NumberShown(entry->ask));
  // Digits enough that the Change this runs (when the text differs) stores the same spread.
  toolkit_.SetText(NumberShown(entry->spread, ReadSpreadText));
}

// The box changed: its number is the current entry's spread, in memory only.
void frmMain::txtSpred_Change() {
  SymbolEntry* entry = CurrentEntry();
  if (entry == nullptr) return;
  entry->spread = ReadSpreadText(toolkit_.GetText());
}

// Read: show the terminal's name, load the file, list it and select the row again.
// Running out of memory while loading or listing fails the read like any other
// failure: an empty table and list, and the file untouched.
void frmMain::ReadCommand() {
  toolkit_.SetCaption(Control::lblBroker, BrokerName(table_.symbolFilePath));
  toolkit_.ListClear();
  bool loaded = false;
  try {
    loaded = static_cast<bool>(LoadSymbolFile(table_, files_));
    if (loaded && table_.count > 0) ListSymbols();
  } catch (const std::bad_alloc&) {
    toolkit_.ListClear();
    SymbolEntries().swap(table_.entries);
    table_.count = 0;
    loaded = false;
  }
  readPath_ = loaded ? std::optional<std::string>(table_.symbolFilePath) : std::nullopt;
  if (!loaded || table_.count == 0) return;
  toolkit_.SetEnabled(Control::cmdWrite, true);
  if (const auto row = RowFromIndex(table_.currentIndex.value_or(0))) toolkit_.ListSetSelection(*row);
  SayOtherTerminalCopy();
}

// A file in a terminal's program folder may be a stale copy: name the one the terminal may use.
void frmMain::SayOtherTerminalCopy() {
  const auto other = OtherTerminalCopy(PathFromUtf8Text(table_.symbolFilePath), SystemEnvironment());
  if (other)
    toolkit_.MsgBox("This symbol file lies in a terminal's program folder: " + OtherTerminalCopyNote(*other) + ".");
}

// The names in one operation; each row's text is made from the table when the
// list asks for it, which lasts until the next read clears the list.
void frmMain::ListSymbols() {
  toolkit_.ListAddItems(table_.count, [this](std::int32_t row) {
    return NameToUtf8(table_.entries[static_cast<std::size_t>(row)].name);
  });
}

// The entry currentIndex names, or null when it names none.
SymbolEntry* frmMain::CurrentEntry() {
  const auto row = RowFromIndex(table_.currentIndex.value_or(0));
  if (!row || *row < 0 || static_cast<std::size_t>(*row) >= ListedCount(table_)) return nullptr;
  return &table_.entries[static_cast<std::size_t>(*row)];
}

// Decided at the first use, so that the start-up and the shut-down of one run use one place.
const SettingsPlace& frmMain::SettingsAt() {
  if (!settingsPlace_) settingsPlace_ = SettingsPlaceFor(toolkit_.ApplicationFolder(), ThisProcessSurroundings());
  return *settingsPlace_;
}

}  // namespace qvx
