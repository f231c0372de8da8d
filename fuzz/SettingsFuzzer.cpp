// The settings file parser on arbitrary text: the path is one line without
// blanks at its ends, the row is a finite number, and what the writer makes of
// the parsed values parses back to the same values.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "window/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvx;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const SettingsContent parsed = ParseSettings(text);

  std::string_view body = text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  QVX_CHECK(parsed.symbolFilePath.has_value() == !body.empty());
  if (!parsed.symbolFilePath) {
    QVX_CHECK(!parsed.currentIndex);
    return 0;
  }
  const std::string& path = *parsed.symbolFilePath;
  QVX_CHECK(path.find_first_of("\r\n") == std::string::npos);
  QVX_CHECK(path.empty() || (path.front() != ' ' && path.back() != ' '));
  QVX_CHECK(body.find(path) != std::string_view::npos);
  if (parsed.currentIndex) QVX_CHECK(std::isfinite(*parsed.currentIndex));

  const SettingsContent again = ParseSettings(FormatSettings(path, parsed.currentIndex));
  QVX_CHECK(again.symbolFilePath == parsed.symbolFilePath);
  if (parsed.currentIndex) {
    QVX_CHECK(again.currentIndex.has_value());
    QVX_CHECK(fuzz::Bits(*again.currentIndex) == fuzz::Bits(*parsed.currentIndex));
  } else {
    // An unset row is written as an empty line, which reads back as 0.
    QVX_CHECK(again.currentIndex == 0.0);
  }
  return 0;
}
