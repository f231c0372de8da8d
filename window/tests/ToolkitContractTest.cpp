// The toolkit contract, checked on a backend's real widgets through its
// harness: which calls run which handler, when, and how often. Written only
// against Toolkit, FormEvents and ToolkitHarness, so every backend runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "symfile/SymbolTable.h"
#include "symfile/testing/Utf8Paths.h"
#include "window/CaptionFit.h"
#include "window/NumberShown.h"
#include "window/Toolkit.h"
#include "window/tests/ToolkitHarness.h"

namespace qvx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Logs every event; a test hangs its own step on Click or Change.
class RecordingEvents final : public FormEvents {
 public:
  // One entry per handler run, in the order the handlers start. It is written before any hook
  // runs, so a handler nested in another is logged after the one that caused it.
  std::vector<std::string> log;
  // Empty unless a test sets it. An empty std::function tests false, so the handler then only
  // logs.
  std::function<void()> onClick;
  std::function<void()> onChange;
  // One element per drop, each holding all the paths of that drop, so two files dropped together
  // stay distinct from two drops.
  std::vector<std::vector<std::string>> drops;

  void Form_Load() override { log.push_back("Load"); }
  void Form_Unload() override { log.push_back("Unload"); }
  void cmdRead_Click() override { log.push_back("cmdRead"); }
  void cmdWrite_Click() override { log.push_back("cmdWrite"); }
  void cmdDir_Click() override { log.push_back("cmdDir"); }
  void lstSymbol_Click() override {
    log.push_back("Click");
    if (onClick) onClick();
  }
  void txtSpred_Change() override {
    log.push_back("Change");
    if (onChange) onChange();
  }
  void Form_DropFiles(const std::vector<std::string>& paths) override {
    log.push_back("Drop");
    drops.push_back(paths);
  }
  // Accepts whatever is offered, so a backend that asks the form before taking a drop still goes
  // on to Form_DropFiles.
  bool Form_WouldTakeDrop(const std::vector<std::string>&) override { return true; }
};

class ToolkitContract : public ::testing::Test {
 protected:
  // The window is created hidden, and clicks, keys and focus need it on screen, so each test
  // starts with it shown. Form_Load is not run here.
  void SetUp() override { harness->ShowWindow(); }

  // Rows a, b, c, d; the log starts empty afterwards.
  void FourRows() {
    // Appends to whatever the list holds. A test that wants a refill calls ListClear first, or it
    // ends up with eight rows.
    for (const char* row : {"a", "b", "c", "d"}) toolkit.ListAddItem(row);
    events.log.clear();
  }

  // The order of these three members matters. The harness is built with a reference to events and
  // destroyed before it, so a handler run while the window goes still finds a live object; toolkit
  // is taken from the finished harness.
  RecordingEvents events;
  std::unique_ptr<ToolkitHarness> harness = MakeToolkitHarness(events);
  Toolkit& toolkit = harness->toolkit();
};

TEST_F(ToolkitContract, WindowAtCreationShowsItsTextsWithTheWriteButtonDisabled) {
  EXPECT_EQ(harness->Shown(Control::txtSpred), "Spred");
  EXPECT_EQ(harness->Shown(Control::cmdDir), "D");
  EXPECT_EQ(harness->Shown(Control::lblBid), "Bid - ");
  EXPECT_EQ(harness->Shown(Control::lblAsk), "Ask - ");
  EXPECT_EQ(harness->Shown(Control::cmdRead), "Читать");
  EXPECT_EQ(harness->Shown(Control::cmdWrite), "Писать");
  EXPECT_EQ(harness->Shown(Control::lblBroker), "Broker");
  EXPECT_THAT(harness->Rows(), IsEmpty());
  EXPECT_EQ(toolkit.ListGetSelection(), -1);
  EXPECT_FALSE(harness->Enabled(Control::cmdWrite));
  EXPECT_TRUE(harness->Enabled(Control::cmdRead));
  EXPECT_TRUE(harness->Enabled(Control::cmdDir));
  EXPECT_EQ(harness->Focused(), Control::cmdRead);
  // Creating and showing the window counts as no user action: even the text box's first text,
  // "Spred", must not run Change.
  EXPECT_THAT(events.log, IsEmpty());
}

