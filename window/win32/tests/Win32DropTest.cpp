// Files dropped on the real Win32 window: a DROPFILES block built as the
// Shell builds it (wide paths, each NUL-ended, a second NUL closing the list),
// sent as WM_DROPFILES; the form gets exactly those paths, in UTF-8, in order.
// Also the list filled in one operation as automation tools read it back.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "window/MainWindow.h"

namespace qvx {
namespace {

// A form that only keeps what was dropped on it.
class DropRecorder final : public FormEvents {
 public:
  void Form_Load() override {}
  void Form_Unload() override {}
  void cmdRead_Click() override {}
  void cmdWrite_Click() override {}
  void cmdDir_Click() override {}
  void lstSymbol_Click() override {}
  void txtSpred_Change() override {}
  void Form_DropFiles(const std::vector<std::string>& paths) override { drops.push_back(paths); }

  std::vector<std::vector<std::string>> drops;
};

// The drop's memory as a file manager hands it over: a DROPFILES header, then the wide paths.
HGLOBAL DropBlock(const std::vector<std::wstring>& paths) {
  std::size_t chars = 1;  // the list's closing NUL
  for (const std::wstring& p : paths) chars += p.size() + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  if (block == nullptr) return nullptr;
  auto* header = static_cast<DROPFILES*>(GlobalLock(block));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(header) + sizeof(DROPFILES));
  for (const std::wstring& p : paths) {
    std::memcpy(text, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
    text += p.size() + 1;
  }
  GlobalUnlock(block);
  return block;
}

TEST(Win32Drop, TheWindowAcceptsFilesFromAFileManager) {
  MainWindow window;
  const auto root = static_cast<HWND>(window.NativeHandle());
  EXPECT_TRUE(GetWindowLongPtrW(root, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
}

TEST(Win32Drop, TheFormGetsEveryDroppedPathInUtf8InTheOrderDropped) {
  struct Case {
    const char* what;
    std::vector<std::wstring> dropped;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a folder", {L"C:\\Program Files\\Demo Terminal\\history\\Demo-Server"},
       {"C:\\Program Files\\Demo Terminal\\history\\Demo-Server"}},
      {"a Cyrillic file path",
       {L"C:\\\x0422\x0435\x0440\x043C\x0438\x043D\x0430\x043B\\history\\\x0421\x0435\x0440\x0432\x0435\x0440\\"
        L"symbols.sel"},
       {"C:\\\xD0\xA2\xD0\xB5\xD1\x80\xD0\xBC\xD0\xB8\xD0\xBD\xD0\xB0\xD0\xBB\\history\\"
        "\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80\\symbols.sel"}},
      {"two files, kept in order", {L"D:\\b\\Symbols.sel", L"D:\\a\\Symbols.sel"},
       {"D:\\b\\Symbols.sel", "D:\\a\\Symbols.sel"}},
      {"a path outside the BMP (surrogate pair)", {L"E:\\\xD83D\xDCC8\\Symbols.sel"},
       {"E:\\\xF0\x9F\x93\x88\\Symbols.sel"}},
  };
  for (const Case& c : cases) {
    MainWindow window;
    DropRecorder form;
    window.Attach(&form);
    HGLOBAL drop = DropBlock(c.dropped);
    ASSERT_NE(drop, nullptr);
    // The window releases the drop's memory itself (DragFinish), as a drop's receiver must.
    SendMessageW(static_cast<HWND>(window.NativeHandle()), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    ASSERT_EQ(form.drops.size(), 1U) << c.what;
    EXPECT_EQ(form.drops[0], c.expected) << c.what;
    window.Attach(nullptr);
  }
}

TEST(Win32Drop, ADropWithNoFormAttachedIsReleasedAndRaisesNothing) {
  MainWindow window;
  DropRecorder form;
  window.Attach(&form);
  window.Attach(nullptr);
  HGLOBAL drop = DropBlock({L"C:\\x\\Symbols.sel"});
  SendMessageW(static_cast<HWND>(window.NativeHandle()), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  EXPECT_TRUE(form.drops.empty());
}

// The rows of a list filled in one operation, as LB_GETTEXT reads them: every
// row, in table order, none sorted; a second fill after a clear starts afresh.
TEST(Win32List, RowsFilledInOneOperationAreReadableListBoxRows) {
  MainWindow window;
  HWND list = FindWindowExW(static_cast<HWND>(window.NativeHandle()), nullptr, L"ListBox", nullptr);
  ASSERT_NE(list, nullptr);
  const std::vector<std::string> names = {"USDJPY", "EURUSD", "\xD0\x97\xD0\xBE\xD0\xBB\xD0\xBE\xD1\x82\xD0\xBE", ""};
  const std::vector<std::wstring> shown = {L"USDJPY", L"EURUSD", L"\x0417\x043E\x043B\x043E\x0442\x043E", L""};
  for (int fill = 0; fill < 2; ++fill) {
    window.ListClear();
    window.ListAddItems(static_cast<std::int32_t>(names.size()),
                        [&](std::int32_t row) { return names[static_cast<std::size_t>(row)]; });
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 4);
    for (std::size_t row = 0; row < shown.size(); ++row) {
      wchar_t text[32] = {};
      EXPECT_EQ(SendMessageW(list, LB_GETTEXT, row, reinterpret_cast<LPARAM>(text)),
                static_cast<LRESULT>(shown[row].size()));
      EXPECT_EQ(std::wstring(text), shown[row]) << row;
    }
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
  }
  window.ListAddItems(0, [](std::int32_t) { return std::string("never"); });
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 4);
}

}  // namespace
}  // namespace qvx
