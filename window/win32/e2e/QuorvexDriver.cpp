// End-to-end run of the real Quorvex.exe, driven from outside as a user would:
// a copy of the program in a fresh folder with a qvx.ini naming a generated
// Symbols.sel below a terminal folder, started as its own process; the window
// found by its caption, its list and labels read back, a row selected, a
// spread typed, "Писать" pressed, the folder browser opened with "D" at the
// 32-bit programs' Program Files (x86) and cancelled, a terminal's data folder
// dropped on the window as a file manager drops it, and the window closed.
// Then the symbol file may differ from before only in the two ask fields of
// each record, and the settings file must name the dropped folder's file and
// the row last selected. Then started again with a terminal's folder on its
// command line, with an argument that names no symbol file, and with
// --version. A run on a file of 40,000 records does the same as the first
// with row 35,000; another has a second writer change an ask between the
// window's read and its write, which must then store nothing. Every wait is
// bounded; the driver reports each check and exits non-zero on any failure.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "symfile/Format.h"
#include "symfile/NumberText.h"
#include "symfile/SymbolTable.h"
#include "symfile/testing/FileBytes.h"
#include "symfile/testing/SelBuilder.h"
#include "symfile/testing/TempDir.h"
#include "symfile/testing/Utf8Paths.h"
#include "window/frmMain.h"
#include "window/win32/WideText.h"

namespace {

namespace stdfs = std::filesystem;
using qvx::Utf16ToUtf8;
using qvx::Utf8ToUtf16;
using qvx::testing::SelRecord;
using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::seconds(60);  // a cold Wine prefix starts slowly
constexpr auto kExitTimeout = std::chrono::seconds(20);
constexpr UINT kMessageTimeoutMs = 10000;

// The records of the generated file: names of every kind the list must show,
// one price digit count per pip factor; the tail is no record and stays as it is.
const std::vector<SelRecord> kRecords = {
    {"EURUSD", 5, 1.23456, 1.23478, 1.23480},
    {"USDJPY", 3, 110.123, 110.155, 110.160},
    {"GBPUSD", 4, 1.2345, 1.2347, 0},
    {"\xC7\xEE\xEB\xEE\xF2\xEE", 2, 1800.5, 1801.25, 7},  // Золото in Windows-1251
    {std::string("\0EUR\0USD", 8), 1, 1234.5, 1235.0, 0},
};
const std::vector<std::string> kShownNames = {"EURUSD", "USDJPY", "GBPUSD", "Золото", "EUR USD"};
constexpr std::size_t kTailBytes = 5;
const std::vector<SelRecord> kDroppedRecords = {
    {"XAUUSD", 2, 1900.5, 1901.0, 1901.0},
    {"BTCUSD", 1, 42000.5, 42010.5, 42010.5},
};
const std::vector<std::string> kDroppedNames = {"XAUUSD", "BTCUSD"};
constexpr int kStartRow = 1;  // from qvx.ini
constexpr int kTypedRow = 2;  // selected, then given kTypedText
constexpr const char* kTypedText = "7,5";
// Both asks of each record after the write: bid + spread / pips per unit, unrounded.
const std::vector<double> kWrittenAsks = {
    0x1.3c1a8ac5c13fep+0,   // 1.23456 + 2.2 / 10000 = 1.2347800000000002
    0x1.b89eb851eb852p+6,   // 110.123 + 3.2 / 100 = 110.155
    0x1.3c395810624ddp+0,   // 1.2345 + 7.5 / 10000 = 1.23525, the typed spread
    0x1.c250000000000p+10,  // 1800.5 + 75 / 100 = 1801.25
    0x1.34c0000000000p+10,  // 1234.5 + 5000 / 10000 = 1235
};

int failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

[[noreturn]] void Fatal(const std::string& what) { throw std::runtime_error(what); }

// A message to another process's window, abandoned after kMessageTimeoutMs.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result) == 0) {
    Fatal("the window did not answer message " + std::to_string(message));
  }
  return static_cast<LRESULT>(result);
}