TEST_F(ToolkitContract, ControlsSitAtTheirPlacesAndTabGoesReadListWriteSpreadFolder) {
  // Sizes are in logical pixels, so the same numbers hold on a screen of any dpi.
  EXPECT_EQ(harness->ClientArea(), (PixelRect{0, 0, 198, 221}));
  const std::vector<std::pair<Control, PixelRect>> places = {
      {Control::lstSymbol, {0, 0, 195, 121}},  {Control::txtSpred, {46, 126, 103, 17}},
      {Control::cmdDir, {174, 128, 19, 17}},   {Control::lblBid, {2, 152, 95, 13}},
      {Control::lblAsk, {98, 152, 95, 13}},    {Control::cmdRead, {2, 170, 95, 35}},
      {Control::cmdWrite, {100, 170, 95, 35}}, {Control::lblBroker, {2, 206, 189, 13}},
  };
  // The control's number goes into the failure message, since a rectangle alone would not tell
  // which control is out of place.
  for (const auto& [control, rect] : places) EXPECT_EQ(harness->Geometry(control), rect) << static_cast<int>(control);

  // Tab passes over a disabled control, so cmdWrite is absent until it is enabled; it then takes
  // its place between the list and the text box, not at the end.
  EXPECT_THAT(harness->TabOrder(),
              ElementsAre(Control::cmdRead, Control::lstSymbol, Control::txtSpred, Control::cmdDir));
  toolkit.SetEnabled(Control::cmdWrite, true);
  EXPECT_THAT(harness->TabOrder(),
              ElementsAre(Control::cmdRead, Control::lstSymbol, Control::cmdWrite, Control::txtSpred, Control::cmdDir));
}

TEST_F(ToolkitContract, RowsKeepTheOrderAndTextAddedAndAddingRunsNoHandler) {
  // USDJPY before EURUSD shows a list that sorts, the empty text one that drops blank rows, and
  // the two spaces one that tidies its text.
  for (const char* row : {"USDJPY", "EURUSD", "", "EUR USD", "Рубль  x"}) toolkit.ListAddItem(row);
  EXPECT_THAT(harness->Rows(), ElementsAre("USDJPY", "EURUSD", "", "EUR USD", "Рубль  x"));
  EXPECT_EQ(toolkit.ListGetSelection(), -1);
  // The selection is read twice on purpose: once through the Toolkit call the form uses, once from
  // the widget as the user sees it.
  EXPECT_EQ(harness->SelectedRow(), -1);
  EXPECT_THAT(events.log, IsEmpty());
}

TEST_F(ToolkitContract, SelectionSetRunsClickBeforeReturningWithTheNewRowSelected) {
  FourRows();
  std::vector<int> seen;
  // Reading the selection inside the handler proves that the row was already set when Click ran,
  // not just by the time the call returned.
  events.onClick = [&] { seen.push_back(toolkit.ListGetSelection()); };
  toolkit.ListSetSelection(2);
  EXPECT_THAT(events.log, ElementsAre("Click"));
  EXPECT_THAT(seen, ElementsAre(2));
  EXPECT_EQ(harness->SelectedRow(), 2);
  // Row 0 is a row like the others; a backend that takes 0 for "none" fails here.
  toolkit.ListSetSelection(0);
  EXPECT_THAT(seen, ElementsAre(2, 0));
}

TEST_F(ToolkitContract, SelectionSetOfTheSelectedRowRunsNothing) {
  FourRows();
  toolkit.ListSetSelection(1);
  // The first set logs its own Click; clearing it leaves only what the second set does.
  events.log.clear();
  toolkit.ListSetSelection(1);
  EXPECT_THAT(events.log, IsEmpty());
  EXPECT_EQ(toolkit.ListGetSelection(), 1);
}

