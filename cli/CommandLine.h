// The qvx command line: parses the arguments by qvx's command table and runs one command.
// Every parse error comes out as one line on the error stream with exit code
// 2; help and version go to the output stream with exit code 0.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "qvx/Version.h"
#include "symfile/FileAccess.h"

namespace qvx {

inline constexpr const char* kVersionText = "qvx " QVX_VERSION_TEXT;

// `args` are the arguments after the program's name, as UTF-8. Returns the exit code.
// `input` is what `set --from -` reads.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   FileSystem& files = RealFileSystem(), InputSource& input = StandardInput());

}  // namespace qvx
