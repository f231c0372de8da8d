// The reader of the spread box on arbitrary text: a comma reads as a point,
// the value is the one strtod gives for the same leading number (after the
// leading spaces and tabs), 0 when there is none or it is beyond binary64,
// never anything non-finite; and every spread the box is shown reads back the same.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "NumberOracle.h"
#include "window/NumberReading.h"
#include "window/NumberShown.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvx;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double read = ReadSpreadText(text);

  std::string pointed(text);
  std::replace(pointed.begin(), pointed.end(), ',', '.');
  QVX_CHECK(fuzz::Bits(ReadSpreadText(pointed)) == fuzz::Bits(read));
  QVX_CHECK(std::isfinite(read));

  std::string_view rest = pointed;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  const auto oracle = fuzz::ReadWithStrtod(rest, /*allowPlus=*/true);
  if (!oracle || oracle->overflow) {
    QVX_CHECK(fuzz::Bits(read) == 0);
  } else {
    QVX_CHECK(read == oracle->value);
    QVX_CHECK(std::signbit(read) == std::signbit(oracle->value));
  }

  // The first 8 bytes as a spread the box shows: it must read back unchanged.
  if (size >= sizeof(double)) {
    double x;
    std::memcpy(&x, data, sizeof x);
    if (std::isfinite(x)) QVX_CHECK(fuzz::Bits(ReadSpreadText(NumberShown(x, ReadSpreadText))) == fuzz::Bits(x));
  }
  return 0;
}
