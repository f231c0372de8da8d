// What every command of qvx shares: its messages, the numbers and globs of
// the command line, and the table it loads.
#include "cli/Commands.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/CommandSupport.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include "cli/TextTable.h"
#include "symfile/Charset.h"
#include "symfile/NumberText.h"
#include "symfile/Utf8Path.h"
#include "terminals/TerminalFinder.h"

namespace qvx {

// Gives the commands their shared steps: loading and checking a symbol file, streaming a spread
// set in pieces, reading pips, matching names against globs and writing one-line messages. The
// load reports its own failures through Say and returns nothing, while the header check and the
// set readers hand their text back for the caller to print. Both set readers push chunks of at
// most 64 KiB into a callback, which can stop them early. A table whose count is zero is treated
// as a failed load, so callers need no check of their own for that.
std::optional<SymbolTable> LoadTable(const std::string& file, std::ostream& err, FileSystem& files) {
  SymbolTable table;
  table.symbolFilePath = file;
  if (Status loaded = LoadSymbolFile(table, files); !loaded) {
    Say(err, loaded.reason());
    return std::nullopt;
  }
  if (table.count == 0) {
    Say(err, NoRecord(file));
    return std::nullopt;
  }
  NoteOtherCopy(file, err);
  return table;
}

std::string NoRecord(const std::string& file) { return Quoted(file) + " holds no symbol record"; }

// Only adds a note to the error stream; LoadTable returns its table whether or not another copy
// turns up.
void NoteOtherCopy(const std::string& file, std::ostream& err) {
  if (const auto other = OtherTerminalCopy(PathFromUtf8Text(file), SystemEnvironment())) {
    Say(err, "note: " + OtherTerminalCopyNote(*other));
  }
}

// Reads the start of the file and leaves the verdict to the overload below. An empty result means
// either a matching header or a file that could not be opened, sized or read, so it does not prove
// that the file is a symbol file.
std::optional<std::string> NotASymbolFile(const std::string& file, FileSystem& files) {
  OpenedFile opened = files.Open(file, OpenMode::kRead);
  if (!opened.file) return std::nullopt;  // the load says why it cannot be read
  Result<std::uint64_t> size = opened.file->Size();
  if (!size) return std::nullopt;
  std::array<std::uint8_t, format::kHeaderSize> header{};
  // A file shorter than the header is read for just the bytes it has, so the message can give its
  // real length.
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(*size, header.size()));
  if (!opened.file->ReadAt(0, std::span(header).first(n))) return std::nullopt;
  return NotASymbolFile(file, std::span(header).first(n));
}

// Words the finding by length: empty, shorter than a header, or a full header that differs. Two
// bytes 4D 5A give "it holds only 2 bytes, 4D 5A".
std::optional<std::string> NotASymbolFile(const std::string& file, std::span<const std::uint8_t> firstBytes) {
  if (format::IsSymbolFileHeader(firstBytes)) return std::nullopt;
  const auto hex = [](std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) {
      if (!text.empty()) text += ' ';
      text += kDigits[b >> 4];
      text += kDigits[b & 15];
    }
    return text;
  };
  const std::size_t n = firstBytes.size();
  const std::string found = n == 0                    ? "it is empty"
                            : n < format::kHeaderSize ? "it holds only " + std::to_string(n) +
                                                            (n == 1 ? " byte, " : " bytes, ") + hex(firstBytes)
                                                      : "it begins " + hex(firstBytes.first(format::kHeaderSize));
  return Quoted(file) + " does not look like a symbol file: " + found + ", a symbol file " +
         hex(format::kHeaderVersion400);
}

// The size is taken once, so 150,000 bytes arrive as pieces of 65,536, 65,536 and 18,928, and an
// empty file never calls `piece`. Pieces end at byte counts, not at lines or characters, and share
// one buffer: the callback must carry over a split line and copy what it keeps.
Status ReadSetFile(const std::string& file, FileSystem& files, const TextPiece& piece) {
  OpenedFile opened = files.Open(file, OpenMode::kRead);
  if (!opened.file) {
    // The open's reason names the path too: say it once.
    const std::string named = "cannot open " + Quoted(file) + ": ";
    const bool prefixed = opened.reason.rfind(named, 0) == 0;
    return Error{"cannot open the set " + Quoted(file) + ": " +
                 (prefixed ? opened.reason.substr(named.size()) : opened.reason)};
  }
  Result<std::uint64_t> size = opened.file->Size();
  if (!size) return Error{"cannot read the set " + Quoted(file) + ": " + size.reason()};
  std::vector<std::uint8_t> chunk(std::size_t{64} << 10);
  for (std::uint64_t at = 0; at < *size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), *size - at));
    if (Status read = opened.file->ReadAt(at, std::span(chunk).first(n)); !read) {
      return Error{"cannot read the set " + Quoted(file) + ": " + read.reason()};
    }
    // A stop asked for by the callback still returns success, so the caller has to remember why it
    // stopped.
    if (!piece(std::string_view(reinterpret_cast<const char*>(chunk.data()), n))) return {};
    at += n;
  }
  return {};
}

// With no size known beforehand, only a read of zero bytes ends the input; a short read is just a
// smaller piece.
Status ReadInput(InputSource& input, const TextPiece& piece) {
  std::vector<char> chunk(std::size_t{64} << 10);
  for (;;) {
    Result<std::size_t> n = input.Read(chunk);
    if (!n) return Error{"cannot read the set from standard input: " + n.reason()};
    if (*n == 0) return {};
    if (!piece(std::string_view(chunk.data(), *n))) return {};
  }
}

namespace {

class StdinSource final : public InputSource {
 public:
  Result<std::size_t> Read(std::span<char> into) override {
#ifdef _WIN32
    // The bytes as they are: text mode would end the set at a Ctrl-Z.
    static const bool binary = _setmode(_fileno(stdin), _O_BINARY) != -1;
    (void)binary;
#endif
    const std::size_t n = std::fread(into.data(), 1, into.size(), stdin);
    // Bytes that arrived before an error are passed on first; the error is reported once a read
    // brings none, which keeps it from passing for the end of the input.
    if (n == 0 && std::ferror(stdin)) return Error{"a read failed"};
    return n;
  }
};

}  // namespace

InputSource& StandardInput() {
  static StdinSource input;
  return input;
}

void Say(std::ostream& err, std::string_view message) { err << "qvx: " << ShowControls(message) << '\n'; }

// The sign is taken off by hand because from_chars accepts no leading plus. "-.5" gives -0.5,
// while "--5" is refused at its second sign.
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
  // from_chars stops at the first character it cannot use, so "1.5x" and "1e3" leave a rest and
  // are refused whole.
  if (ec != std::errc{} || stop != end || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

// Walks both texts once and goes back only to the last star. For "*ab" on "aab", the star first
// takes nothing, "b" fails against the second "a", the star then takes one "a" and the rest
// matches.
bool GlobMatches(std::string_view pattern, std::string_view name) {
  // The length of the UTF-8 character at `at`.
  const auto step = [](std::string_view text, std::size_t at) {
    // Starting at 1 guarantees progress even on a stray continuation byte; a two-byte character
    // counts as 2, so `?` takes it whole.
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
  // Pattern left after the trailing stars means the name ended too soon: "ab?" does not match
  // "ab".
  return p == pattern.size();
}

}  // namespace qvx
