// frmMain on a backend's real window, through its harness: start-up from the
// settings file, the read, selection and spread editing, the write, the folder
// chooser (with PickFolder replaced at its seam) and shut-down. Every file
// lives in a temp folder that stands in for the program's folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "symfile/Format.h"
#include "symfile/testing/FaultyFileSystem.h"
#include "symfile/testing/SelBuilder.h"
#include "symfile/testing/TempDir.h"
#include "symfile/testing/Utf8Paths.h"
#include "terminals/TerminalFinder.h"
#include "terminals/testing/InstalledTerminal.h"
#include "window/CaptionFit.h"
#include "window/PathText.h"
#include "window/SettingsFile.h"
#include "window/frmMain.h"
#include "window/tests/ToolkitHarness.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qvx::testing {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Hands the window's events to the form, which is made after the window.
class Relay final : public FormEvents {
 public:
  FormEvents* target = nullptr;
  void Form_Load() override { Send(&FormEvents::Form_Load); }
  void Form_Unload() override { Send(&FormEvents::Form_Unload); }
  void cmdRead_Click() override { Send(&FormEvents::cmdRead_Click); }
  void cmdWrite_Click() override { Send(&FormEvents::cmdWrite_Click); }
  void cmdDir_Click() override { Send(&FormEvents::cmdDir_Click); }
  void lstSymbol_Click() override { Send(&FormEvents::lstSymbol_Click); }
  void txtSpred_Change() override { Send(&FormEvents::txtSpred_Change); }
  void Form_DropFiles(const std::vector<std::string>& paths) override {
    if (target != nullptr) target->Form_DropFiles(paths);
  }
  bool Form_WouldTakeDrop(const std::vector<std::string>& paths) override {
    return target != nullptr && target->Form_WouldTakeDrop(paths);
  }

 private:
  void Send(void (FormEvents::*handler)()) {
    if (target != nullptr) (target->*handler)();
  }
};

// The demo terminal's file: every digits case, and a name in the terminals' Cyrillic code page.
const std::vector<SelRecord> kRecords = {
    {"EURUSD", 5, 1.23456, 1.23478, 7.0},                // spread 2.2
    {"USDJPY", 3, 110.123, 110.155, 7.0},                // spread 3.2
    {"GBPUSD", 4, 1.2345, 1.2347, 7.0},                  // spread 2
    {"\xC7\xEE\xEB\xEE\xF2\xEE", 2, 99.12, 99.15, 7.0},  // "Золото", spread 3
};
const std::vector<std::string> kNames = {"EURUSD", "USDJPY", "GBPUSD", "Золото"};
const std::vector<double> kSpreads = {2.2, 3.2, 2, 3};

std::string Joined(const std::string& folder, std::string_view name) {
  return folder + kPathSeparator + std::string(name);
}

// A message of the window says what happened once and names the button the
// user presses by its caption.
void ExpectSaidOnce(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t said = 0;
  for (std::size_t at = lower.find("nothing written"); at != std::string::npos;
       at = lower.find("nothing written", at + 1)) {
    ++said;
  }
  for (std::size_t at = lower.find("nothing was written"); at != std::string::npos;
       at = lower.find("nothing was written", at + 1)) {
    ++said;
  }
  EXPECT_LE(said, 1u) << text;
  EXPECT_THAT(text, ::testing::Not(HasSubstr("Read ")));
  const std::size_t named = text.find("(index ");
  EXPECT_TRUE(named == std::string::npos || text.find("(index ", named + 1) == std::string::npos) << text;
  EXPECT_THAT(text, ::testing::Not(HasSubstr("\n")));
}

// A label shows `caption`, or, where it is too wide for the label's font, the
// caption with decimals dropped and the cut mark after the ones kept.
bool ShowsCaption(const std::string& shown, const std::string& caption) {
  if (shown == caption) return true;
  const std::size_t mark = shown.find(kCutMark);
  if (mark == std::string::npos) return false;
  const std::string kept = shown.substr(0, mark);
  const std::string tail = shown.substr(mark + kCutMark.size());
  const std::size_t point = caption.find('.');
  return point != std::string::npos && kept.size() >= point && caption.starts_with(kept) && caption.ends_with(tail);
}

class FormTest : public ::testing::Test {
 protected:
  FormTest() {
    stdfs::create_directories(PathFromUtf8(appFolder));
    stdfs::create_directories(PathFromUtf8(serverFolder));
    WriteBytes(symbolFile, SelFileBytes(kRecords));
    original = ReadBytes(symbolFile);
  }
  ~FormTest() override { Stop(); }

  // The program's start: the form's Load, then the window shows.
  void Start(FileSystem& files = RealFileSystem()) {
    harness = MakeToolkitHarness(relay);
    harness->SetApplicationFolder(appFolder);
    form = std::make_unique<frmMain>(harness->toolkit(), picker, files);
    if (startFile) form->SetStartFile(*startFile);
    relay.target = form.get();
    form->Form_Load();
    harness->ShowWindow();
  }
  void Stop() {
    relay.target = nullptr;
    form.reset();
    harness.reset();
  }
  void Close() {
    harness->UserCloses();
    Stop();
  }
  void StartWithSettings(std::string_view text) {
    WriteText(SettingsFile(), text);
    Start();
  }
  std::string SettingsFile() const { return Joined(appFolder, "qvx.ini"); }
  std::vector<double> Spreads() const {
    std::vector<double> spreads;
    for (const auto& e : form->Table().entries) spreads.push_back(e.spread);
    return spreads;
  }

  TempDir temp;
  std::string appFolder = temp.File("program");
  std::string serverFolder = temp.File("Demo Terminal/history/Demo-Server");
  std::string symbolFile = Joined(serverFolder, "Symbols.sel");
  std::vector<std::uint8_t> original;

  struct Pick {
    std::int32_t flags;
    void* owner;
    std::string title;
  };
  std::vector<Pick> picks;
  std::optional<std::string> pickAnswer;  // the folder the user picks; none: cancelled
  FolderPicker picker = [this](std::int32_t flags, void* owner, const std::string& title, std::string& folder) {
    picks.push_back({flags, owner, title});
    if (!pickAnswer) return kFolderNotChosen;
    folder = *pickAnswer;
    return kFolderChosen;
  };

  std::optional<std::string> startFile;  // given on the command line
  Relay relay;
  std::unique_ptr<ToolkitHarness> harness;
  std::unique_ptr<frmMain> form;
};

