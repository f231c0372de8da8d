// Writes the demo terminal's Symbols.sel at the path given: a handful of
// symbols with 2, 3, 4 and 5 digits, as a terminal would keep them, the last
// one with a price of five integer digits (the widest the labels show whole). Used by
// `make run` so that the first window has something to show.
#include <cstdio>
#include <exception>
#include <vector>

#include "symfile/testing/SelBuilder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvx_demo PATH-OF-Symbols.sel\n");
    return 2;
  }
  using qvx::testing::SelRecord;
  const std::vector<SelRecord> records = {
      {"EURUSD", 5, 1.08512, 1.08526, 1.08526}, {"GBPUSD", 5, 1.26740, 1.26762, 1.26762},
      {"USDJPY", 3, 151.482, 151.498, 151.498}, {"USDCHF", 4, 0.9046, 0.9049, 0.9049},
      {"XAUUSD", 2, 2331.15, 2331.60, 2331.60}, {"EURJPY", 3, 164.371, 164.402, 164.402},
      {"AUDUSD", 5, 0.65480, 0.65497, 0.65497}, {"BTCUSD", 2, 64123.45, 64135.20, 64135.20},
  };
  try {
    qvx::testing::WriteBytes(argv[1], qvx::testing::SelFileBytes(records));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvx_demo: %s\n", e.what());
    return 1;
  }
  return 0;
}
