// qvx's entry: hands the arguments, as UTF-8, to the command line. On Windows
// they come from the wide command line and the console is switched to UTF-8,
// so that paths and symbol names outside the ANSI code page survive. Standard
// output goes out in large blocks, whatever device it is.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/BlockOutput.h"
#include "cli/CommandLine.h"

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include "symfile/Utf16.h"
#endif

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> args;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 1; wide != nullptr && i < n; ++i) args.push_back(qvx::Utf16ToUtf8(wide[i]));
  LocalFree(wide);
  SetConsoleOutputCP(CP_UTF8);
  return args;
#else
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  try {
    qvx::BlockOutput block(qvx::StandardOutputSink());
    std::ostream out(&block);
    return qvx::RunCommandLine(Arguments(argc, argv), out, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "qvx: not enough memory to start\n";
    return 1;
  }
}