TEST_F(ToolkitContract, SelectionSetNamingNoRowSelectsNothingAndLeavesTheSelection) {
  // The rows are 0 to 3, so 4 is the first index past them. The large values stand on both sides
  // of the signed 16-bit limits, where a narrowed index would change its meaning. A Win32 list box
  // takes -1 as an order to drop the selection, so it must not reach the control.
  const std::vector<std::int32_t> noRows = {4, 5, 1000, 32767, 32768, 65540, -1, -2, -32768, -32769};
  FourRows();
  for (std::int32_t index : noRows) {
    toolkit.ListSetSelection(index);
    EXPECT_EQ(toolkit.ListGetSelection(), -1) << index;
  }
  // The second round starts from a selected row, because with none selected "left alone" and
  // "cleared" look the same.
  toolkit.ListSetSelection(3);
  events.log.clear();
  for (std::int32_t index : noRows) {
    toolkit.ListSetSelection(index);
    EXPECT_EQ(toolkit.ListGetSelection(), 3) << index;
    EXPECT_EQ(harness->SelectedRow(), 3) << index;
  }
  EXPECT_THAT(events.log, IsEmpty());

  toolkit.ListClear();
  toolkit.ListSetSelection(0);  // an empty list has no row 0
  EXPECT_EQ(toolkit.ListGetSelection(), -1);
  EXPECT_THAT(events.log, IsEmpty());
}

TEST_F(ToolkitContract, ClearOfAListWithASelectedRowRunsNoHandlerAndARefillHasNoRowSelected) {
  FourRows();
  toolkit.ListSetSelection(2);
  events.log.clear();
  toolkit.ListClear();
  EXPECT_THAT(events.log, IsEmpty());
  EXPECT_THAT(harness->Rows(), IsEmpty());
  EXPECT_EQ(toolkit.ListGetSelection(), -1);

  // The refill has the same rows as before, so a selection kept by index or by text would show up
  // here.
  FourRows();
  EXPECT_EQ(toolkit.ListGetSelection(), -1);
  EXPECT_EQ(harness->SelectedRow(), -1);
  toolkit.ListSetSelection(2);  // the same row as before the clear: a change all the same
  EXPECT_THAT(events.log, ElementsAre("Click"));
  EXPECT_EQ(toolkit.ListGetSelection(), 2);
}

TEST_F(ToolkitContract, TheUsersRowClickRunsClickOnlyWhenTheRowChanges) {
  FourRows();
  std::vector<int> seen;
  events.onClick = [&] { seen.push_back(toolkit.ListGetSelection()); };
  // The second click lands on the row already selected and must stay silent: clicks on 3, 3, 1
  // give Clicks for 3 and 1.
  harness->UserSelectsRow(3);
  harness->UserSelectsRow(3);
  harness->UserSelectsRow(1);
  EXPECT_THAT(seen, ElementsAre(3, 1));
  EXPECT_EQ(harness->SelectedRow(), 1);
}

// As the Win32 list box: only selecting another row moves the selection.
TEST_F(ToolkitContract, ASelectedRowStaysSelectedUntilTheUserSelectsAnother) {
  FourRows();
  harness->UserSelectsRow(1);
  events.log.clear();
  // In many toolkits Ctrl with a click toggles the row, which would leave nothing selected here.
  harness->UserCtrlClicksRow(1);
  EXPECT_EQ(harness->SelectedRow(), 1);
  // Asserted, because with no empty area there was no click, and the checks below would pass
  // without proving anything.
  ASSERT_TRUE(harness->UserClicksBelowRows());
  EXPECT_EQ(harness->SelectedRow(), 1);
  EXPECT_EQ(toolkit.ListGetSelection(), 1);
  EXPECT_THAT(events.log, IsEmpty());

  harness->UserCtrlClicksRow(3);
  EXPECT_EQ(harness->SelectedRow(), 3);
  EXPECT_THAT(events.log, ElementsAre("Click"));
}

