// The reader of the number on line 2 of the settings file, on arbitrary text:
// always a finite number, the value strtod gives for the same leading number,
// 0 when the text does not begin with one, and every number the settings
// writer puts out reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "FuzzCheck.h"
#include "NumberOracle.h"
#include "window/NumberReading.h"
#include "window/NumberShown.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvx;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double read = ReadSettingsNumber(text);
  QVX_CHECK(std::isfinite(read));
  const auto oracle = fuzz::ReadWithStrtod(text, /*allowPlus=*/false);
  if (!oracle) {
    QVX_CHECK(fuzz::Bits(read) == 0);
  } else if (oracle->overflow) {
    QVX_CHECK(read == std::copysign(std::numeric_limits<double>::max(), oracle->value));
  } else {
    QVX_CHECK(read == oracle->value);
    QVX_CHECK(std::signbit(read) == std::signbit(oracle->value));
  }

  // The first 8 bytes as a row index the shut-down may write.
  if (size >= sizeof(double)) {
    double x;
    std::memcpy(&x, data, sizeof x);
    if (std::isfinite(x)) QVX_CHECK(fuzz::Bits(ReadSettingsNumber(NumberShown(x, ReadSettingsNumber))) == fuzz::Bits(x));
    (void)RowFromIndex(x);
  }
  (void)RowFromIndex(read);
  return 0;
}