std::string TextOf(HWND window) {
  const auto length = static_cast<int>(Send(window, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  const auto got = static_cast<int>(Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return Utf16ToUtf8(text);
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

bool SameClass(HWND window, const wchar_t* kind) { return lstrcmpiW(ClassOf(window).c_str(), kind) == 0; }

struct Controls {
  HWND list = nullptr;
  HWND spread = nullptr;
  HWND read = nullptr;
  HWND write = nullptr;
  HWND dir = nullptr;
  std::vector<HWND> labels;  // top to bottom, left to right: bid, ask, broker
};

// The controls as a user sees them: the list, the box, the buttons by their
// captions, the labels by their places.
Controls FindControls(HWND main) {
  std::vector<HWND> children;
  EnumChildWindows(
      main,
      [](HWND child, LPARAM all) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(all)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  Controls c;
  for (HWND child : children) {
    if (GetParent(child) != main) continue;
    if (SameClass(child, L"ListBox")) c.list = child;
    if (SameClass(child, L"Edit")) c.spread = child;
    if (SameClass(child, L"Static")) c.labels.push_back(child);
    if (SameClass(child, L"Button")) {
      const std::string caption = TextOf(child);
      if (caption == "Читать") c.read = child;
      if (caption == "Писать") c.write = child;
      if (caption == "D") c.dir = child;
    }
  }
  const auto place = [](HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return std::pair{r.top, r.left};
  };
  std::sort(c.labels.begin(), c.labels.end(), [&](HWND a, HWND b) { return place(a) < place(b); });
  if (c.list == nullptr || c.spread == nullptr || c.read == nullptr || c.write == nullptr || c.dir == nullptr ||
      c.labels.size() != 3) {
    Fatal("the window does not have the list, the box, three buttons and three labels");
  }
  return c;
}

std::vector<std::string> Rows(HWND list) {
  std::vector<std::string> rows;
  const auto count = static_cast<int>(Send(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const auto length = static_cast<int>(Send(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    Send(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    rows.push_back(Utf16ToUtf8(text));
  }
  return rows;
}

struct Search {
  DWORD process;
  std::wstring kind;     // window class, or empty for any
  std::wstring caption;  // or empty for any
  HWND found = nullptr;
};

HWND FindTopWindow(DWORD process, const std::wstring& kind, const std::wstring& caption) {
  Search search{process, kind, caption};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner != s.process || !IsWindowVisible(w)) return TRUE;
        if (!s.kind.empty() && lstrcmpiW(ClassOf(w).c_str(), s.kind.c_str()) != 0) return TRUE;
        if (!s.caption.empty()) {
          wchar_t text[128] = {};
          GetWindowTextW(w, text, 128);
          if (s.caption != text) return TRUE;
        }
        s.found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A message box the program shows (it shows one only when a write failed); read and dismissed.
void ExpectNoMessageBox(DWORD process, const std::string& when) {
  HWND box = FindTopWindow(process, L"#32770", L"");
  Check(box == nullptr, "no message box " + when);
  if (box == nullptr) return;
  std::printf("     the box says: %s\n", TextOf(GetDlgItem(box, 0xFFFF)).c_str());
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// The Shell's folder browser of the process: a dialog with the browser's tree (its resource's control ids).
constexpr int kBrowserTree = 0x3741;
constexpr int kBrowserTitle = 0x3742;

HWND FindBrowser(DWORD process) {
  HWND box = FindTopWindow(process, L"#32770", L"");
  return box != nullptr && GetDlgItem(box, kBrowserTree) != nullptr ? box : nullptr;
}

// The text of the root item of a tree view in another process: the item record
// and its text buffer live in that process's memory, where the control writes.
std::string TreeRootText(HWND tree, DWORD process) {
  const auto root = reinterpret_cast<HTREEITEM>(Send(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  if (root == nullptr) return {};
  HANDLE other = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
  if (other == nullptr) return {};
  constexpr std::size_t kChars = MAX_PATH;
  void* remote = VirtualAllocEx(other, nullptr, sizeof(TVITEMW) + kChars * sizeof(wchar_t), MEM_COMMIT | MEM_RESERVE,
                                PAGE_READWRITE);
  std::string text;
  if (remote != nullptr) {
    auto* remoteText = reinterpret_cast<wchar_t*>(static_cast<char*>(remote) + sizeof(TVITEMW));
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = root;
    item.pszText = remoteText;
    item.cchTextMax = static_cast<int>(kChars);
    std::wstring local(kChars, L'\0');
    if (WriteProcessMemory(other, remote, &item, sizeof item, nullptr) &&
        Send(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote)) != 0 &&
        ReadProcessMemory(other, remoteText, local.data(), kChars * sizeof(wchar_t), nullptr)) {
      local.resize(std::wcslen(local.c_str()));
      text = Utf16ToUtf8(local);
    }
    VirtualFreeEx(other, remote, 0, MEM_RELEASE);
  }
  CloseHandle(other);
  return text;
}

// Polls `ready` every 100 ms until it holds; false after `limit`.
template <class F>
bool WaitFor(F ready, std::chrono::seconds limit) {
  for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    if (ready()) return true;
  }
  return ready();
}

// The message box the process shows within `within`, or none.
HWND WaitForMessageBox(DWORD process, std::chrono::seconds within) {
  HWND box = nullptr;
  WaitFor([&] { return (box = FindTopWindow(process, L"#32770", L"")) != nullptr; }, within);
  return box;
}

void MakeFolders(const stdfs::path& folder) {
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  if (ec) Fatal("cannot make " + qvx::testing::Utf8FromPath(folder));
}

// A temporary folder of its own holding a copy of Quorvex.exe, and a
// terminal's server folder `serverBelow` it, as a trader unpacks the program.
struct Installation {
  Installation(const stdfs::path& program, const stdfs::path& serverBelow)
      : folder(temp.path()), server(folder / serverBelow), exe(folder / L"Quorvex.exe") {
    MakeFolders(server);
    if (!CopyFileW(program.c_str(), exe.c_str(), FALSE)) Fatal("cannot copy " + qvx::testing::Utf8FromPath(program));
  }
  const qvx::testing::TempDir temp;
  const stdfs::path folder;
  const stdfs::path server;
  const stdfs::path exe;
};

// The drop's memory as the Shell hands it to a window: a DROPFILES header, then the wide paths.
std::vector<std::uint8_t> DropBlock(const std::vector<std::wstring>& paths) {
  std::vector<std::uint8_t> block(sizeof(DROPFILES));
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::memcpy(block.data(), &header, sizeof header);
  for (const std::wstring& p : paths) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p.c_str());
    block.insert(block.end(), bytes, bytes + (p.size() + 1) * sizeof(wchar_t));
  }
  block.resize(block.size() + sizeof(wchar_t), 0);  // the list's closing NUL
  return block;
}

// Drops `paths` on the window from this process, as a file manager does. An
// HDROP is memory of the process that receives it: one allocated here and
// posted as it is means nothing there (under Wine it crashes the program in
// DragQueryFileW; no message marshalling copies it). So the block is written
// into the program's own memory and its address posted: DragQueryFileW takes
// a fixed block's address as its handle. The block stays there until the
// program ends (its DragFinish cannot free memory its heap never gave out).
void DropOn(HWND main, DWORD process, const std::vector<std::wstring>& paths) {
  const std::vector<std::uint8_t> block = DropBlock(paths);
  HANDLE other = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, process);
  if (other == nullptr) Fatal("cannot open Quorvex.exe's memory for the drop");
  void* remote = VirtualAllocEx(other, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  const bool written = remote != nullptr && WriteProcessMemory(other, remote, block.data(), block.size(), nullptr);
  CloseHandle(other);
  if (!written) Fatal("cannot place the drop in Quorvex.exe's memory");
  PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0);
}

// Quorvex.exe started as its own process in `folder`, ended by force if a
// check gives up on it.
struct Program {
  PROCESS_INFORMATION process{};
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (process.hProcess == nullptr) return;
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
};

// `exe` with `arguments` on its command line, each quoted as Windows splits it.
std::unique_ptr<Program> Start(const stdfs::path& exe, const std::vector<std::wstring>& arguments,
                               const stdfs::path& folder) {
  std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
  for (const std::wstring& argument : arguments) commandLine += L" \"" + argument + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  auto program = std::make_unique<Program>();
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &program->process)) {
    Fatal("cannot start " + qvx::testing::Utf8FromPath(exe));
  }
  return program;
}

HWND WaitForWindow(const Program& program) {
  const auto deadline = Clock::now() + kStartTimeout;
  for (;; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    if (HWND main = FindTopWindow(program.process.dwProcessId, L"", L"QVX - Quorvex")) return main;
    if (WaitForSingleObject(program.process.hProcess, 0) == WAIT_OBJECT_0) {
      Fatal("Quorvex.exe ended before its window showed");
    }
    if (Clock::now() > deadline) Fatal("no window captioned \"QVX - Quorvex\" within 60 s");
  }
}

// Closes the window as its close box does; true when the program then ended with exit code 0.
bool CloseAndWait(HWND main, const Program& program) {
  PostMessageW(main, WM_CLOSE, 0, 0);
  const auto exitWait = static_cast<DWORD>(std::chrono::milliseconds(kExitTimeout).count());
  if (WaitForSingleObject(program.process.hProcess, exitWait) != WAIT_OBJECT_0) {
    Fatal("Quorvex.exe did not end within 20 s of WM_CLOSE");
  }
  DWORD exitCode = 1;
  GetExitCodeProcess(program.process.hProcess, &exitCode);
  return exitCode == 0;
}

// Started as "Open with" starts it: a terminal's folder given on the command
// line is read, its symbols.sel found in any case, row 0 selected (qvx.ini
// names another file) and kept at closing. Then an argument that names no
// symbol file: one message box saying so, and the window opens as without it.
void OpenFromTheCommandLine(const stdfs::path& exe, const stdfs::path& folder, const std::string& iniPath,
                            const std::string& iniFile) {
  const stdfs::path given = folder / L"Другой терминал" / L"history" / L"Сервер 2";
  MakeFolders(given);
  const std::string givenFile = qvx::testing::Utf8FromPath(given / L"SYMBOLS.SEL");
  qvx::testing::WriteBytes(givenFile, qvx::testing::SelFileBytes(kDroppedRecords));
  {
    const std::unique_ptr<Program> started = Start(exe, {given.wstring()}, folder);
    HWND main = WaitForWindow(*started);
    ExpectNoMessageBox(started->process.dwProcessId, "when started with a terminal's folder");
    const Controls c = FindControls(main);
    Check(Rows(c.list) == kDroppedNames, "the folder given on the command line is read and listed");
    Check(Send(c.list, LB_GETCURSEL, 0, 0) == 0, "row 0 is selected for a file qvx.ini does not name");
    Check(TextOf(c.labels[0]) == "Bid: 1900.5", "lblBid shows row 0's bid: " + TextOf(c.labels[0]));
    Check(TextOf(c.labels[2]) == "Другой терминал", "lblBroker shows the given terminal: " + TextOf(c.labels[2]));
    Check(CloseAndWait(main, *started), "Quorvex.exe started with a folder ended with exit code 0");
    const std::string settings = qvx::testing::ReadText(iniPath);
    Check(settings == givenFile + "\r\n0\r\n", "qvx.ini holds the given folder's file and row 0: " + settings);
  }
  qvx::testing::WriteText(iniPath, iniFile + "\r\n1\r\n");
  {
    const stdfs::path notes = folder / L"заметки.txt";
    qvx::testing::WriteText(qvx::testing::Utf8FromPath(notes), "not a symbol file");
    const std::unique_ptr<Program> started = Start(exe, {notes.wstring()}, folder);
    HWND box = WaitForMessageBox(started->process.dwProcessId, std::chrono::seconds(60));
    Check(box != nullptr, "an argument naming no symbol file is told in a message box");
    if (box == nullptr) return;
    const std::string said = TextOf(GetDlgItem(box, 0xFFFF));
    Check(said.find(qvx::testing::Utf8FromPath(notes)) != std::string::npos &&
              said.find("opens without it") != std::string::npos,
          "the box names the argument and says the window opens without it: " + said);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    HWND main = WaitForWindow(*started);
    const Controls c = FindControls(main);
    Check(Rows(c.list) == kDroppedNames && Send(c.list, LB_GETCURSEL, 0, 0) == 1,
          "then the window reads the file and row qvx.ini names, as without an argument");
    Check(CloseAndWait(main, *started), "Quorvex.exe started with a wrong argument ended with exit code 0");
  }
  // --version: a message box with the version, then the end, with no window.
  {
    const std::unique_ptr<Program> started = Start(exe, {L"--version"}, folder);
    HWND box = WaitForMessageBox(started->process.dwProcessId, std::chrono::seconds(60));
    Check(box != nullptr, "--version is answered in a message box");
    if (box == nullptr) return;
    const std::string said = TextOf(GetDlgItem(box, 0xFFFF));
    Check(said.rfind("Quorvex ", 0) == 0, "the box gives the version: " + said);
    Check(FindTopWindow(started->process.dwProcessId, L"", L"QVX - Quorvex") == nullptr, "and no window opens");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    const auto exitWait = static_cast<DWORD>(std::chrono::milliseconds(kExitTimeout).count());
    DWORD exitCode = 1;
    Check(WaitForSingleObject(started->process.hProcess, exitWait) == WAIT_OBJECT_0 &&
              GetExitCodeProcess(started->process.hProcess, &exitCode) && exitCode == 0,
          "Quorvex.exe --version ended with exit code 0 once the box was dismissed");
  }
}

// A click on `row`: the list selects it and tells its window.
void SelectRow(HWND main, const Controls& c, int row) {
  Send(c.list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  Send(main, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c.list), LBN_SELCHANGE), reinterpret_cast<LPARAM>(c.list));
}

// Typing over the whole box, one keystroke per character.
void TypeSpread(const Controls& c, const std::string& text) {
  Send(c.spread, EM_SETSEL, 0, -1);
  for (const wchar_t key : Utf8ToUtf16(text)) Send(c.spread, WM_CHAR, key, 1);
}

int Run(const stdfs::path& program) {
  const Installation installed(program, stdfs::path(L"Терминал Demo") / L"history" / L"Demo-Server");
  const stdfs::path& folder = installed.folder;
  const stdfs::path& server = installed.server;
  const stdfs::path& exe = installed.exe;
  const stdfs::path symbols = server / L"Symbols.sel";
  const std::vector<std::uint8_t> before = qvx::testing::SelFileBytes(kRecords, kTailBytes);
  const std::string symbolsPath = qvx::testing::Utf8FromPath(symbols);
  qvx::testing::WriteBytes(symbolsPath, before);
  const std::string iniPath = qvx::testing::Utf8FromPath(folder / L"qvx.ini");
  qvx::testing::WriteText(iniPath, symbolsPath + "\r\n" + std::to_string(kStartRow) + "\r\n");
  // A modern terminal's data folder, its file named in lower case, to be dropped on the window.
  const stdfs::path dropServer = folder / L"Data Terminal" / L"history" / L"Сервер-Live";
  MakeFolders(dropServer);
  const std::string droppedPath = qvx::testing::Utf8FromPath(dropServer / L"symbols.sel");
  qvx::testing::WriteBytes(droppedPath, qvx::testing::SelFileBytes(kDroppedRecords));

  const std::unique_ptr<Program> started = Start(exe, {}, folder);
  const PROCESS_INFORMATION& process = started->process;
  HWND main = WaitForWindow(*started);
  Check(true, "window \"QVX - Quorvex\" found");
  Send(main, WM_NULL, 0, 0);  // the program's loop is running
  const Controls c = FindControls(main);
  ExpectNoMessageBox(process.dwProcessId, "at start-up");

  // Start-up: qvx.ini named the file and row 1.
  {
    std::string shown;
    for (const std::string& row : Rows(c.list)) shown += "[" + row + "]";
    Check(Rows(c.list) == kShownNames, "the list shows every record's name in file order: " + shown);
  }
  Check(Send(c.list, LB_GETCURSEL, 0, 0) == kStartRow, "row 1 from qvx.ini is selected");
  Check(TextOf(c.labels[0]) == "Bid: 110.123", "lblBid shows row 1's bid: " + TextOf(c.labels[0]));
  Check(TextOf(c.labels[1]) == "Ask: 110.155", "lblAsk shows row 1's ask: " + TextOf(c.labels[1]));
  Check(TextOf(c.spread) == "3.2", "txtSpred shows row 1's spread: " + TextOf(c.spread));
  Check(TextOf(c.labels[2]) == "Терминал Demo", "lblBroker shows the terminal folder: " + TextOf(c.labels[2]));
  Check(IsWindowEnabled(c.write) != FALSE, "cmdWrite is enabled after the read");

  SelectRow(main, c, kTypedRow);
  Check(TextOf(c.labels[0]) == "Bid: 1.2345", "row 2 selected: " + TextOf(c.labels[0]));
  Check(TextOf(c.labels[1]) == "Ask: 1.2347", "row 2 selected: " + TextOf(c.labels[1]));
  Check(TextOf(c.spread) == "2", "row 2's spread shown: " + TextOf(c.spread));

  TypeSpread(c, kTypedText);  // a comma as the decimal point
  Check(TextOf(c.spread) == kTypedText, std::string("txtSpred holds the typed ") + kTypedText);

  Send(c.write, BM_CLICK, 0, 0);
  Send(main, WM_NULL, 0, 0);
  ExpectNoMessageBox(process.dwProcessId, "after the write");

  // "D": the browser opens with the prompt; cancelling it changes nothing.
  PostMessageW(c.dir, BM_CLICK, 0, 0);  // posted: the click returns only when the browser closes
  HWND browser = nullptr;
  Check(WaitFor([&] { return (browser = FindBrowser(process.dwProcessId)) != nullptr; }, std::chrono::seconds(20)),
        "cmdDir opens the Shell's folder browser");
  if (browser != nullptr) {
    Check(TextOf(GetDlgItem(browser, kBrowserTitle)) == qvx::kPickFolderTitle, "the browser shows the prompt");
    const std::string root = TreeRootText(GetDlgItem(browser, kBrowserTree), process.dwProcessId);
    Check(root == "Program Files (x86)", "the browser's tree starts at the 32-bit programs' folder: " + root);
    PostMessageW(browser, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(browser, IDCANCEL)));
    Check(WaitFor([&] { return !IsWindow(browser); }, std::chrono::seconds(20)), "Cancel closes the browser");
    Send(main, WM_NULL, 0, 0);
    Check(Rows(c.list) == kShownNames && TextOf(c.labels[2]) == "Терминал Demo" && TextOf(c.spread) == kTypedText,
          "after Cancel the list, lblBroker and txtSpred are as before");
  }

  // A terminal's data folder dropped from a file manager: read as if chosen with "D".
  DropOn(main, process.dwProcessId, {dropServer.wstring()});
  Check(WaitFor([&] { return Rows(c.list) == kDroppedNames; }, std::chrono::seconds(20)),
        "the dropped folder's symbols.sel is read and listed");
  Check(TextOf(c.labels[2]) == "Data Terminal", "lblBroker shows the dropped terminal: " + TextOf(c.labels[2]));
  Check(stdfs::is_regular_file(stdfs::path(dropServer / L"symbols.sel")), "the dropped folder's file is still there");
  ExpectNoMessageBox(process.dwProcessId, "after the drop");
  SelectRow(main, c, 1);
  Check(TextOf(c.labels[0]) == "Bid: 42000.5", "row 1 of the dropped file selected: " + TextOf(c.labels[0]));

  Check(CloseAndWait(main, *started), "Quorvex.exe ended with exit code 0");

  // The file: the same length, and only the two ask fields of each record changed.
  namespace f = qvx::format;
  const std::vector<std::uint8_t> after = qvx::testing::ReadBytes(symbolsPath);
  const std::string outside = qvx::testing::ChangedOutsideAsks(before, after);
  Check(outside.empty(), "no byte changed outside the ask fields at record offsets 72 and 120" +
                             (outside.empty() ? std::string() : ": " + outside));
  for (std::size_t k = 0; k < kRecords.size() && after.size() == before.size(); ++k) {
    const std::size_t at = f::RecordOffset(k);
    const double ask = qvx::testing::GetPrice(after, at + f::kAskOffset);
    const double second = qvx::testing::GetPrice(after, at + f::kSecondAskOffset);
    Check(std::bit_cast<std::uint64_t>(ask) == std::bit_cast<std::uint64_t>(kWrittenAsks[k]) &&
              std::bit_cast<std::uint64_t>(second) == std::bit_cast<std::uint64_t>(kWrittenAsks[k]),
          "record " + std::to_string(k) + ": both asks " + qvx::NumberToText(ask) + ", " + qvx::NumberToText(second) +
              " = bid + spread / factor = " + qvx::NumberToText(kWrittenAsks[k]));
  }

  // The settings file: the path and the row last selected, each line ended by CR LF.
  const std::string settings = qvx::testing::ReadText(iniPath);
  Check(settings == droppedPath + "\r\n1\r\n", "qvx.ini holds the dropped file's path and row 1: " + settings);

  OpenFromTheCommandLine(exe, folder, iniPath, droppedPath);
  return failures == 0 ? 0 : 1;
}

// A file of 40,000 records, qvx.ini naming row 35,000, past the 16-bit rows:
// it is selected at start-up, shown, given a spread, written, saved at closing
// and selected again at the next start, as row 1 is above.
void RunLargeFile(const stdfs::path& program) {
  constexpr int kCount = 40000;
  constexpr int kRow = 35000;
  const Installation installed(program, stdfs::path(L"Large Terminal") / L"history" / L"Server");
  const stdfs::path& folder = installed.folder;
  const stdfs::path& server = installed.server;
  const stdfs::path& exe = installed.exe;
  std::vector<SelRecord> records(kCount, SelRecord{"ROW", 5, 1.1, 1.1002, 1.1002});  // spread 2
  records[kRow] = {"PICKED", 5, 1.5, 1.50031, 1.50031};                              // spread 3.1
  const std::string symbolsPath = qvx::testing::Utf8FromPath(server / L"Symbols.sel");
  qvx::testing::WriteBytes(symbolsPath, qvx::testing::SelFileBytes(records));
  const std::string iniPath = qvx::testing::Utf8FromPath(folder / L"qvx.ini");
  const std::string settings = symbolsPath + "\r\n" + std::to_string(kRow) + "\r\n";
  qvx::testing::WriteText(iniPath, settings);
  {
    const std::unique_ptr<Program> started = Start(exe, {}, folder);
    HWND main = WaitForWindow(*started);
    const Controls c = FindControls(main);
    Check(Send(c.list, LB_GETCOUNT, 0, 0) == kCount, "the list shows all 40,000 records");
    Check(Send(c.list, LB_GETCURSEL, 0, 0) == kRow, "row 35,000 from qvx.ini is selected");
    Check(TextOf(c.labels[0]) == "Bid: 1.5" && TextOf(c.labels[1]) == "Ask: 1.50031" && TextOf(c.spread) == "3.1",
          "row 35,000's bid, ask and spread shown: " + TextOf(c.labels[0]) + ", " + TextOf(c.labels[1]) + ", " +
              TextOf(c.spread));
    SelectRow(main, c, 3);
    Check(TextOf(c.spread) == "2", "row 3 selected: " + TextOf(c.spread));
    SelectRow(main, c, kRow);
    Check(TextOf(c.labels[0]) == "Bid: 1.5", "row 35,000 selected again: " + TextOf(c.labels[0]));
    TypeSpread(c, "5");
    Send(c.write, BM_CLICK, 0, 0);
    Send(main, WM_NULL, 0, 0);
    ExpectNoMessageBox(started->process.dwProcessId, "after writing row 35,000");
    Check(CloseAndWait(main, *started), "Quorvex.exe ended with exit code 0");
  }
  namespace f = qvx::format;
  const std::vector<std::uint8_t> after = qvx::testing::ReadBytes(symbolsPath);
  const double written = 1.5 + 5.0 / 10000;
  Check(after.size() == f::RecordOffset(kCount) &&
            qvx::testing::GetPrice(after, f::RecordOffset(kRow) + f::kAskOffset) == written &&
            qvx::testing::GetPrice(after, f::RecordOffset(kRow) + f::kSecondAskOffset) == written,
        "record 35,000's asks hold bid + the typed 5 pips");
  Check(qvx::testing::ReadText(iniPath) == settings, "qvx.ini keeps row 35000: " + qvx::testing::ReadText(iniPath));
  {
    const std::unique_ptr<Program> started = Start(exe, {}, folder);
    HWND main = WaitForWindow(*started);
    const Controls c = FindControls(main);
    Check(Send(c.list, LB_GETCURSEL, 0, 0) == kRow && TextOf(c.labels[1]) == "Ask: 1.5005" && TextOf(c.spread) == "5",
          "the next start selects row 35,000 and shows its new ask: " + TextOf(c.labels[1]));
    Check(CloseAndWait(main, *started), "Quorvex.exe ended with exit code 0");
  }
}

// Another writer (as qvx set) changes one record's ask after the window read
// the file: the window's write stores nothing, and its one message names that
// symbol and says to press "Читать".
void RunWriteAfterAnotherWriter(const stdfs::path& program) {
  const Installation installed(program, stdfs::path(L"Terminal") / L"history" / L"Server");
  const stdfs::path& folder = installed.folder;
  const stdfs::path& server = installed.server;
  const stdfs::path& exe = installed.exe;
  const std::string symbolsPath = qvx::testing::Utf8FromPath(server / L"Symbols.sel");
  qvx::testing::WriteBytes(symbolsPath, qvx::testing::SelFileBytes(kRecords));
  qvx::testing::WriteText(qvx::testing::Utf8FromPath(folder / L"qvx.ini"), symbolsPath + "\r\n0\r\n");

  const std::unique_ptr<Program> started = Start(exe, {}, folder);
  HWND main = WaitForWindow(*started);
  const Controls c = FindControls(main);
  Check(Rows(c.list) == kShownNames, "the window read the file");
  qvx::SymbolTable other;
  other.symbolFilePath = symbolsPath;
  const bool loaded = static_cast<bool>(qvx::LoadSymbolFile(other));
  if (loaded) other.entries[2].spread = 9;
  const std::int32_t onlyThatOne[] = {2};  // as `qvx set GBPUSD 9` writes that record alone
  Check(loaded && qvx::SaveSymbolFile(other, onlyThatOne).ok(), "another writer gave GBPUSD (index 2) a new ask");
  const std::vector<std::uint8_t> theirs = qvx::testing::ReadBytes(symbolsPath);

  PostMessageW(c.write, BM_CLICK, 0, 0);  // posted: the click returns only once its message box is dismissed
  HWND box = WaitForMessageBox(started->process.dwProcessId, std::chrono::seconds(20));
  Check(box != nullptr, "the write shows a message");
  if (box != nullptr) {
    const std::string said = TextOf(GetDlgItem(box, 0xFFFF));
    Check(said.find("Nothing was written") != std::string::npos && said.find("GBPUSD (index 2)") != std::string::npos &&
              said.find("\"Читать\"") != std::string::npos,
          "it says nothing was written, names GBPUSD (index 2) and says to press \"Читать\": " + said);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    Check(WaitFor([&] { return !IsWindow(box); }, std::chrono::seconds(20)), "OK dismisses it");
  }
  Check(qvx::testing::ReadBytes(symbolsPath) == theirs, "the other writer's ask is still in the file");
  Check(CloseAndWait(main, *started), "Quorvex.exe ended with exit code 0");
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 2) {
    std::fprintf(stderr, "usage: quorvex_e2e PATH\\TO\\Quorvex.exe\n");
    return 2;
  }
  const stdfs::path program = argv[1];
  LocalFree(argv);
  try {
    int code = Run(program);
    RunLargeFile(program);
    RunWriteAfterAnotherWriter(program);
    if (failures > 0) code = 1;
    std::printf("%s: %d check(s) failed\n", code == 0 ? "PASSED" : "FAILED", failures);
    return code;
  } catch (const std::exception& e) {
    std::printf("FAIL %s\n", e.what());
    return 1;
  }
}
