// Aligned tables, CSV fields and JSON strings for the command line's output.
#include "cli/TextTable.h"

#include <algorithm>
#include <stdexcept>

#include "symfile/Charset.h"

namespace qvx {
namespace {

// The length of the valid UTF-8 sequence starting at `at`, or 0 when the bytes
// there are not one (a stray continuation byte, an overlong form, a surrogate,
// a value past U+10FFFF or a sequence cut short).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
  // tests. `at` must lie inside the text.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  std::size_t size = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out, as they could only begin overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    // Below 0xA0 the value would fit in two bytes; after 0xED, a second byte above 0x9F would give
    // a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    // The same for four bytes: F0 90 begins at U+10000, and F4 8F ends at U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length is tested first, so no byte past the end is read.
  if (at + size > text.size() || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < size; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
  }
  return size;
}

}  // namespace

// Counts code points, not screen cells: a combining mark or a double-width character also counts
// as one.
std::size_t CharacterCount(std::string_view utf8) {
  // Every byte that is not a continuation byte (10xxxxxx) starts a character.
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool HasControls(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

std::string ShowControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      // A tab (0x09) becomes U+2409. DEL needs its own case, since 0x2400 + 0x7F is no control
      // picture. One character replaces one, so CharacterCount stays the same.
      AppendUtf8(out, b == 0x7F ? U'\u2421' : static_cast<char32_t>(0x2400 + b));  // its control picture
    } else {
      out += c;
    }
  }
  return out;
}

std::string CsvField(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // Blanks at either end force quotes because some CSV readers trim bare fields. `a"b` comes out
  // as `"a""b"`, which SpreadSetReader reads back as `a"b`.
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (blank(text.front()) || blank(text.back())));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const auto b = static_cast<unsigned char>(text[at]);
    const std::size_t size = Utf8SequenceAt(text, at);
    if (size > 1) {
      out.append(text.substr(at, size));
    } else if (size == 0) {
      out.append("\\udc").append(1, kHex[b >> 4]).append(1, kHex[b & 15]);
    } else if (b == '"' || b == '\\') {
      out.append(1, '\\').append(1, static_cast<char>(b));
    } else if (b < 0x20) {
      static constexpr std::string_view kShort = "btnvfr";  // \b \t \n, no \v in JSON, \f \r
      if (b >= 8 && b <= 13 && b != 11) {
        out.append(1, '\\').append(1, kShort[b - 8]);
      } else {
        out.append("\\u00").append(1, kHex[b >> 4]).append(1, kHex[b & 15]);
      }
    } else {
      out += static_cast<char>(b);
    }
    // After a bad byte only that byte is skipped, so a valid sequence right behind it is still
    // found.
    at += size == 0 ? 1 : size;
  }
  out += '"';
}

void TextTable::CheckShape(std::size_t cells) const {
  if (cells != columns_.size()) throw std::invalid_argument("row has the wrong number of cells");
}

// Widths only grow. Rows line up only if each was measured before the first is printed.
void TextTable::Measure(std::span<const std::string_view> cells) {
  CheckShape(cells.size());
  for (std::size_t c = 0; c < cells.size(); ++c) widths_[c] = std::max(widths_[c], CharacterCount(cells[c]));
}

void TextTable::AppendRow(std::string& out, std::span<const std::string_view> cells) const {
  CheckShape(cells.size());
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const std::size_t count = CharacterCount(cells[c]);
    // A cell wider than its column gets no padding; the plain subtraction would wrap to a huge
    // unsigned count.
    const std::size_t pad = widths_[c] > count ? widths_[c] - count : 0;
    if (c > 0) out.append("  ");
    if (columns_[c] == Align::kRight) out.append(pad, ' ');
    out.append(cells[c]);
    // The last column is not padded on the right, so lines carry no trailing blanks.
    if (columns_[c] == Align::kLeft && c + 1 < cells.size()) out.append(pad, ' ');
  }
  out += '\n';
}

namespace {
// The views point into `cells` and hold only while it lives unchanged.
std::vector<std::string_view> Views(const std::vector<std::string>& cells) { return {cells.begin(), cells.end()}; }
}  // namespace

void TextTable::Measure(const std::vector<std::string>& cells) { Measure(Views(cells)); }

void TextTable::PrintRow(std::ostream& out, const std::vector<std::string>& cells) const {
  std::string line;
  AppendRow(line, Views(cells));
  out << line;
}

void TextTable::AddRow(std::vector<std::string> cells) {
  // Must come before the move, which empties `cells`. A row of the wrong shape throws here and is
  // not stored.
  Measure(cells);
  rows_.push_back(std::move(cells));
}

void TextTable::Print(std::ostream& out) const {
  for (const auto& row : rows_) PrintRow(out, row);
}

}  // namespace qvx
