// The two commands of qvx over the core's load and save passes: `list` prints
// a symbol file's entries, `set` changes spreads and writes every entry's ask
// back. Each checks all of its input before the file is written and reports
// every failure as one line on the error stream; neither changes a file it
// could not fully check.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "symfile/FileAccess.h"

namespace qvx {

// The program's exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the file could not be read or written, or names no such symbol
inline constexpr int kExitUsage = 2;   // the command line itself is wrong

struct ListRequest {
  std::string file;
  bool csv = false;
};

struct SetRequest {
  std::string file;
  std::optional<std::string> all;        // PIPS for every entry
  std::vector<std::string> assignments;  // NAME=PIPS, applied after `all`, in order
  bool dryRun = false;
};

// A spread in pips as typed: an optional sign, then a finite decimal number
// with "." as its point and nothing else (no blanks, exponent or comma).
std::optional<double> ParsePips(std::string_view text);

int ListCommand(const ListRequest& request, std::ostream& out, std::ostream& err, FileSystem& files = RealFileSystem());
int SetCommand(const SetRequest& request, std::ostream& out, std::ostream& err, FileSystem& files = RealFileSystem());

}  // namespace qvx
