// The commands of qvx over the core's load and save passes: `list` prints a
// symbol file's entries, `set` changes spreads and writes the asks of only the
// records it was told to set, `find` names every symbol file on this machine.
// Each checks all of its input before the file is written and reports every
// failure as one line on the error stream; none changes a file it could not
// fully check.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "symfile/FileAccess.h"
#include "terminals/TerminalFinder.h"

namespace qvx {

// The program's exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a file could not be read or written, or names no such symbol
inline constexpr int kExitUsage = 2;   // the command line itself is wrong, or a number is not one

enum class OutputForm { kTable, kCsv, kJson };

// Where `set --from -` reads: standard input, in pieces. A read that fails is
// an error, never the end of the text.
class InputSource {
 public:
  virtual ~InputSource() = default;
  // Fills the start of `into`; gives how many bytes, 0 at the end.
  virtual Result<std::size_t> Read(std::span<char> into) = 0;
};

// The process's standard input.
InputSource& StandardInput();

struct ListRequest {
  std::string file;
  OutputForm form = OutputForm::kTable;
};

struct SetRequest {
  std::string file;
  std::optional<std::string> all;        // PIPS for every entry
  std::vector<std::string> sets;         // spread sets, applied after `all`, in order
  std::vector<std::string> assignments;  // NAME=PIPS, applied last, in order
  bool dryRun = false;
  bool ignoreMissing = false;  // a name in a set that the file lacks is passed over
  bool allowNegative = false;
  bool backup = false;  // copy FILE to FILE.bak before the first byte changes
  bool force = false;   // the backup may replace an existing FILE.bak
  bool noLock = false;  // write without the writers' lock (a file system that refuses locks)
  bool anyHeader = false;    // write a file whose header is not a symbol file's
  bool allowOddPips = false;  // take pips for symbols of 0, 1 or more than 5 digits
  bool fixed = false;         // also write the fixed spread of the symbols that have one
  bool json = false;          // report the records written (or to be written) as JSON
};

struct FindRequest {
  std::vector<std::string> folders;  // searched in place of this machine's terminal folders
  OutputForm form = OutputForm::kTable;
  bool verbose = false;  // name every folder that could not be read
};

// A spread in pips as typed: an optional sign, then a finite decimal number
// with "." as its point and nothing else (no blanks, exponent or comma).
std::optional<double> ParsePips(std::string_view text);

// `*` any run of characters, `?` one character, anything else itself; over UTF-8 characters.
bool GlobMatches(std::string_view pattern, std::string_view name);

// Prints one message line, "qvx: " and the message, on the error stream. Every
// control character in it (a line break or escape in a path or a name) is shown
// as its control picture, so that a message is always exactly one line.
void Say(std::ostream& err, std::string_view message);

int ListCommand(const ListRequest& request, std::ostream& out, std::ostream& err, FileSystem& files = RealFileSystem());
int SetCommand(const SetRequest& request, std::ostream& out, std::ostream& err, FileSystem& files = RealFileSystem(),
               InputSource& input = StandardInput());
int FindCommand(const FindRequest& request, std::ostream& out, std::ostream& err,
                const SearchEnvironment& env = SystemEnvironment());

}  // namespace qvx