TEST_F(ToolkitContract, AClickBelowTheRowsOfAListWithNoSelectionSelectsNothing) {
  FourRows();
  ASSERT_TRUE(harness->UserClicksBelowRows());
  EXPECT_EQ(harness->SelectedRow(), -1);
  EXPECT_THAT(events.log, IsEmpty());
}

TEST_F(ToolkitContract, DownInAListWithNoSelectionSelectsTheFirstRowThenMovesOneRowAtATime) {
  FourRows();
  std::vector<int> seen;
  events.onClick = [&] { seen.push_back(toolkit.ListGetSelection()); };
  // Some lists hold a current row apart from the selected one. If row 0 were already current, the
  // first Down would go to row 1 and skip the first row.
  harness->UserPressesKey(Control::lstSymbol, Key::kDown);
  EXPECT_EQ(harness->SelectedRow(), 0);
  harness->UserPressesKey(Control::lstSymbol, Key::kDown);
  harness->UserPressesKey(Control::lstSymbol, Key::kDown);
  harness->UserPressesKey(Control::lstSymbol, Key::kUp);
  EXPECT_THAT(seen, ElementsAre(0, 1, 2, 1));

  toolkit.ListClear();  // a refilled list has no selection again, whatever was current
  FourRows();
  // FourRows empties only the event log; the rows noted by the hook have to be cleared here.
  seen.clear();
  harness->UserPressesKey(Control::lstSymbol, Key::kDown);
  EXPECT_THAT(seen, ElementsAre(0));
  EXPECT_EQ(harness->SelectedRow(), 0);
}

// Every row the list holds is a row at the layer, past the 16-bit range too.
TEST_F(ToolkitContract, ARowPastTheSixteenBitRangeIsSelectedAndReadAsItself) {
  constexpr std::int32_t kRows = 40000;
  // More rows than a signed 16-bit index can name, whose highest value is 32767.
  toolkit.ListAddItems(kRows, [](std::int32_t row) { return "row " + std::to_string(row); });
  std::vector<int> seen;
  events.onClick = [&] { seen.push_back(toolkit.ListGetSelection()); };
  // Cut to a signed 16-bit number, 35000 would read as -30536 and 32768 as -32768. Rows 32767 and
  // 32768 are the two sides of that limit.
  harness->UserSelectsRow(35000);
  harness->UserSelectsRow(32767);
  harness->UserSelectsRow(32768);
  EXPECT_THAT(seen, ElementsAre(35000, 32767, 32768));
  toolkit.ListSetSelection(35000);
  toolkit.ListSetSelection(kRows - 1);
  EXPECT_THAT(seen, ElementsAre(35000, 32767, 32768, 35000, kRows - 1));
  EXPECT_EQ(harness->SelectedRow(), kRows - 1);
  toolkit.ListSetSelection(kRows);  // one past the last row names none
  toolkit.ListSetSelection(3 + 65536);  // no row, whatever its low 16 bits name
  EXPECT_EQ(toolkit.ListGetSelection(), kRows - 1);
  // Three clicks and two sets make five; the two indexes that name no row added nothing.
  EXPECT_EQ(seen.size(), 5u);
}

TEST_F(ToolkitContract, TextSetRunsChangeOnceBeforeReturningAndOnlyWhenTheTextDiffers) {
  std::vector<std::string> seen;
  // The handler reads the box itself, so Change must run after the new text is in place.
  events.onChange = [&] { seen.push_back(toolkit.GetText()); };
  toolkit.SetText("2.2");
  // Checked straight after the first set: a Change queued for later would not be there yet.
  EXPECT_THAT(seen, ElementsAre("2.2"));
  toolkit.SetText("2.2");
  toolkit.SetText("Спред");
  toolkit.SetText("Спред");
  toolkit.SetText("");
  toolkit.SetText("");
  // Six sets, each text given twice in a row, run Change three times, and emptying the box counts
  // as a change like any other.
  EXPECT_THAT(seen, ElementsAre("2.2", "Спред", ""));
  EXPECT_EQ(harness->Shown(Control::txtSpred), "");
}

