// PickFolder on the real Shell folder browser: a thread timer finds the
// browser from inside its modal loop, reads what it shows and answers as the
// user would (a click on a folder of the tree, then OK or Cancel).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <ole2.h>
#include <shlobj.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "window/folder/BrowserRoot_win32.h"
#include "window/folder/modFolderFunc.h"
#include "window/frmMain.h"
#include "window/win32/WideText.h"

namespace qvx {
namespace {

using win32::WindowText;

// The browser's controls (the Shell's own dialog resource).
constexpr int kBrowserTree = 0x3741;
constexpr int kBrowserTitle = 0x3742;

// Both handles belong to the open dialog, so they are good only while the answer runs, before the
// posted button click closes it.
struct Browser {
  HWND dialog = nullptr;
  HWND tree = nullptr;
};

// A timer callback gets no pointer of the caller's, so the answer waits here. The timer fires on
// the thread that set it, the same one that runs the modal dialog, so one copy per thread is
// enough.
thread_local std::function<void(const Browser&)> answer;
thread_local HWND answered = nullptr;

// EnumThreadWindows calls this for the thread's top-level windows. Class #32770 is shared by
// standard dialogs, so the tree's control id is what tells the folder browser apart.
BOOL CALLBACK FindBrowser(HWND w, LPARAM found) {
  wchar_t kind[16] = {};
  GetClassNameW(w, kind, 16);
  if (IsWindowVisible(w) && lstrcmpW(kind, L"#32770") == 0 && GetDlgItem(w, kBrowserTree) != nullptr) {
    *reinterpret_cast<HWND*>(found) = w;
    // FALSE ends the enumeration at the first match. With no match the caller's handle keeps its
    // null.
    return FALSE;
  }
  return TRUE;
}

// Runs at each tick that the modal loop dispatches, and does nothing until a visible browser
// exists that has not been answered.
void CALLBACK WatchForBrowser(HWND, UINT, UINT_PTR, DWORD) {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindBrowser, reinterpret_cast<LPARAM>(&dialog));
  if (dialog == nullptr || dialog == answered || !answer) return;
  // Marked before answering: the click is only posted, so the dialog is still open afterwards, and
  // a later tick could otherwise answer it twice.
  answered = dialog;
  answer({dialog, GetDlgItem(dialog, kBrowserTree)});
}

// The tree lives on this thread, so the message is a direct call and may write into the local
// buffer. An item that gives no text yields an empty string.
std::string ItemText(HWND tree, HTREEITEM item) {
  wchar_t text[MAX_PATH] = {};
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = MAX_PATH;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  return Utf16ToUtf8(text);
}

HTREEITEM Root(HWND tree) { return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); }

std::vector<std::pair<std::string, HTREEITEM>> Children(HWND tree, HTREEITEM item) {
  // Expanding comes first because a tree that fills its folders on demand has no child items to
  // walk before that.
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
  std::vector<std::pair<std::string, HTREEITEM>> children;
  auto child =
      reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
  while (child != nullptr) {
    children.emplace_back(ItemText(tree, child), child);
    child =
        reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)));
  }
  return children;
}

void Select(HWND tree, HTREEITEM item) {
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

// Posted rather than sent, so the timer callback returns first and the dialog's own loop then
// handles the click and closes.
void Press(const Browser& b, int button) {
  PostMessageW(b.dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(b.dialog, button)));
}