TEST_F(FormTest, FirstRunOpensEmptyClosesToTwoEmptyLinesAndTheNextStartReadsTheEmptyPath) {
  Start();
  EXPECT_THAT(harness->Rows(), IsEmpty());
  EXPECT_EQ(harness->Shown(Control::txtSpred), "Spred");
  EXPECT_EQ(harness->Shown(Control::lblBid), "Bid - ");
  EXPECT_EQ(harness->Shown(Control::lblAsk), "Ask - ");
  EXPECT_EQ(harness->Shown(Control::lblBroker), "Broker");
  EXPECT_FALSE(harness->Enabled(Control::cmdWrite));
  EXPECT_FALSE(form->Table().currentIndex.has_value());
  Close();
  EXPECT_EQ(ReadText(SettingsFile()), "\r\n\r\n");

  Start();
  EXPECT_EQ(form->Table().symbolFilePath, "");
  EXPECT_EQ(form->Table().currentIndex, 0.0);
  EXPECT_EQ(harness->Shown(Control::lblBroker), "");  // the read ran, with no terminal in the path
  EXPECT_THAT(harness->Rows(), IsEmpty());
  EXPECT_FALSE(harness->Enabled(Control::cmdWrite));
  EXPECT_THAT(harness->TakeMessages(), IsEmpty());
}

TEST_F(FormTest, EachReadOfAProgramFolderFileNamesTheCopyTheTerminalMayUse) {
  InstalledTerminal terminal(temp.path());
  WriteBytes(Utf8FromPath(terminal.programFile), SelFileBytes(kRecords));
  WriteBytes(Utf8FromPath(terminal.dataFile), SelFileBytes(kRecords));
  const std::string note =
      "This symbol file lies in a terminal's program folder: " + OtherTerminalCopyNote(terminal.dataFile) + ".";
  Start();
  const auto texts = [&] {
    std::vector<std::string> shown;
    for (const ShownMessage& m : harness->TakeMessages()) shown.push_back(m.text);
    return shown;
  };
  form->Form_DropFiles({Utf8FromPath(terminal.programFile)});
  EXPECT_THAT(texts(), ElementsAre(note));
  EXPECT_EQ(harness->Rows(), kNames) << "the file read is still the one dropped";
  EXPECT_EQ(form->Table().symbolFilePath, Utf8FromPath(terminal.programFile));
  harness->UserClicks(Control::cmdRead);
  EXPECT_THAT(texts(), ElementsAre(note)) << "once per read";
  // The file of the window's own tests has no other copy.
  form->Form_DropFiles({symbolFile});
  EXPECT_THAT(harness->TakeMessages(), IsEmpty());
}

TEST_F(FormTest, StartUpRestoresPathAndRowThenReadsListsAndShowsTheRow) {
  StartWithSettings(symbolFile + "\r\n1\r\n");
  EXPECT_EQ(harness->Rows(), kNames);
  EXPECT_EQ(harness->SelectedRow(), 1);
  EXPECT_EQ(harness->Shown(Control::lblBid), "Bid: 110.123");
  EXPECT_EQ(harness->Shown(Control::lblAsk), "Ask: 110.155");
  EXPECT_EQ(harness->Shown(Control::txtSpred), "3.2");
  EXPECT_EQ(harness->Shown(Control::lblBroker), "Demo Terminal");
  EXPECT_TRUE(harness->Enabled(Control::cmdWrite));
  EXPECT_EQ(Spreads(), kSpreads);
  EXPECT_THAT(harness->TakeMessages(), IsEmpty());
}

TEST_F(FormTest, StartUpTakesWhatTheSettingsFileHoldsAndReadsOnlyWithTwoLines) {
  struct Case {
    std::optional<std::string> settings;  // none: no file
    std::string path;
    std::optional<double> index;
  };
  const std::string missing = temp.File("Other Terminal/history/S/Symbols.sel");  // no such file
  const std::vector<Case> cases = {
      {std::nullopt, "", std::nullopt},
      {"", "", std::nullopt},
      {missing, missing, std::nullopt},
      {missing + "\r\n", missing, std::nullopt},
      {"  " + missing + "  \r\n\r\n", missing, 0.0},
      {missing + "\r\n  12  \r\n", missing, 12.0},
      {missing + "\r\n7abc\r\n", missing, 7.0},
      {missing + "\r\nabc\r\n", missing, 0.0},
      {missing + "\n-1\nmore\nlines\n", missing, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.value_or("(no file)"));
    if (c.settings) {
      WriteText(SettingsFile(), *c.settings);
    } else {
      stdfs::remove(PathFromUtf8(SettingsFile()));
    }
    Start();
    EXPECT_EQ(form->Table().symbolFilePath, c.path);
    EXPECT_EQ(form->Table().currentIndex, c.index);
    // The read runs exactly when there were two lines: it puts the terminal's name up.
    EXPECT_EQ(harness->Shown(Control::lblBroker), c.index ? "Other Terminal" : "Broker");
    EXPECT_THAT(harness->Rows(), IsEmpty());
    EXPECT_THAT(harness->TakeMessages(), IsEmpty());
    Stop();
  }
}

TEST_F(FormTest, AOneLineFileLeavesTheListEmptyUntilReadIsPressed) {
  StartWithSettings(symbolFile + "\r\n");
  EXPECT_THAT(harness->Rows(), IsEmpty());
  harness->UserClicks(Control::cmdRead);
  EXPECT_EQ(harness->Rows(), kNames);
  EXPECT_EQ(harness->SelectedRow(), 0);  // an unset row counts as the first
  EXPECT_EQ(harness->Shown(Control::txtSpred), "2.2");
}

TEST_F(FormTest, ClosingSavesThePathAndTheSelectedRowOnlyAndTheNextStartSelectsItAgain) {
  StartWithSettings(symbolFile + "\r\n0\r\nkept by hand\r\n");
  harness->UserSelectsRow(2);
  Close();
  EXPECT_EQ(ReadText(SettingsFile()), symbolFile + "\r\n2\r\n");

  Start();
  EXPECT_EQ(harness->SelectedRow(), 2);
  EXPECT_EQ(harness->Shown(Control::lblBid), "Bid: 1.2345");
  EXPECT_EQ(harness->Shown(Control::txtSpred), "2");
}

