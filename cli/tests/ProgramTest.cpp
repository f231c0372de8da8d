// The built qvx program end to end: its exit codes and which stream its text
// goes to, as a script calling it sees them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CliTesting.h"

#ifdef _WIN32
#include <windows.h>

#include "symfile/Utf16.h"
#else
#include <sys/wait.h>
#endif

namespace qvx {
namespace {

using testing::ReadBytes;
using testing::RealTerminalFile;
using testing::TempDir;
using testing::WriteBytes;

struct ProgramCase {
  std::string args;  // FILE stands for the file's quoted path
  int code;
  std::string outStart;  // what standard output begins with
  bool errEmpty;
};

TEST(Program, ExitCodesAndStreams) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the program through a POSIX shell";
#else
  TempDir dir;
  const std::string file = dir.File("Symbols.sel");
  const std::string outPath = dir.File("out.txt");
  const std::string errPath = dir.File("err.txt");
  const ProgramCase cases[] = {
      {"list FILE", 0, "index  name", true},
      {"list --csv FILE", 0, "index,name,digits,bid,ask,spread,points,fixed\n0,USDCHF,", true},
      {"set FILE --all 2 --dry-run", 0, "index  name", true},
      {"set FILE NOPE=1", 1, "", false},
      {"set FILE", 2, "", false},
      {"set FILE EURUSD=-1", 2, "", false},
      {"list --json FILE", 0, "[\n{\"index\":0,\"name\":\"USDCHF\",\"digits\":5,", true},
      {"list FILE.missing", 1, "", false},
      {"set FILE --all x", 2, "", false},
      {"list --bogus FILE", 2, "", false},
      {"", 2, "", false},
      {"--help", 0, "qvx lists", true},
      {"--version", 0, "qvx 1.00\n", true},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE("qvx " + c.args);
    WriteBytes(file, RealTerminalFile());
    std::string args = c.args;
    for (auto at = args.find("FILE"); at != std::string::npos; at = args.find("FILE", at)) {
      args.replace(at, 4, "'" + file + "'");
      at += file.size() + 2;
    }
    const std::string command = "'" QVX_PROGRAM "' " + args + " >'" + outPath + "' 2>'" + errPath + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code);
    std::ifstream outFile(outPath), errFile(errPath);
    const std::string out{std::istreambuf_iterator<char>(outFile), {}};
    const std::string err{std::istreambuf_iterator<char>(errFile), {}};
    EXPECT_EQ(out.substr(0, c.outStart.size()), c.outStart);
    if (c.errEmpty) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err.rfind("qvx: ", 0), 0u) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
    EXPECT_EQ(ReadBytes(file), RealTerminalFile());
  }
#endif
}

#ifndef _WIN32
// Runs a shell command line; gives its exit code and its error stream.
std::pair<int, std::string> Shell(const std::string& command, const std::string& errPath) {
  const int status = std::system((command + " 2>'" + errPath + "'").c_str());
  std::ifstream errFile(errPath);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string{std::istreambuf_iterator<char>(errFile), {}}};
}
#endif

// A backup that runs out of room (here the file-size limit, as a full disk does) leaves no part of itself,
// names the real error, and the file is not written.
TEST(Program, ABackupThatCannotBeWrittenWholeLeavesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the program through a POSIX shell";
#else
  TempDir dir;
  const std::string file = dir.File("Symbols.sel");
  std::vector<testing::SelRecord> records(800, {"EURUSD", 5, 1.1, 1.1001, 1.1001});
  const auto bytes = testing::SelFileBytes(records);  // 100 KiB, past the limit of 4 KiB below
  WriteBytes(file, bytes);
  const auto [code, err] =
      Shell("trap '' XFSZ; ulimit -f 8; '" QVX_PROGRAM "' set '" + file + "' --all 2 --backup", dir.File("err.txt"));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "qvx: cannot copy '" + file + "' to '" + file + ".bak': File too large; nothing written\n");
  EXPECT_FALSE(std::filesystem::exists(file + ".bak")) << "a partial backup was left";
  EXPECT_EQ(ReadBytes(file), bytes);
#endif
}

// `--from -` reads the set from standard input, here a spreadsheet's ";" set with a decimal comma.
TEST(Program, ASetFromStandardInput) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the program through a POSIX shell";
#else
  TempDir dir;
  const std::string file = dir.File("Symbols.sel");
  WriteBytes(file, RealTerminalFile());
  const auto [code, err] =
      Shell("printf 'name;spread\\nEURUSD;2,5\\n' | '" QVX_PROGRAM "' set '" + file + "' --from - >/dev/null",
            dir.File("err.txt"));
  EXPECT_EQ(code, 0) << err;
  EXPECT_EQ(testing::GetPrice(ReadBytes(file), format::RecordOffset(2) + format::kAskOffset), 1.1925 + 2.5 / 10000);
#endif
}

#ifdef _WIN32
// Runs the built qvx.exe with `args` (quoted as its command line wants them), standard input read from the
// file `input`; gives its exit code and what it wrote on its error stream.
std::pair<int, std::string> RunWindowsProgram(const std::wstring& args, const std::string& input,
                                              const std::string& errPath) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in =
      CreateFileW(Utf8ToUtf16(input).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE err =
      CreateFileW(Utf8ToUtf16(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(in, INVALID_HANDLE_VALUE);
  EXPECT_NE(err, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  const std::wstring program = Utf8ToUtf16(QVX_PROGRAM);
  std::wstring commandLine = L"\"" + program + L"\" " + args;
  PROCESS_INFORMATION process{};
  DWORD code = 255;
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "cannot start " << QVX_PROGRAM;
  }
  CloseHandle(in);
  CloseHandle(err);
  CloseHandle(out);
  return {static_cast<int>(code), testing::ReadText(errPath)};
}

std::wstring QuotedArgument(const std::string& path) { return L"\"" + Utf8ToUtf16(path) + L"\""; }

// qvx.exe takes a ";" set with decimal commas from its standard input, and refuses a file that is no symbol file.
TEST(WindowsProgram, ASemicolonSetFromStandardInputAndOnlySymbolFiles) {
  TempDir dir;
  const std::string file = dir.File("Symbols.sel");
  WriteBytes(file, RealTerminalFile());
  const std::string set = dir.File("set.csv");
  // A Ctrl-Z in an ignored column: a read in text mode would end the set there.
  testing::WriteText(set, "name;spread;note\r\nEURUSD;2,5;a\x1A b\r\nUSDJPY;3;\r\n");
  const auto [code, err] = RunWindowsProgram(L"set " + QuotedArgument(file) + L" --from -", set, dir.File("err.txt"));
  EXPECT_EQ(code, 0) << err;
  const auto after = ReadBytes(file);
  EXPECT_EQ(testing::GetPrice(after, format::RecordOffset(2) + format::kAskOffset), 1.1925 + 2.5 / 10000);
  EXPECT_EQ(testing::GetPrice(after, format::RecordOffset(3) + format::kAskOffset), 109.062 + 3 / 100.0);

  auto notSymbols = RealTerminalFile();
  notSymbols[0] = 'n';
  WriteBytes(file, notSymbols);
  const auto [refused, why] = RunWindowsProgram(L"set " + QuotedArgument(file) + L" --all 2", set, dir.File("err.txt"));
  EXPECT_EQ(refused, 1);
  EXPECT_NE(why.find("does not look like a symbol file: it begins 6E 01 00 00"), std::string::npos) << why;
  EXPECT_EQ(ReadBytes(file), notSymbols);
}
#endif

}  // namespace
}  // namespace qvx