TEST_F(ToolkitContract, TypingRunsChangeOnEveryKeystroke) {
  // Done before the hook is set, so its own Change is not recorded, and typing starts from an
  // empty box, not after "Spred".
  toolkit.SetText("");
  std::vector<std::string> seen;
  events.onChange = [&] { seen.push_back(toolkit.GetText()); };
  harness->UserTypes("2,5");
  EXPECT_THAT(seen, ElementsAre("2", "2,", "2,5"));
  // Each Backspace is an edit of its own: "2,5" becomes "2,", then "2", with a Change for each.
  harness->UserErases(2);
  EXPECT_THAT(seen, ElementsAre("2", "2,", "2,5", "2,", "2"));
  // One keystroke, though the letter takes two bytes in UTF-8.
  harness->UserTypes("ж");
  EXPECT_EQ(toolkit.GetText(), "2ж");
  seen.clear();
  harness->UserClearsText();
  EXPECT_THAT(seen, ElementsAre(""));
}

TEST_F(ToolkitContract, ChangeRunsNestedInsideClickInsideTheSelectionSet) {
  FourRows();
  std::vector<std::string> order;
  events.onClick = [&] {
    order.push_back("Click begins");
    toolkit.SetText(std::string("row ") + std::to_string(toolkit.ListGetSelection()));
    order.push_back("Click ends");
  };
  events.onChange = [&] { order.push_back("Change sees " + toolkit.GetText()); };
  toolkit.ListSetSelection(1);
  order.push_back("set returned");
  // A Change put off until later would come after "Click ends", and a Click put off would come
  // after "set returned".
  EXPECT_THAT(order, ElementsAre("Click begins", "Change sees row 1", "Click ends", "set returned"));
}

TEST_F(ToolkitContract, ButtonsRunTheirClickAndADisabledButtonTakesNone) {
  harness->UserClicks(Control::cmdRead);
  harness->UserClicks(Control::cmdDir);
  // cmdWrite is disabled from creation, so this click leaves no entry in the log.
  harness->UserClicks(Control::cmdWrite);
  EXPECT_THAT(events.log, ElementsAre("cmdRead", "cmdDir"));
  toolkit.SetEnabled(Control::cmdWrite, true);
  EXPECT_TRUE(harness->Enabled(Control::cmdWrite));
  harness->UserClicks(Control::cmdWrite);
  EXPECT_THAT(events.log, ElementsAre("cmdRead", "cmdDir", "cmdWrite"));
}

TEST_F(ToolkitContract, CaptionsShowTheirTextsUnchanged) {
  toolkit.SetCaption(Control::lblBid, "Bid: 1.23456");
  // Markup and the ampersand must show as plain characters: a label that reads rich text would
  // swallow the tags, and one that reads access keys the "&".
  toolkit.SetCaption(Control::lblAsk, "Ask: <b>1</b> & 2");
  toolkit.SetCaption(Control::lblBroker, "Терминал");
  EXPECT_EQ(harness->Shown(Control::lblBid), "Bid: 1.23456");
  EXPECT_EQ(harness->Shown(Control::lblAsk), "Ask: <b>1</b> & 2");
  EXPECT_EQ(harness->Shown(Control::lblBroker), "Терминал");
  toolkit.SetCaption(Control::lblBroker, "");
  EXPECT_EQ(harness->Shown(Control::lblBroker), "");
  EXPECT_THAT(events.log, IsEmpty());
}