std::wstring FolderPath(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// Where the 32-bit terminals install: the browser's root.
std::string ProgramFilesPath() { return Utf16ToUtf8(FolderPath(CSIDL_PROGRAM_FILESX86)); }

// Gives an empty string for a null list or one that has no file system path. The list stays the
// caller's to free.
std::string PathOf(PIDLIST_ABSOLUTE list) {
  wchar_t path[MAX_PATH] = {};
  return list != nullptr && SHGetPathFromIDListW(list, path) ? Utf16ToUtf8(path) : std::string();
}

// A folder made for one test and removed after it.
class MadeFolder {
 public:
  explicit MadeFolder(std::wstring path) : path_(std::move(path)) { CreateDirectoryW(path_.c_str(), nullptr); }
  // RemoveDirectoryW removes only an empty folder, so a test must leave nothing inside.
  ~MadeFolder() { RemoveDirectoryW(path_.c_str()); }
  // A copy would remove the same folder a second time.
  MadeFolder(const MadeFolder&) = delete;
  MadeFolder& operator=(const MadeFolder&) = delete;

 private:
  std::wstring path_;
};

class PickFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oleReady_ = SUCCEEDED(OleInitialize(nullptr));
    answered = nullptr;
    // With no window, Windows ignores the id passed in and returns a new one, which KillTimer
    // needs later.
    timer_ = SetTimer(nullptr, 0, 20, &WatchForBrowser);
  }
  void TearDown() override {
    KillTimer(nullptr, timer_);
    // The stored answer outlives the test body, while its captures refer to locals of that body
    // that are already gone.
    answer = nullptr;
    // Only a successful OleInitialize may be balanced, and S_FALSE, meaning already initialized,
    // counts as success.
    if (oleReady_) OleUninitialize();
  }

  // PickFolder as cmdDir calls it, with the user's answer given beforehand.
  std::int32_t Pick(std::function<void(const Browser&)> user, std::string& folder) {
    answer = std::move(user);
    // A second browser may get the handle value of the first. Without this reset it would be taken
    // as answered, and its modal loop would wait for ever.
    answered = nullptr;
    return PickFolder(0, nullptr, std::string(kPickFolderTitle), folder);
  }

 private:
  bool oleReady_ = false;
  UINT_PTR timer_ = 0;
};

TEST_F(PickFolderTest, CancellingGivesNotChosenAndLeavesTheFolderAlone) {
  std::string folder = "as before";
  std::string prompt;
  // Starts as true so that the test fails if the answer never runs.
  bool hasTypingField = true;
  const std::int32_t result = Pick(
      [&](const Browser& b) {
        prompt = Utf16ToUtf8(WindowText(GetDlgItem(b.dialog, kBrowserTitle)));
        hasTypingField = FindWindowExW(b.dialog, nullptr, L"Edit", nullptr) != nullptr;
        Press(b, IDCANCEL);
      },
      folder);
  EXPECT_EQ(result, kFolderNotChosen);
  EXPECT_EQ(folder, "as before");
  EXPECT_EQ(prompt, kPickFolderTitle);
  EXPECT_FALSE(hasTypingField);
}

TEST_F(PickFolderTest, TheBrowserOpensAtProgramFilesX86AndTheRootItselfGivesItsPath) {
  std::string folder;
  std::string rootShown;
  const std::int32_t result = Pick(
      [&](const Browser& b) {
        const HTREEITEM root = Root(b.tree);
        rootShown = ItemText(b.tree, root);
        Select(b.tree, root);
        Press(b, IDOK);
      },
      folder);
  EXPECT_EQ(result, kFolderChosen);
  EXPECT_EQ(folder, ProgramFilesPath());
  EXPECT_EQ(rootShown, "Program Files (x86)");
}