// Rows past the 16-bit range: every listed row is selected, shown, edited,
// written, saved and restored as row 3 is.
TEST_F(FormTest, EveryListedRowOfALargeFileWorksAsAnEarlyOneDoes) {
  constexpr int kCount = 40000;
  std::vector<SelRecord> records;
  records.reserve(kCount);
  for (int k = 0; k < kCount; ++k)
    records.push_back({std::string("S").append(std::to_string(k)), 5, 1.1, 1.1002, 1.1002});  // spread 2
  for (const int row : {3, 32768, 35000}) {
    SCOPED_TRACE(row);
    records[static_cast<std::size_t>(row)] = {"PICKED", 5, 1.5, 1.50031, 1.50031};  // spread 3.1
    WriteBytes(symbolFile, SelFileBytes(records));
    StartWithSettings(symbolFile + "\r\n" + std::to_string(row) + "\r\n");
    EXPECT_EQ(harness->SelectedRow(), row);
    EXPECT_EQ(harness->Shown(Control::lblBid), "Bid: 1.5");
    EXPECT_EQ(harness->Shown(Control::lblAsk), "Ask: 1.50031");
    EXPECT_EQ(harness->Shown(Control::txtSpred), "3.1");

    harness->UserSelectsRow(0);
    EXPECT_EQ(harness->Shown(Control::txtSpred), "2");
    harness->UserSelectsRow(row);
    EXPECT_EQ(form->Table().currentIndex, row);
    EXPECT_EQ(harness->Shown(Control::lblAsk), "Ask: 1.50031");
    harness->UserClearsText();
    harness->UserTypes("5");
    const std::vector<double> spreads = Spreads();
    EXPECT_EQ(spreads[static_cast<std::size_t>(row)], 5.0);
    EXPECT_EQ(spreads[static_cast<std::size_t>(row) - 1], 2.0);
    EXPECT_EQ(spreads[0], 2.0);

    harness->UserClicks(Control::cmdWrite);
    EXPECT_THAT(harness->TakeMessages(), IsEmpty());
    const auto bytes = ReadBytes(symbolFile);
    EXPECT_EQ(GetPrice(bytes, format::RecordOffset(row) + format::kAskOffset), 1.5 + 5.0 / 10000);
    EXPECT_EQ(GetPrice(bytes, format::RecordOffset(row) + format::kSecondAskOffset), 1.5 + 5.0 / 10000);
    EXPECT_EQ(GetPrice(bytes, format::RecordOffset(row - 1) + format::kAskOffset), 1.1 + 2.0 / 10000);
    Close();
    EXPECT_EQ(ReadText(SettingsFile()), symbolFile + "\r\n" + std::to_string(row) + "\r\n");

    Start();
    EXPECT_EQ(harness->SelectedRow(), row);
    EXPECT_EQ(harness->Shown(Control::lblAsk), "Ask: 1.5005");
    EXPECT_EQ(harness->Shown(Control::txtSpred), "5");
    Stop();
    records[static_cast<std::size_t>(row)] = records[0];
  }
}

TEST_F(FormTest, ANonAsciiPathIsSavedAndRestoredUnchanged) {
  const std::string folder = temp.File("Терминал Ω/history/Сервер");
  stdfs::create_directories(PathFromUtf8(folder));
  WriteBytes(Joined(folder, "Symbols.sel"), SelFileBytes(kRecords));
  pickAnswer = folder;
  Start();
  harness->UserClicks(Control::cmdDir);
  Close();
  EXPECT_EQ(ReadText(SettingsFile()), Joined(folder, "Symbols.sel") + "\r\n0\r\n");

  Start();
  EXPECT_EQ(form->Table().symbolFilePath, Joined(folder, "Symbols.sel"));
  EXPECT_EQ(harness->Shown(Control::lblBroker), "Терминал Ω");
  EXPECT_EQ(harness->Rows(), kNames);
}

TEST_F(FormTest, AProgramFolderThatCannotBeWrittenClosesWithoutAMessage) {
  appFolder = temp.File("no such folder");
  Start();
  harness->UserCloses();
  EXPECT_FALSE(harness->IsOpen());
  EXPECT_THAT(harness->TakeMessages(), IsEmpty());
  EXPECT_FALSE(stdfs::exists(PathFromUtf8(SettingsFile())));
}

#ifndef _WIN32
// The start-up never waits on what stands at qvx.ini, and the shut-down never writes through it.
TEST_F(FormTest, AFifoOrALinkAtTheSettingsFileNeitherHoldsTheStartNorTakesTheSettings) {
  ASSERT_EQ(::mkfifo(SettingsFile().c_str(), 0600), 0);
  // Should the start-up block in the open, a writer after 10 s lets it go on, and the test fails.
  std::promise<void> startedUp;
  auto watchdog = std::async(std::launch::async, [this, done = startedUp.get_future()] {
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return false;
    const int writer = ::open(SettingsFile().c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    return true;
  });
  Start();
  startedUp.set_value();
  EXPECT_FALSE(watchdog.get()) << "the start-up waited on a FIFO qvx.ini";
  EXPECT_THAT(harness->Rows(), IsEmpty());
  EXPECT_EQ(harness->Shown(Control::lblBroker), "Broker");  // as with no settings file: no read
  Close();
  EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(PathFromUtf8(SettingsFile()))));
  EXPECT_EQ(ReadText(SettingsFile()), "\r\n\r\n");

  stdfs::remove(PathFromUtf8(SettingsFile()));
  stdfs::create_symlink(PathFromUtf8(symbolFile), PathFromUtf8(SettingsFile()));
  Start();
  pickAnswer = serverFolder;
  harness->UserClicks(Control::cmdDir);
  Close();
  EXPECT_EQ(ReadBytes(symbolFile), original);  // the link's target keeps every byte
  EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(PathFromUtf8(SettingsFile()))));
  EXPECT_EQ(ReadText(SettingsFile()), symbolFile + "\r\n0\r\n");
}

// Sets an environment variable for one test, and puts back what was there.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~EnvironmentVariable() { Set(old_); }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(FormTest, AnInstalledProgramKeepsItsSettingsInTheUsersConfigFolder) {
  const std::string installed = InstalledProgramFolder();
  ASSERT_FALSE(installed.empty());
  const std::string besideInstalled = Joined(installed, "qvx.ini");
  if (stdfs::exists(PathFromUtf8(besideInstalled))) GTEST_SKIP() << besideInstalled << " exists on this machine";
  struct Case {
    std::optional<std::string> xdgConfigHome;
    std::string home;
    std::string settings;  // where they go
  };
  const std::vector<Case> cases = {
      {temp.File("xdg"), temp.File("home"), temp.File("xdg/quorvex/qvx.ini")},
      {std::nullopt, temp.File("home"), temp.File("home/.config/quorvex/qvx.ini")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    EnvironmentVariable xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
    EnvironmentVariable home("HOME", c.home);
    appFolder = installed;
    pickAnswer = serverFolder;
    Start();
    harness->UserClicks(Control::cmdDir);
    harness->UserSelectsRow(2);
    Close();
    EXPECT_EQ(ReadText(c.settings), symbolFile + "\r\n2\r\n");  // the folders on the way were made
    EXPECT_FALSE(stdfs::exists(PathFromUtf8(besideInstalled)));
    stdfs::remove(PathFromUtf8(besideInstalled));

    Start();  // read back from the same place
    EXPECT_EQ(harness->Rows(), kNames);
    EXPECT_EQ(harness->SelectedRow(), 2);
    Stop();
  }
  // With no home and no absolute configuration folder it saves nothing, silently, and writes nowhere.
  {
    EnvironmentVariable xdg("XDG_CONFIG_HOME", "relative/config");
    EnvironmentVariable home("HOME", std::nullopt);
    const stdfs::path cwd = stdfs::current_path();
    stdfs::current_path(PathFromUtf8(temp.File("")));
    appFolder = installed;
    pickAnswer = serverFolder;
    Start();
    harness->UserClicks(Control::cmdDir);
    EXPECT_THAT(harness->TakeMessages(), IsEmpty());
    Close();
    EXPECT_FALSE(stdfs::exists(PathFromUtf8(besideInstalled)));
    stdfs::remove(PathFromUtf8(besideInstalled));
    EXPECT_FALSE(stdfs::exists(PathFromUtf8(temp.File("relative"))));
    Start();  // nothing to restore
    EXPECT_EQ(form->Table().symbolFilePath, "");
    EXPECT_THAT(harness->Rows(), IsEmpty());
    Stop();
    stdfs::current_path(cwd);
  }
  // Run from anywhere else, the same surroundings leave the settings beside the program.
  EnvironmentVariable xdg("XDG_CONFIG_HOME", temp.File("xdg"));
  appFolder = temp.File("program");
  Start();
  Close();
  EXPECT_EQ(ReadText(SettingsFile()), "\r\n\r\n");
}
#endif

