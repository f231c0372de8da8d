// Times Quorvex.exe's start against a minimal window's, as whole processes:
// start, first paint, close, exit. For each row count it makes a folder with a
// copy of the program, a generated Symbols.sel of that many records and a
// qvx.ini naming it, then runs the program and the peers alternately: the
// minimal window (the goals' peer) and the same window with the program's
// manifest (what version 6 of the common controls and dpi awareness cost on
// their own, so that the program's own share can be read off); each run
// ends when the window is visible with nothing left to paint (and, for the
// program, its list holds every row), and WM_CLOSE is posted from here, so no
// hook lives in the program. Prints the medians and the ratios per count.
//
// The same-job peer (SameJobWindow.cpp) runs in the same rounds from a copy
// beside the program's, and the goal's ratio is to it.
//
//   gui_open_bench QUORVEX.exe MINIMAL.exe MINIMAL_MANIFEST.exe SAME_JOB.exe ROUNDS COUNT...
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "symfile/testing/SelBuilder.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kRunTimeout = std::chrono::seconds(120);

[[noreturn]] void Fatal(const std::string& what) { throw std::runtime_error(what); }

struct Search {
  DWORD process;
  const wchar_t* kind;
  HWND found = nullptr;
};

HWND FindVisibleWindow(DWORD process, const wchar_t* kind) {
  Search search{process, kind};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        wchar_t name[64] = {};
        GetClassNameW(w, name, 64);
        if (owner != s.process || !IsWindowVisible(w) || lstrcmpiW(name, s.kind) != 0) return TRUE;
        s.found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool Painted(HWND window) { return GetUpdateRect(window, nullptr, FALSE) == FALSE; }

// Milliseconds from starting `exe` to its end, the window closed once it has
// painted with `rows` rows in its list (rows < 0: the window has no list).
double TimeOpen(const stdfs::path& exe, const wchar_t* kind, int rows) {
  std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const auto start = Clock::now();
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      exe.parent_path().c_str(), &startup, &process)) {
    Fatal("cannot start " + exe.string());
  }
  const auto deadline = start + kRunTimeout;
  for (;;) {
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) Fatal(exe.string() + " ended before it painted");
    if (Clock::now() > deadline) {
      TerminateProcess(process.hProcess, 99);
      Fatal(exe.string() + " did not paint within 120 s");
    }
    if (HWND main = FindVisibleWindow(process.dwProcessId, kind); main != nullptr && Painted(main)) {
      HWND list = rows < 0 ? nullptr : FindWindowExW(main, nullptr, L"ListBox", nullptr);
      DWORD_PTR count = 0;
      const bool filled = rows < 0 || (list != nullptr &&
                                       SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 1000, &count) &&
                                       static_cast<int>(count) == rows && Painted(list));
      if (filled) {
        PostMessageW(main, WM_CLOSE, 0, 0);
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    Fatal(exe.string() + " did not end within 60 s of WM_CLOSE");
  }
  const auto end = Clock::now();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void WriteWhole(const stdfs::path& path, const void* data, std::size_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  const bool ok = file != INVALID_HANDLE_VALUE &&
                  WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!ok) Fatal("cannot write " + path.string());
}

// A folder holding a copy of the program and a qvx.ini that names a file of `count` records.
stdfs::path MakeFolder(const stdfs::path& program, int count) {
  wchar_t tempRoot[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, tempRoot);
  stdfs::path folder =
      stdfs::path(tempRoot) / ("qvx-bench-gui-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count));
  const stdfs::path server = folder / L"Bench Terminal" / L"history" / L"Bench-Server";
  stdfs::create_directories(server);
  std::vector<qvx::testing::SelRecord> records;
  records.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) records.push_back({"SYM" + std::to_string(100000 + k), 5, 1.1, 1.1002, 1.1002});
  const stdfs::path symbols = server / L"Symbols.sel";
  const std::vector<std::uint8_t> bytes = qvx::testing::SelFileBytes(records);
  WriteWhole(symbols, bytes.data(), bytes.size());
  const std::u8string path = symbols.u8string();
  const std::string ini = std::string(path.begin(), path.end()) + "\r\n0\r\n";
  WriteWhole(folder / L"qvx.ini", ini.data(), ini.size());
  if (!CopyFileW(program.c_str(), (folder / L"Quorvex.exe").c_str(), FALSE)) Fatal("cannot copy the program");
  return folder;
}