// Shown and drawn on the label's one line, in its own font and rectangle.
#define EXPECT_WHOLE_ON_ONE_LINE(label, caption)      \
  do {                                                \
    toolkit.SetCaption(label, caption);               \
    EXPECT_EQ(harness->Shown(label), caption);        \
    const DrawnCaption drawn = harness->Drawn(label); \
    EXPECT_EQ(drawn.lines, 1) << (caption);           \
    EXPECT_TRUE(drawn.withinWidth) << (caption);      \
  } while (false)

TEST_F(ToolkitContract, EveryPriceOfARealFileAndOfFiveIntegerDigitsAndTwoDecimalsShowsWhole) {
  SymbolTable table;
  table.symbolFilePath = QVX_FIXTURE_DIR "/terminal-13.sel";
  ASSERT_TRUE(LoadSymbolFile(table));
  // Asserted with the load above, so that the loop is known to have real prices to check.
  ASSERT_EQ(table.count, 13);
  for (const SymbolEntry& entry : table.entries) {
    // The macro evaluates its caption more than once, so the expression passed must have no side
    // effects.
    EXPECT_WHOLE_ON_ONE_LINE(Control::lblBid, "Bid: " + NumberShown(entry.bid));
    EXPECT_WHOLE_ON_ONE_LINE(Control::lblAsk, "Ask: " + NumberShown(entry.ask));
  }
  // The widest digits a font may have in each place; any text of them shows whole.
  for (const char* price : {"99999.99", "88888.88", "44444.44", "00000.00", "64123.45", "10000.01", "77777.77"}) {
    EXPECT_WHOLE_ON_ONE_LINE(Control::lblBid, std::string("Bid: ") + price);
    EXPECT_WHOLE_ON_ONE_LINE(Control::lblAsk, std::string("Ask: ") + price);
  }
}

TEST_F(ToolkitContract, APriceTooWideLosesOnlyDecimalsAndTheLabelKeepsItsPlaceOnOneLine) {
  // Taken before any long caption, to show at the end that the label did not grow to fit its text.
  const PixelRect place = harness->Geometry(Control::lblBid);
  const std::string whole = "Bid: 64123.4567890123";
  toolkit.SetCaption(Control::lblBid, whole);
  const std::string shown = harness->Shown(Control::lblBid);
  // Guards the subtractions below: with a text shorter than the mark the unsigned size would wrap
  // round, and kept.back() needs at least one character.
  ASSERT_GT(shown.size(), kCutMark.size());
  EXPECT_EQ(shown.substr(shown.size() - kCutMark.size()), kCutMark) << shown;
  const std::string kept = shown.substr(0, shown.size() - kCutMark.size());
  // What remains is an exact beginning of the caption, so the price is cut and not rounded.
  EXPECT_EQ(whole.substr(0, kept.size()), kept);
  // The integer digits all stay, since a price missing one would read as another price. When no
  // decimal is left the point goes too, so the text does not end in a bare point.
  EXPECT_GE(kept.size(), std::string("Bid: 64123").size()) << shown;
  EXPECT_NE(kept.back(), '.') << shown;
  const DrawnCaption drawn = harness->Drawn(Control::lblBid);
  EXPECT_EQ(drawn.lines, 1) << shown;
  EXPECT_TRUE(drawn.withinWidth) << shown;
  EXPECT_EQ(harness->Geometry(Control::lblBid), place);

  // One decimal more than what was kept does not fit: the cut keeps all it can.
  const std::size_t more = kept.find('.') == std::string::npos ? 2 : 1;  // the point and a decimal
  // If "Bid: 64123.45" was kept, this tries "Bid: 64123.456" with the mark; if "Bid: 64123" was
  // kept, it tries "Bid: 64123.4". Had the longer text fitted, it would show unchanged, and the
  // first cut would have dropped more than it needed to.
  const std::string longer = whole.substr(0, kept.size() + more) + std::string(kCutMark);
  toolkit.SetCaption(Control::lblBid, longer);
  EXPECT_NE(harness->Shown(Control::lblBid), longer);

  // Nothing to cut: an integer too wide for the label stays whole and on one line.
  toolkit.SetCaption(Control::lblBid, "Bid: 123456789012345678901234567890");
  EXPECT_EQ(harness->Shown(Control::lblBid), "Bid: 123456789012345678901234567890");
  // Only the line count is checked here, as the text is wider than the label by design.
  EXPECT_EQ(harness->Drawn(Control::lblBid).lines, 1);
  // And a price that fits after one that did not shows whole again.
  EXPECT_WHOLE_ON_ONE_LINE(Control::lblBid, std::string("Bid: 1.08015"));
  EXPECT_THAT(events.log, IsEmpty());
}