// A terminal installed as 32-bit programs are, below Program Files (x86), can
// be chosen; one below the 64-bit Program Files is not in the tree.
TEST_F(PickFolderTest, TheTreeHoldsTheFoldersOfThirtyTwoBitProgramsAndNotTheOthers) {
  // If both were one folder, the second test folder would also stand below the root and its
  // absence could not be checked.
  ASSERT_NE(FolderPath(CSIDL_PROGRAM_FILESX86), FolderPath(CSIDL_PROGRAM_FILES)) << "a 64-bit system has both";
  const MadeFolder terminal32(FolderPath(CSIDL_PROGRAM_FILESX86) + L"\\QVX Test Terminal 32");
  const MadeFolder terminal64(FolderPath(CSIDL_PROGRAM_FILES) + L"\\QVX Test Terminal 64");
  std::vector<std::string> names;
  std::string folder;
  const std::int32_t result = Pick(
      [&](const Browser& b) {
        for (const auto& [name, item] : Children(b.tree, Root(b.tree))) {
          names.push_back(name);
          // The loop goes on after selecting, since the check for the absent name needs the full
          // list.
          if (name == "QVX Test Terminal 32") Select(b.tree, item);
        }
        Press(b, IDOK);
      },
      folder);
  EXPECT_THAT(names, ::testing::Contains("QVX Test Terminal 32"));
  EXPECT_THAT(names, ::testing::Not(::testing::Contains("QVX Test Terminal 64")));
  EXPECT_EQ(result, kFolderChosen);
  EXPECT_EQ(folder, ProgramFilesPath() + "\\QVX Test Terminal 32");
}

// Where the system has no folder for 32-bit programs, the one program-files folder is the root.
HRESULT WINAPI WithoutThirtyTwoBitFolder(HWND owner, int csidl, PIDLIST_ABSOLUTE* list) {
  // Fails for this one id and passes the rest to the Shell, which forces the fallback on a system
  // that has both folders.
  if (csidl == CSIDL_PROGRAM_FILESX86) return E_INVALIDARG;
  return SHGetSpecialFolderLocation(owner, csidl, list);
}
HRESULT WINAPI WithNoFolderAtAll(HWND, int, PIDLIST_ABSOLUTE* list) {
  *list = nullptr;
  return E_FAIL;
}

TEST(BrowserRoot, IsTheThirtyTwoBitProgramFilesFolderElseTheOnlyOneElseNone) {
  PIDLIST_ABSOLUTE root = BrowserRoot(nullptr);
  EXPECT_EQ(PathOf(root), ProgramFilesPath());
  CoTaskMemFree(root);
  root = BrowserRoot(nullptr, WithoutThirtyTwoBitFolder);
  EXPECT_EQ(PathOf(root), Utf16ToUtf8(FolderPath(CSIDL_PROGRAM_FILES)));
  CoTaskMemFree(root);
  EXPECT_EQ(BrowserRoot(nullptr, WithNoFolderAtAll), nullptr);
}

TEST_F(PickFolderTest, AFolderBelowGivesItsPathAndTheNextPickStartsAtTheRootAgain) {
  std::string folder;
  std::string chosenName;
  const std::int32_t first = Pick(
      [&](const Browser& b) {
        const auto children = Children(b.tree, Root(b.tree));
        // With no child there is nothing to select, but OK is still pressed so that the modal loop
        // ends and the assertion below can report it.
        if (!children.empty()) {
          chosenName = children.front().first;
          Select(b.tree, children.front().second);
        }
        Press(b, IDOK);
      },
      folder);
  ASSERT_FALSE(chosenName.empty()) << "Program Files (x86) has no folder to choose";
  EXPECT_EQ(first, kFolderChosen);
  EXPECT_EQ(folder, ProgramFilesPath() + "\\" + chosenName);

  std::string selectedAtStart;
  std::string rootAtStart;
  std::string second = "kept";
  EXPECT_EQ(Pick(
                [&](const Browser& b) {
                  rootAtStart = ItemText(b.tree, Root(b.tree));
                  const auto selected =
                      reinterpret_cast<HTREEITEM>(SendMessageW(b.tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
                  // With no selection the name stays empty, which still differs from chosenName,
                  // asserted above to be non-empty.
                  if (selected != nullptr) selectedAtStart = ItemText(b.tree, selected);
                  Press(b, IDCANCEL);
                },
                second),
            kFolderNotChosen);
  EXPECT_EQ(rootAtStart, "Program Files (x86)");
  EXPECT_NE(selectedAtStart, chosenName);
  EXPECT_EQ(second, "kept");
}

}  // namespace
}  // namespace qvx