TEST_F(FormTest, ClickingARowShowsBidAskAndSpreadAndChangesNoSpread) {
  StartWithSettings(symbolFile + "\r\n1\r\n");
  harness->UserSelectsRow(0);
  EXPECT_EQ(harness->Shown(Control::lblBid), "Bid: 1.23456");
  EXPECT_EQ(harness->Shown(Control::lblAsk), "Ask: 1.23478");
  EXPECT_EQ(harness->Shown(Control::txtSpred), "2.2");
  harness->UserSelectsRow(3);
  EXPECT_EQ(harness->Shown(Control::lblBid), "Bid: 99.12");
  EXPECT_EQ(harness->Shown(Control::txtSpred), "3");
  EXPECT_EQ(form->Table().currentIndex, 3.0);
  EXPECT_EQ(Spreads(), kSpreads);
}

TEST_F(FormTest, TypedTextBecomesTheCurrentSpreadAndNoOtherOne) {
  const std::vector<std::pair<std::string, double>> typed = {
      {"2,5", 2.5},    {"2.5", 2.5}, {"1,234.5", 1.234}, {"", 0.0},    {"x5", 0.0},    {"-3", -3.0},
      {"12abc", 12.0}, {"inf", 0.0}, {"-inf", 0.0},      {"nan", 0.0}, {"1e400", 0.0}, {"0", 0.0},
  };
  StartWithSettings(symbolFile + "\r\n1\r\n");
  for (const auto& [text, spread] : typed) {
    SCOPED_TRACE(text);
    harness->UserClearsText();
    harness->UserTypes(text);
    EXPECT_EQ(Spreads(), (std::vector<double>{2.2, spread, 2, 3}));
  }
}

TEST_F(FormTest, ATypedSpreadIsShownAgainAfterVisitingAnotherRow) {
  StartWithSettings(symbolFile + "\r\n1\r\n");
  harness->UserClearsText();
  harness->UserTypes("5");
  harness->UserSelectsRow(0);
  EXPECT_EQ(harness->Shown(Control::txtSpred), "2.2");
  harness->UserSelectsRow(1);
  EXPECT_EQ(harness->Shown(Control::txtSpred), "5");
  EXPECT_EQ(Spreads(), (std::vector<double>{2.2, 5, 2, 3}));
}

TEST_F(FormTest, WriteStoresEveryAskSilentlyAndTheNextReadShowsTheNewAsks) {
  StartWithSettings(symbolFile + "\r\n0\r\n");
  harness->UserClearsText();
  harness->UserTypes("5");
  harness->UserClicks(Control::cmdWrite);
  EXPECT_THAT(harness->TakeMessages(), IsEmpty());
  EXPECT_EQ(harness->Shown(Control::lblAsk), "Ask: 1.23478");  // nothing is refreshed by the write

  // bid + spread / pips per unit, unrounded.
  const std::vector<double> asks = {
      0x1.3c2ce4649906dp+0,  // 1.23456 + 5 / 10000 = 1.23506
      0x1.b89eb851eb852p+6,  // 110.123 + 3.2 / 100 = 110.155
      0x1.3c154c985f06fp+0,  // 1.2345 + 2 / 10000 = 1.2347
      0x1.8c9999999999ap+6,  // 99.12 + 3 / 100 = 99.15
  };
  std::vector<std::uint8_t> expected = original;
  for (std::size_t i = 0; i < asks.size(); ++i) {
    PutPrice(expected, format::RecordOffset(i) + format::kAskOffset, asks[i]);
    PutPrice(expected, format::RecordOffset(i) + format::kSecondAskOffset, asks[i]);
  }
  EXPECT_EQ(ReadBytes(symbolFile), expected);

  harness->UserClicks(Control::cmdRead);
  EXPECT_EQ(harness->SelectedRow(), 0);
  EXPECT_EQ(harness->Shown(Control::lblAsk), "Ask: 1.23506");  // 1.2350599999999998 as a trader reads it
  EXPECT_EQ(harness->Shown(Control::txtSpred), "5");
  EXPECT_EQ(Spreads(), (std::vector<double>{5, 3.2, 2, 3}));
}

TEST_F(FormTest, ASpreadFinerThanATenthIsWrittenUnrounded) {
  StartWithSettings(symbolFile + "\r\n0\r\n");
  harness->UserClearsText();
  harness->UserTypes("1,25");
  harness->UserClicks(Control::cmdWrite);
  EXPECT_THAT(harness->TakeMessages(), IsEmpty());
  // 1.23456 + 1.25 / 10000 = 0x1.3c1450efdc9c5p+0 (1.234685), little-endian; a
  // spread rounded to 1.3 first would give 0x1.3c14a4d2b2bfep+0.
  const std::vector<std::uint8_t> ask = {0xC5, 0xC9, 0xFD, 0x0E, 0x45, 0xC1, 0xF3, 0x3F};
  const auto after = ReadBytes(symbolFile);
  for (const std::size_t field : {format::kAskOffset, format::kSecondAskOffset}) {
    const auto begin = after.begin() + static_cast<std::ptrdiff_t>(format::RecordOffset(0) + field);
    EXPECT_EQ(std::vector<std::uint8_t>(begin, begin + format::kPriceSize), ask) << "field at " << field;
  }
  EXPECT_EQ(ChangedOutsideAsks(original, after), "");
}

