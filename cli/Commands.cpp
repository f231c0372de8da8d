// What every command of qvx shares: its messages, the numbers and globs of
// the command line, and the table it loads.
#include "cli/Commands.h"

#include <charconv>
#include <cmath>

#include "cli/CommandSupport.h"
#include "cli/TextTable.h"
#include "symfile/Charset.h"
#include "symfile/NumberText.h"
#include "symfile/Utf8Path.h"
#include "terminals/TerminalFinder.h"

namespace qvx {

std::optional<SymbolTable> LoadTable(const std::string& file, std::ostream& err, FileSystem& files) {
  SymbolTable table;
  table.symbolFilePath = file;
  if (Status loaded = LoadSymbolFile(table, files); !loaded) {
    Say(err, loaded.reason());
    return std::nullopt;
  }
  if (table.count == 0) {
    Say(err, Quoted(file) + " holds no symbol record");
    return std::nullopt;
  }
  if (const auto other = OtherTerminalCopy(PathFromUtf8Text(file), SystemEnvironment())) {
    Say(err, "note: " + OtherTerminalCopyNote(*other));
  }
  return table;
}

void Say(std::ostream& err, std::string_view message) { err << "qvx: " << ShowControls(message) << '\n'; }

std::optional<double> ParsePips(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars alone would also take "inf", "nan" and a second sign.
  if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (ec != std::errc{} || stop != end || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

bool GlobMatches(std::string_view pattern, std::string_view name) {
  // The length of the UTF-8 character at `at`.
  const auto step = [](std::string_view text, std::size_t at) {
    std::size_t n = 1;
    while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
    return n;
  };
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += step(name, n);
    } else if (p < pattern.size() && step(pattern, p) == step(name, n) &&
               pattern.substr(p, step(pattern, p)) == name.substr(n, step(name, n))) {
      const std::size_t length = step(name, n);
      p += length;
      n += length;
    } else if (starP != std::string_view::npos) {
      // Let the last star take one more character and try again from there.
      starN += step(name, starN);
      n = starN;
      p = starP;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace qvx
