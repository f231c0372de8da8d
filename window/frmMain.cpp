#include "window/frmMain.h"

#include <algorithm>
#include <cmath>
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

// Record k as qvx list names it: the symbol and its index from 0, "EURUSD (index 3)".
std::string SymbolAt(const SymbolTable& table, std::int32_t k) {
  const std::string name =
      k >= 0 && static_cast<std::size_t>(k) < table.entries.size() ? NameToUtf8(table.entries[k].name) : std::string();
  return (name.empty() ? std::string("the record") : name) + " (index " + std::to_string(k) + ")";
}

// What the user is told when a write refuses an ask that is no number: a spread
// typed in the box is always a number, so one that is none came from the file's own prices.
std::string NoFiniteAskText(const SymbolTable& table, std::int32_t k) {
  const SymbolEntry& entry = table.entries[static_cast<std::size_t>(k)];
  if (!std::isfinite(entry.spread)) {
    return "Nothing was written: the spread of " + SymbolAt(table, k) +
           ", from the file's own prices, is not a number. Select it, type its spread, then press \"Писать\" again.";
  }
  return "Nothing was written: the spread typed for " + SymbolAt(table, k) +
         " would give it an ask that is not a number. Type a smaller spread for it, then press \"Писать\" again.";
}

// What the user is told after a write that left records whose bid is not a number.
std::string LeftNotFiniteText(std::int64_t left) {
  return left == 1 ? "The new asks were written, but 1 record was left as it is: its bid is not a number."
                   : "The new asks were written, but " + std::to_string(left) +
                         " records were left as they are: their bid is not a number.";
}

// " (why)" from the core's reason, for a failure whose cause the system named.
std::string Why(const SaveOutcome& outcome) { return outcome.reason.empty() ? "" : " (" + outcome.reason + ")"; }

// The core's reason, a clause that names the file, the cause and the symbol
// where there is one; `otherwise` when it gave none.
std::string Said(const SaveOutcome& outcome, const std::string& otherwise) {
  return outcome.reason.empty() ? otherwise : outcome.reason;
}

// What the user is told when a write did not put every new ask into the file:
// one sentence of what happened, one of what to do. `wasRead`: the last read
// found the file at this path.
std::string WriteFailureText(const SaveOutcome& outcome, const SymbolTable& table, bool wasRead) {
  switch (outcome.status) {
    case SaveStatus::kWritten:
      return {};
    case SaveStatus::kMissing:
      return wasRead ? "Nothing was written: the symbol file is not there any more. Press \"Читать\" once it is "
                       "back, or choose its folder with \"D\"."
                     : "Nothing was written: there is no symbol file there, and none was read from it. Choose the "
                       "folder that holds it with \"D\".";
    case SaveStatus::kNotOpened:
      return "Nothing was written: " + Said(outcome, "the symbol file cannot be opened for writing") +
             ". Make it writable or close the program that holds it, then press \"Писать\" again.";
    case SaveStatus::kChanged:
      return "Nothing was written: " + SymbolAt(table, outcome.failedRecord) +
             " has changed in the symbol file since it was read. Press \"Читать\" to read it again (the spreads "
             "typed since are dropped), then type them and write.";
    case SaveStatus::kUnreadable:
      return "Nothing was written: " + Said(outcome, "the symbol file could not be read back to check it") +
             ". Press \"Писать\" again in a moment.";
    case SaveStatus::kNoFiniteAsk:
      return NoFiniteAskText(table, outcome.failedRecord);
    case SaveStatus::kWriteFailed:
      return "The write stopped: " + Said(outcome, "it failed at " + SymbolAt(table, outcome.failedRecord)) +
             "; the records before that one hold their new asks, it may hold part of its new one, and the ones "
             "after it keep their old asks. Press \"Писать\" again once the cause is mended.";
    case SaveStatus::kChangedWhileWriting:
      return "Another program rewrote " + SymbolAt(table, outcome.failedRecord) +
             " while it was written, so its new ask may be stale; the records before it hold their new asks, the "
             "ones after it their old asks. Press \"Читать\" to read the file again (the spreads typed since are "
             "dropped), then write.";
    case SaveStatus::kFlushFailed:
      return "The new asks were written, but the storage did not confirm them, so the symbol file may not hold "
             "them" +
             Why(outcome) + ". Press \"Читать\" to see what it holds.";
    case SaveStatus::kBusy:
      return "Nothing was written: another program is writing the symbol file. Press \"Писать\" again in a moment.";
    case SaveStatus::kLockRefused:
      return "Nothing was written: the file system that holds the symbol file refuses locks, so no other writer "
             "could be kept out. Edit a copy on a local disk, or write it with \"qvx set --no-lock\".";
    case SaveStatus::kReplaced:
      return "The symbol file was replaced while it was written, so the file now there did not get the new asks. "
             "Press \"Читать\" to read it, then write.";
  }
  return {};
}

}  // namespace

frmMain::frmMain(Toolkit& toolkit, FolderPicker pickFolder, FileSystem& files)
    : toolkit_(toolkit), pickFolder_(std::move(pickFolder)), files_(files) {}

// Start-up: restore the path and the row, then read. A missing or short
// settings file ends it quietly, before the read; a file given on the
// command line is read whatever qvx.ini holds.
void frmMain::Form_Load() {
  const std::string& place = SettingsAt().path;  // empty: kept nowhere, so none to read
  const std::optional<std::string> text = place.empty() ? std::nullopt : ReadSettingsFile(place);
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
  if (place.path.empty()) return;  // kept nowhere: nothing saved, as when a save fails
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
    toolkit_.MsgBox(LeftNotFiniteText(outcome.leftNotFinite));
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

bool frmMain::Form_WouldTakeDrop(const std::vector<std::string>& paths) {
  return DroppedSymbolFile(paths).has_value();
}

// A row was selected: it becomes the current entry, shown in the labels and the box.
void frmMain::lstSymbol_Click() {
  table_.currentIndex = toolkit_.ListGetSelection();
  const SymbolEntry* entry = CurrentEntry();
  if (entry == nullptr) return;
  toolkit_.SetCaption(Control::lblBid, "Bid: " + NumberShown(entry->bid));
  toolkit_.SetCaption(Control::lblAsk, "Ask: " + NumberShown(entry->ask));
  ShowSpread(*entry);
}

// The box changed: its number is the current entry's spread, in memory only.
// A record whose bid is not a number is never written, so what is typed for it
// is not kept: its box shows "nan" again whenever it is selected.
void frmMain::txtSpred_Change() {
  if (showingSpread_) return;
  SymbolEntry* entry = CurrentEntry();
  if (entry == nullptr || !std::isfinite(entry->bid)) return;
  entry->spread = ReadSpreadText(toolkit_.GetText());
}

// The box shows the entry's spread, with digits enough to read back as the same
// number. The Change that runs meanwhile stores nothing: showing a row never
// changes its spread, whatever the box held before, and one that is not a
// number (from the file's own prices) stays so.
void frmMain::ShowSpread(const SymbolEntry& entry) {
  const std::string text = NumberShown(entry.spread, ReadSpreadText);
  struct Showing {
    bool& flag;
    explicit Showing(bool& f) : flag(f) { flag = true; }
    ~Showing() { flag = false; }
  } showing(showingSpread_);
  toolkit_.SetText(text);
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