TEST_F(ToolkitContract, MessageBoxBearsTheApplicationsTitleAndReturnsOnceDismissed) {
  // The call blocks until the box is dismissed, which the harness does with OK; reaching the next
  // line shows that it returned.
  toolkit.MsgBox("Hex Value too big");
  toolkit.MsgBox("Второе сообщение");
  const auto shown = harness->TakeMessages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Quorvex");
  EXPECT_EQ(shown[0].text, "Hex Value too big");
  EXPECT_EQ(shown[1].text, "Второе сообщение");
  EXPECT_THAT(events.log, IsEmpty());
}

TEST_F(ToolkitContract, ClosingRunsUnloadOnceAndTheWindowGoes) {
  // Makes the closed state checked below a real change, not a window that was never open.
  ASSERT_TRUE(harness->IsOpen());
  harness->UserCloses();
  EXPECT_THAT(events.log, ElementsAre("Unload"));
  EXPECT_FALSE(harness->IsOpen());
}

TEST_F(ToolkitContract, FilesDroppedOnTheWindowReachDropFilesAsTheirPathsInOrder) {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  // In C++20 u8string gives char8_t, so the bytes are copied into a std::string. They stay UTF-8
  // on every platform, where path::string could give the code page's bytes on Windows.
  const auto utf8 = [](const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
  };
  // Nothing here creates these paths. The Cyrillic folder and the space show a backend that hands
  // on escaped or wrongly decoded names.
  const std::string file = utf8(temp / u8"Терминал" / "history" / "Demo Server" / "Symbols.sel");
  const std::string folder = utf8(temp / "Demo Terminal");
  ASSERT_TRUE(harness->UserDrops({file}));
  // Two paths in one drop make one event, with the folder still ahead of the file.
  ASSERT_TRUE(harness->UserDrops({folder, file}));
  EXPECT_THAT(events.log, ElementsAre("Drop", "Drop"));
  // Asserted before drops is indexed, since reading past its end would be undefined.
  ASSERT_EQ(events.drops.size(), 2u);
  EXPECT_THAT(events.drops[0], ElementsAre(file));
  EXPECT_THAT(events.drops[1], ElementsAre(folder, file));
  // The toolkit only reports a drop; filling the list is left to the form's handler, which here
  // adds no rows.
  EXPECT_THAT(harness->Rows(), IsEmpty());
}

TEST_F(ToolkitContract, ApplicationFolderIsTheProgramsFolderUnlessPointedElsewhere) {
  // Read before SetApplicationFolder below replaces it.
  const std::string own = toolkit.ApplicationFolder();
  // Asserted because back() on an empty string is undefined.
  ASSERT_FALSE(own.empty());
  // The folder comes without a closing separator of either kind, so code that appends a file name
  // has to supply one.
  EXPECT_NE(own.back(), '/');
  EXPECT_NE(own.back(), '\\');
  EXPECT_TRUE(std::filesystem::is_directory(PathFromUtf8(own)));
  // Given back word for word, space included, with no need for the folder to exist.
  harness->SetApplicationFolder("/some/where else");
  EXPECT_EQ(toolkit.ApplicationFolder(), "/some/where else");
}

}  // namespace
}  // namespace qvx::testing