// A file with the header and no complete record lists nothing and leaves
// Write disabled: there is nothing it could write.
TEST_F(FormTest, AFileWithoutARecordListsNothingAndWriteStaysDisabled) {
  const std::vector<std::uint8_t> demo = SelFileBytes(kRecords);
  const struct {
    const char* what;
    std::size_t size;
  } kCases[] = {{"the header alone", 4}, {"the header and 127 bytes of a record", 131}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteBytes(symbolFile, std::vector<std::uint8_t>(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(c.size)));
    StartWithSettings(symbolFile + "\r\n0\r\n");
    EXPECT_THAT(harness->Rows(), IsEmpty());
    EXPECT_EQ(harness->SelectedRow(), -1);
    EXPECT_FALSE(harness->Enabled(Control::cmdWrite));
    EXPECT_EQ(harness->Shown(Control::lblBroker), "Demo Terminal");
    EXPECT_EQ(harness->Shown(Control::lblBid), "Bid - ");
    EXPECT_THAT(harness->TakeMessages(), IsEmpty());
    harness->UserClicks(Control::cmdRead);
    EXPECT_THAT(harness->Rows(), IsEmpty());
    EXPECT_FALSE(harness->Enabled(Control::cmdWrite));
    Stop();
  }
}

TEST_F(FormTest, ReadAgainKeepsTheSelectedRowAndDropsSpreadsNotWritten) {
  StartWithSettings(symbolFile + "\r\n0\r\n");
  harness->UserSelectsRow(3);
  harness->UserClearsText();
  harness->UserTypes("9");
  harness->UserClicks(Control::cmdRead);
  EXPECT_EQ(harness->Rows(), kNames);
  EXPECT_EQ(harness->SelectedRow(), 3);
  EXPECT_EQ(harness->Shown(Control::lblBid), "Bid: 99.12");
  EXPECT_EQ(harness->Shown(Control::txtSpred), "3");
  EXPECT_EQ(Spreads(), kSpreads);
}

TEST_F(FormTest, ARowIndexIsRoundedToTheNearestRowAndOneNamingNoRowSelectsNothing) {
  const std::vector<std::pair<std::string, int>> rows = {
      {"0.4", 0}, {"1.5", 2}, {"2.5", 2}, {"-0.5", 0}, {"4", -1}, {"-1", -1}, {"40000", -1}, {"1e400", -1},
  };
  for (const auto& [line2, row] : rows) {
    SCOPED_TRACE(line2);
    StartWithSettings(symbolFile + "\r\n" + line2 + "\r\n");
    EXPECT_EQ(harness->Rows(), kNames);
    EXPECT_TRUE(harness->Enabled(Control::cmdWrite));
    EXPECT_EQ(harness->SelectedRow(), row);
    if (row < 0) {
      EXPECT_EQ(harness->Shown(Control::lblBid), "Bid - ");
      EXPECT_EQ(harness->Shown(Control::lblAsk), "Ask - ");
      harness->UserTypes("8");  // no entry is current: nothing is stored
      EXPECT_EQ(Spreads(), kSpreads);
    } else {
      EXPECT_EQ(form->Table().currentIndex, row);
    }
    Stop();
  }
}

TEST_F(FormTest, ABoxEditedBeforeAnyReadChangesNothing) {
  Start();
  harness->UserTypes("7");
  harness->UserClearsText();
  EXPECT_THAT(form->Table().entries, IsEmpty());
  EXPECT_THAT(harness->TakeMessages(), IsEmpty());
}

TEST_F(FormTest, CancellingTheFolderChooserChangesNothing) {
  StartWithSettings(symbolFile + "\r\n1\r\n");
  harness->UserClicks(Control::cmdDir);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].flags, 0);
  EXPECT_EQ(picks[0].owner, nullptr);
  EXPECT_EQ(picks[0].title, kPickFolderTitle);
  EXPECT_EQ(form->Table().symbolFilePath, symbolFile);
  EXPECT_EQ(harness->Rows(), kNames);
  EXPECT_EQ(harness->SelectedRow(), 1);
  EXPECT_EQ(harness->Shown(Control::lblBid), "Bid: 110.123");
  Close();
  EXPECT_EQ(ReadText(SettingsFile()), symbolFile + "\r\n1\r\n");
}

// A folder chosen in the chooser: its symbol file is read, whatever its
// case, or the list stays empty; either way the path is kept for the next start.
TEST_F(FormTest, AChosenFolderIsReadAndKept) {
  struct Case {
    const char* what;
    std::optional<std::string> settings;  // none: no settings file
    std::string folder;                   // chosen; under temp unless it is the demo server's
    std::string fileName;                 // the file placed in it; empty: none
    std::string fixture;                  // what that file holds; empty: the demo terminal's records
    std::vector<std::string> firstRows;   // the first rows listed, and how many there are
    std::size_t rowCount;
    int selectedRow;
    std::string bid, ask, spread, broker;
    bool canWrite;
    std::string savedRow;  // line 2 of the settings file after closing
  };
  const std::vector<Case> cases = {
      {"the demo terminal's folder: its file, the first row selected", std::nullopt, serverFolder, "", "", kNames, 4, 0,
       "Bid: 1.23456", "Ask: 1.23478", "2.2", "Demo Terminal", true, "0"},
      {"a folder without a symbol file: nothing listed, the last row shown stays",
       symbolFile + "\r\n2\r\n",
       temp.File("Empty Terminal/history/Nothing"),
       "",
       "",
       {},
       0,
       -1,
       "Bid: 1.2345",
       "Ask: 1.2347",
       "2",
       "Empty Terminal",
       true,
       "2"},
      {"the terminal's own file under its lower-case name",
       std::nullopt,
       temp.File("MetaTrader/history/Broker-Live"),
       "symbols.sel",
       QVX_FIXTURE_DIR "/terminal-13.sel",
       {"USDCHF", "GBPUSD"},
       13,
       0,
       "Bid: 0.95612",
       "Ask: 0.95621",
       "0.9",
       "MetaTrader",
       true,
       "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::create_directories(PathFromUtf8(c.folder));
    if (!c.fileName.empty()) {
      WriteBytes(Joined(c.folder, c.fileName), c.fixture.empty() ? SelFileBytes(kRecords) : ReadBytes(c.fixture));
    }
    if (c.settings) {
      WriteText(SettingsFile(), *c.settings);
    } else {
      stdfs::remove(PathFromUtf8(SettingsFile()));
    }
    Start();
    pickAnswer = c.folder;
    harness->UserClicks(Control::cmdDir);
    const std::string path = form->Table().symbolFilePath;
    if (c.fileName.empty() || c.fileName == "Symbols.sel") {
      EXPECT_EQ(path, Joined(c.folder, "Symbols.sel"));
    } else {  // where names are case-blind the exact name answers for the file too
      EXPECT_EQ(stdfs::canonical(PathFromUtf8(path)), stdfs::canonical(PathFromUtf8(Joined(c.folder, c.fileName))));
    }
    const auto rows = harness->Rows();
    ASSERT_EQ(rows.size(), c.rowCount);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(c.firstRows.size())),
              c.firstRows);
    if (c.rowCount > 0) {
      EXPECT_EQ(harness->SelectedRow(), c.selectedRow);
    }
    EXPECT_EQ(harness->Shown(Control::lblBid), c.bid);
    EXPECT_EQ(harness->Shown(Control::lblAsk), c.ask);
    EXPECT_EQ(harness->Shown(Control::txtSpred), c.spread);
    EXPECT_EQ(harness->Shown(Control::lblBroker), c.broker);
    EXPECT_EQ(harness->Enabled(Control::cmdWrite), c.canWrite);
    EXPECT_THAT(harness->TakeMessages(), IsEmpty());
    Close();
    EXPECT_EQ(ReadText(SettingsFile()), path + "\r\n" + c.savedRow + "\r\n");
  }
}