// The spread of the rounds' own ratios: lowest, the middle half, highest, and how many are over `goal`.
void PrintPairs(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs, double goal) {
  std::vector<double> pairs;
  for (std::size_t r = 0; r < ours.size(); ++r) pairs.push_back(ours[r] / theirs[r]);
  std::sort(pairs.begin(), pairs.end());
  const auto over = std::count_if(pairs.begin(), pairs.end(), [&](double p) { return p > goal; });
  std::printf("  %s: ratio %.2f, pairs %.2f-%.2f (middle half %.2f-%.2f), %d of %zu over %.1f\n", what,
              Median(ours) / Median(theirs), pairs.front(), pairs.back(), pairs[pairs.size() / 4],
              pairs[pairs.size() * 3 / 4], static_cast<int>(over), pairs.size(), goal);
}

int Run(const stdfs::path& program, const stdfs::path& peer, const stdfs::path& manifestPeer,
        const stdfs::path& sameJobPeer, int rounds, const std::vector<int>& counts) {
  for (const int count : counts) {
    const stdfs::path folder = MakeFolder(program, count);
    const stdfs::path exe = folder / L"Quorvex.exe";
    const stdfs::path sameJob = folder / L"same_job_window.exe";  // reads the qvx.ini beside it
    if (!CopyFileW(sameJobPeer.c_str(), sameJob.c_str(), FALSE)) Fatal("cannot copy the same-job peer");
    std::vector<double> ours, theirs, manifested, same;
    TimeOpen(peer, L"QvxMinimalWindow", -1);  // a first round to warm the caches, not counted
    TimeOpen(manifestPeer, L"QvxMinimalWindow", -1);
    TimeOpen(sameJob, L"QvxSameJobWindow", count);
    TimeOpen(exe, L"QuorvexMainWindow", count);
    for (int r = 0; r < rounds; ++r) {
      theirs.push_back(TimeOpen(peer, L"QvxMinimalWindow", -1));
      manifested.push_back(TimeOpen(manifestPeer, L"QvxMinimalWindow", -1));
      same.push_back(TimeOpen(sameJob, L"QvxSameJobWindow", count));
      ours.push_back(TimeOpen(exe, L"QuorvexMainWindow", count));
    }
    std::printf(
        "%d rows: Quorvex.exe %.1f ms, same-job peer %.1f ms, minimal window %.1f ms, with the program's "
        "manifest %.1f ms (medians of %d, alternating); same-job ratio %.2f\n",
        count, Median(ours), Median(same), Median(theirs), Median(manifested), rounds, Median(ours) / Median(same));
    PrintPairs("Quorvex.exe / same-job peer", ours, same, 1.1);
    PrintPairs("Quorvex.exe / minimal window", ours, theirs, count <= 1000 ? 1.2 : 1.5);
    PrintPairs("same-job peer / minimal window", same, theirs, count <= 1000 ? 1.2 : 1.5);
    std::fflush(stdout);
    std::error_code ignored;
    stdfs::remove_all(folder, ignored);
  }
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 7) {
    std::fprintf(stderr,
                 "usage: gui_open_bench QUORVEX.exe MINIMAL.exe MINIMAL_MANIFEST.exe SAME_JOB.exe ROUNDS COUNT...\n");
    return 2;
  }
  const stdfs::path program = argv[1];
  const stdfs::path peer = argv[2];
  const stdfs::path manifestPeer = argv[3];
  const stdfs::path sameJobPeer = argv[4];
  const int rounds = std::max(1, _wtoi(argv[5]));
  std::vector<int> counts;
  for (int i = 6; i < argc; ++i) counts.push_back(_wtoi(argv[i]));
  LocalFree(argv);
  try {
    return Run(program, peer, manifestPeer, sameJobPeer, rounds, counts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gui_open_bench: %s\n", e.what());
    return 1;
  }
}
