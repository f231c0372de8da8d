// The built qvx program end to end: its exit codes and which stream its text
// goes to, as a script calling it sees them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "CliTesting.h"

#ifndef _WIN32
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

}  // namespace
}  // namespace qvx