// A file manager's drop: the file or its folder is read as a chooser pick
// would be, and saved at closing; anything else dropped changes nothing.
TEST_F(FormTest, ADroppedSymbolFileOrItsFolderIsReadAndSavedAndAnythingElseIgnored) {
  const std::string otherFolder = temp.File("Other Terminal/history/Live-Server");
  const std::string otherFile = Joined(otherFolder, "Symbols.sel");
  const std::string emptyFolder = temp.File("Empty Terminal/history/Nothing");
  stdfs::create_directories(PathFromUtf8(otherFolder));
  stdfs::create_directories(PathFromUtf8(emptyFolder));
  WriteBytes(otherFile, SelFileBytes({{"XAUUSD", 2, 1900.5, 1901.25, 7.0}, {"BTCUSD", 1, 42000.5, 42010.5, 7.0}}));
  WriteText(Joined(otherFolder, "notes.txt"), "not a symbol file");
  const struct {
    const char* what;
    std::vector<std::string> dropped;
    bool taken;
  } kCases[] = {
      {"the file", {otherFile}, true},
      {"its folder", {otherFolder}, true},
      {"two files", {otherFile, symbolFile}, false},
      {"a file of another name", {Joined(otherFolder, "notes.txt")}, false},
      {"a folder without the file", {emptyFolder}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    StartWithSettings(symbolFile + "\r\n1\r\n");
    const bool took = harness->UserDrops(c.dropped);
    // A window that can refuse a drop takes only one it reads, and as a copy.
    EXPECT_EQ(took, c.taken || !harness->CanRefuseDrops());
    if (c.taken) {
      EXPECT_EQ(form->Table().symbolFilePath, otherFile);
      EXPECT_THAT(harness->Rows(), ElementsAre("XAUUSD", "BTCUSD"));
      EXPECT_EQ(harness->SelectedRow(), 1);
      EXPECT_EQ(harness->Shown(Control::lblBid), "Bid: 42000.5");
      EXPECT_EQ(harness->Shown(Control::lblBroker), "Other Terminal");
    } else {
      EXPECT_EQ(form->Table().symbolFilePath, symbolFile);
      EXPECT_EQ(harness->Rows(), kNames);
      EXPECT_EQ(harness->SelectedRow(), 1);
      EXPECT_EQ(harness->Shown(Control::lblBroker), "Demo Terminal");
    }
    EXPECT_THAT(harness->TakeMessages(), IsEmpty());
    Close();
    EXPECT_EQ(ReadText(SettingsFile()), (c.taken ? otherFile : symbolFile) + "\r\n1\r\n");
  }
}

// The program started with a symbol file on its command line reads it as a
// drop of it would; qvx.ini's row is taken only when qvx.ini names that file.
TEST_F(FormTest, AFileGivenAtTheStartIsReadAndSavedWithQvxInisRowOnlyWhenItNamesTheSameFile) {
  const std::string otherFolder = temp.File("Other Terminal/history/Live-Server");
  const std::string otherFile = Joined(otherFolder, "Symbols.sel");
  stdfs::create_directories(PathFromUtf8(otherFolder));
  WriteBytes(otherFile, SelFileBytes({{"XAUUSD", 2, 1900.5, 1901.25, 7.0},
                                      {"BTCUSD", 1, 42000.5, 42010.5, 7.0},
                                      {"ETHUSD", 2, 2000.5, 2001.5, 7.0}}));
  const struct {
    const char* what;
    std::optional<std::string> settings;  // qvx.ini before the start; none: no file
    std::string given;
    int row;
    std::string saved;
  } kCases[] = {
      {"the file qvx.ini names", otherFile + "\r\n2\r\n", otherFile, 2, otherFile + "\r\n2\r\n"},
      {"another file than qvx.ini names", symbolFile + "\r\n2\r\n", otherFile, 0, otherFile + "\r\n0\r\n"},
      {"no qvx.ini", std::nullopt, otherFile, 0, otherFile + "\r\n0\r\n"},
      {"a qvx.ini of one line naming it", otherFile + "\r\n", otherFile, 0, otherFile + "\r\n0\r\n"},
      {"a row qvx.ini names that the file lacks", otherFile + "\r\n7\r\n", otherFile, -1, otherFile + "\r\n7\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    stdfs::remove(PathFromUtf8(SettingsFile()), ignored);
    if (c.settings) WriteText(SettingsFile(), *c.settings);
    startFile = c.given;
    Start();
    EXPECT_EQ(form->Table().symbolFilePath, otherFile);
    EXPECT_THAT(harness->Rows(), ElementsAre("XAUUSD", "BTCUSD", "ETHUSD"));
    EXPECT_EQ(harness->SelectedRow(), c.row);
    EXPECT_EQ(harness->Shown(Control::lblBroker), "Other Terminal");
    EXPECT_TRUE(harness->Enabled(Control::cmdWrite));
    EXPECT_THAT(harness->TakeMessages(), IsEmpty());
    Close();
    EXPECT_EQ(ReadText(SettingsFile()), c.saved);
  }
  EXPECT_EQ(ReadBytes(symbolFile), original);
}

TEST_F(FormTest, PricesShowAsATraderReadsThemAndTheBoxKeepsEveryDigitOfASpread) {
  WriteBytes(symbolFile, SelFileBytes({
                             {"BTCUSD", 2, 100000, 100000.5, 0},          // today "1e+05"
                             {"TINY", 5, 0.00001, 0.000012345, 0},        // today "1e-05"
                             {"NOISE", 5, 0.30000000000000004, 0.3, 0},   // today every digit
                             {"HUGE", 0, 1e15, 123456789012345678.0, 0},  // beyond prices: an exponent
                         }));
  StartWithSettings(symbolFile + "\r\n0\r\n");
  const std::vector<std::vector<std::string>> shown = {
      {"Bid: 100000", "Ask: 100000.5", "50"},
      {"Bid: 0.00001", "Ask: 0.000012345", "0"},
      {"Bid: 0.3", "Ask: 0.3", "0"},
      {"Bid: 1e+15", "Ask: 1.23456789012346e+17", "1.2245678901234568e+21"},
  };
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    harness->UserSelectsRow(row);
    EXPECT_PRED2(ShowsCaption, harness->Shown(Control::lblBid), shown[row][0]);
    EXPECT_PRED2(ShowsCaption, harness->Shown(Control::lblAsk), shown[row][1]);
    EXPECT_EQ(harness->Shown(Control::txtSpred), shown[row][2]);
  }
  EXPECT_EQ(Spreads()[3], 1.2245678901234568e21);  // showing it did not change it

  // A typed spread that fifteen digits would not read back as is shown with more.
  harness->UserSelectsRow(2);
  harness->UserClearsText();
  harness->UserTypes("0.30000000000000004");
  harness->UserSelectsRow(0);
  harness->UserSelectsRow(2);
  EXPECT_EQ(harness->Shown(Control::txtSpred), "0.30000000000000004");
  EXPECT_EQ(Spreads()[2], 0.30000000000000004);
}

// A spread that is not a number, from the file's own prices: the box shows
// "nan" each time such a row is selected, whatever the row before showed, and
// showing it never turns it into a number. A record whose bid is not a number
// keeps every byte at a write, and what is typed for it is not kept.
TEST_F(FormTest, ASpreadThatIsNoNumberShowsAsNanEveryTimeAndOnlyATypedSpreadOverAFiniteBidIsWritten) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kMax = std::numeric_limits<double>::max();
  const std::vector<SelRecord> records = {
      {"EURUSD", 5, 1.23456, 1.23478, 1.23478},
      {"NOBID1", 5, kNaN, 1.5, 1.5},   // a bid that is no number, an ask that is one
      {"NOBID2", 5, kNaN, kNaN, 2.5},  // neither is
      {"XAUHUGE", 5, kMax, kMax, 0},   // its spread in pips overflows: NaN
      {"GBPUSD", 4, 1.2345, 1.2347, 0},
  };
  WriteBytes(symbolFile, SelFileBytes(records));
  const auto before = ReadBytes(symbolFile);
  StartWithSettings(symbolFile + "\r\n1\r\n");
  EXPECT_EQ(harness->Shown(Control::txtSpred), "nan");
  for (const int row : {2, 3, 1, 0, 3, 2, 4, 1}) {  // NaN after NaN, and after a number
    SCOPED_TRACE(row);
    harness->UserSelectsRow(row);
    EXPECT_EQ(harness->Shown(Control::txtSpred), row == 0 ? "2.2" : row == 4 ? "2" : "nan");
  }
  for (const std::size_t k : {1u, 2u, 3u}) EXPECT_TRUE(std::isnan(Spreads()[k])) << k;

  // What is typed for a record without a bid is not kept; shown again, it is "nan".
  harness->UserSelectsRow(2);
  harness->UserClearsText();
  harness->UserTypes("5");
  EXPECT_TRUE(std::isnan(Spreads()[2]));
  harness->UserSelectsRow(1);
  harness->UserSelectsRow(2);
  EXPECT_EQ(harness->Shown(Control::txtSpred), "nan");

  // XAUHUGE's own spread gives no ask: nothing is written, and the message says to type one.
  harness->UserClicks(Control::cmdWrite);
  auto messages = harness->TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0].text, HasSubstr("Nothing was written"));
  EXPECT_THAT(messages[0].text, HasSubstr("XAUHUGE (index 3)"));
  EXPECT_THAT(messages[0].text, HasSubstr("file's own prices"));
  EXPECT_THAT(messages[0].text, ::testing::Not(HasSubstr("smaller")));
  EXPECT_EQ(ReadBytes(symbolFile), before);

  // A spread typed there that still gives no ask: the message says to type a smaller one.
  harness->UserSelectsRow(3);
  harness->UserClearsText();
  harness->UserTypes("1e308");
  harness->UserClicks(Control::cmdWrite);
  messages = harness->TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0].text, HasSubstr("XAUHUGE (index 3)"));
  EXPECT_THAT(messages[0].text, HasSubstr("smaller"));
  EXPECT_EQ(ReadBytes(symbolFile), before);

  // Typed there, its spread goes in; the records without a bid keep every byte.
  harness->UserClearsText();
  harness->UserTypes("1");
  harness->UserClicks(Control::cmdWrite);
  const auto after = ReadBytes(symbolFile);
  EXPECT_EQ(GetPrice(after, format::RecordOffset(3) + format::kAskOffset), kMax + 1.0 / 10000);
  EXPECT_EQ(GetPrice(after, format::RecordOffset(4) + format::kAskOffset), 1.2345 + 2.0 / 10000);
  for (const std::size_t k : {1u, 2u}) {
    EXPECT_TRUE(std::equal(before.begin() + format::RecordOffset(k), before.begin() + format::RecordOffset(k + 1),
                           after.begin() + format::RecordOffset(k)))
        << "record " << k << " changed";
  }
  // The write went in, and one message says how many records it left.
  messages = harness->TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0].text, HasSubstr("2 records"));
  EXPECT_THAT(messages[0].text, HasSubstr("not a number"));
}

// Another writer (qvx set, here the core's save itself) changes one ask after
// the window's read: the window's write undoes nothing, names that symbol and
// says to read again. Writing twice without reading works, as does a write after reading.
TEST_F(FormTest, AWriteNeverUndoesWhatAnotherProgramWroteAndTwoWritesWithoutAReadBothGoIn) {
  StartWithSettings(symbolFile + "\r\n0\r\n");
  harness->UserClearsText();
  harness->UserTypes("5");
  harness->UserClicks(Control::cmdWrite);
  harness->UserClearsText();
  harness->UserTypes("6");
  harness->UserClicks(Control::cmdWrite);  // again, without a read in between
  EXPECT_THAT(harness->TakeMessages(), IsEmpty());
  EXPECT_EQ(GetPrice(ReadBytes(symbolFile), format::RecordOffset(0) + format::kAskOffset), 1.23456 + 6.0 / 10000);

  SymbolTable other;
  other.symbolFilePath = symbolFile;
  ASSERT_TRUE(LoadSymbolFile(other));
  other.entries[2].spread = 9;
  ASSERT_TRUE(SaveSymbolFile(other).ok());
  const auto theirs = ReadBytes(symbolFile);

  harness->UserSelectsRow(1);
  harness->UserClearsText();
  harness->UserTypes("4");
  harness->UserClicks(Control::cmdWrite);
  auto shown = harness->TakeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_THAT(shown[0].text, HasSubstr("Nothing was written"));
  EXPECT_THAT(shown[0].text, HasSubstr("GBPUSD (index 2)"));
  EXPECT_THAT(shown[0].text, HasSubstr("\"Читать\""));
  ExpectSaidOnce(shown[0].text);
  EXPECT_EQ(ReadBytes(symbolFile), theirs);

  harness->UserClicks(Control::cmdRead);  // drops the 4 typed since
  EXPECT_EQ(Spreads(), (std::vector<double>{6, 3.2, 9, 3}));
  harness->UserClearsText();
  harness->UserTypes("4");
  harness->UserClicks(Control::cmdWrite);
  EXPECT_THAT(harness->TakeMessages(), IsEmpty());
  const auto bytes = ReadBytes(symbolFile);
  EXPECT_EQ(GetPrice(bytes, format::RecordOffset(1) + format::kAskOffset), 110.123 + 4.0 / 100);
  EXPECT_EQ(GetPrice(bytes, format::RecordOffset(2) + format::kAskOffset),
            GetPrice(theirs, format::RecordOffset(2) + format::kAskOffset));
}

// Another program rewrites a record just as its ask goes in: the message names
// that symbol, says its ask may be stale and what stands, and says to read again.
TEST_F(FormTest, ARecordRewrittenWhileItIsWrittenIsNamedAndTheUserToldToReadAgain) {
  FaultyFileSystem files(RealFileSystem());
  WriteText(SettingsFile(), symbolFile + "\r\n0\r\n");
  Start(files);
  files.afterStore = [](std::uint64_t offset, std::span<std::uint8_t> record) {
    if (offset != format::RecordOffset(2)) return;
    record[format::kBidOffset] ^= 1;  // a new bid, just too late for the check before the store
  };
  harness->UserClicks(Control::cmdWrite);
  const auto shown = harness->TakeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_THAT(shown[0].text, HasSubstr("GBPUSD (index 2)"));
  EXPECT_THAT(shown[0].text, HasSubstr("stale"));
  EXPECT_THAT(shown[0].text, HasSubstr("records before it hold their new asks"));
  EXPECT_THAT(shown[0].text, HasSubstr("\"Читать\""));
  ExpectSaidOnce(shown[0].text);
}

TEST_F(FormTest, AWriteToAFileThatWasNeverThereSaysSo) {
  const std::string empty = temp.File("Empty Terminal/history/Nothing");
  stdfs::create_directories(PathFromUtf8(empty));
  StartWithSettings(symbolFile + "\r\n0\r\n");  // a read enables cmdWrite
  pickAnswer = empty;
  harness->UserClicks(Control::cmdDir);
  harness->UserClicks(Control::cmdWrite);
  const auto shown = harness->TakeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_THAT(shown[0].text, HasSubstr("Nothing was written: there is no symbol file there"));
  EXPECT_THAT(shown[0].text, ::testing::Not(HasSubstr("any more")));
  EXPECT_FALSE(stdfs::exists(PathFromUtf8(Joined(empty, "Symbols.sel"))));
}

TEST_F(FormTest, AWriteThatPutsNothingInSaysSoAndWhy) {
  struct Case {
    std::string what;
    std::function<void(const std::string& file, const std::vector<std::uint8_t>& original)> spoil;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"file gone",
       [](const std::string& file, const auto&) { stdfs::remove(PathFromUtf8(file)); },
       {"Nothing was written", "not there"}},
      {"record changed",
       [](const std::string& file, const std::vector<std::uint8_t>& original) {
         auto bytes = original;
         PutPrice(bytes, format::RecordOffset(1) + format::kBidOffset, 111.0);
         WriteBytes(file, bytes);
       },
       {"Nothing was written", "USDJPY (index 1)", "changed", "\"Читать\""}},
      {"file shortened",
       [](const std::string& file, const std::vector<std::uint8_t>& original) {
         auto bytes = original;
         bytes.resize(format::RecordOffset(2));
         WriteBytes(file, bytes);
       },
       {"Nothing was written", "GBPUSD (index 2)", "changed", "\"Читать\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(symbolFile, original);
    StartWithSettings(symbolFile + "\r\n0\r\n");
    c.spoil(symbolFile, original);
    const bool existed = stdfs::exists(PathFromUtf8(symbolFile));
    const auto before = existed ? ReadBytes(symbolFile) : std::vector<std::uint8_t>{};
    harness->UserClicks(Control::cmdWrite);
    const auto shown = harness->TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Quorvex");
    for (const std::string& words : c.said) EXPECT_THAT(shown[0].text, HasSubstr(words));
    ExpectSaidOnce(shown[0].text);
    EXPECT_EQ(stdfs::exists(PathFromUtf8(symbolFile)), existed);
    if (existed) {
      EXPECT_EQ(ReadBytes(symbolFile), before);
    }
    Stop();
  }
}

TEST_F(FormTest, AWriteThatFailsOnTheWaySaysHowFarItGot) {
  FaultyFileSystem files(RealFileSystem());
  WriteText(SettingsFile(), symbolFile + "\r\n0\r\n");
  Start(files);

  files.RefuseWriting();
  harness->UserClicks(Control::cmdWrite);
  auto shown = harness->TakeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_THAT(shown[0].text, HasSubstr("Nothing was written"));
  EXPECT_THAT(shown[0].text, HasSubstr("Permission denied"));
  ExpectSaidOnce(shown[0].text);
  EXPECT_EQ(ReadBytes(symbolFile), original);

  files.RefuseWriting(false);
  files.RefuseLocks();  // a file system that takes no locks
  harness->UserClicks(Control::cmdWrite);
  shown = harness->TakeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_THAT(shown[0].text, HasSubstr("Nothing was written"));
  EXPECT_THAT(shown[0].text, HasSubstr("refuses locks"));
  EXPECT_THAT(shown[0].text, HasSubstr("--no-lock"));
  ExpectSaidOnce(shown[0].text);
  EXPECT_EQ(ReadBytes(symbolFile), original);

  files.RefuseLocks(false);
  files.FailWritesFrom(format::RecordOffset(2), format::RecordOffset(3));
  harness->UserClicks(Control::cmdWrite);
  shown = harness->TakeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_THAT(shown[0].text, HasSubstr("The write stopped"));
  EXPECT_THAT(shown[0].text, HasSubstr("GBPUSD (index 2)"));
  ExpectSaidOnce(shown[0].text);
  const auto bytes = ReadBytes(symbolFile);
  EXPECT_EQ(GetPrice(bytes, format::RecordOffset(1) + format::kAskOffset), 0x1.b89eb851eb852p+6);  // 110.155
  EXPECT_EQ(GetPrice(bytes, format::RecordOffset(3) + format::kAskOffset), 99.15);

  // What that write stored is what the window last wrote: the next write, without a read, goes in.
  files.StopFailingWrites();
  harness->UserClicks(Control::cmdWrite);
  EXPECT_THAT(harness->TakeMessages(), IsEmpty());
  EXPECT_EQ(GetPrice(ReadBytes(symbolFile), format::RecordOffset(3) + format::kAskOffset), 99.12 + 3.0 / 100);

  files.FailFlushes();
  harness->UserClicks(Control::cmdWrite);
  shown = harness->TakeMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_THAT(shown[0].text, HasSubstr("did not confirm"));
  ExpectSaidOnce(shown[0].text);
}

}  // namespace
}  // namespace qvx::testing
