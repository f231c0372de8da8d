// The generated Symbols.sel every benchmark times: n records with digits 5,
// 3, 2 and 4 in turn, bids near 1 and asks 2.5 pips above (at 5 digits).
// Records stream to the file one at a time, so making a large one adds
// nothing to a run's memory peak.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "symfile/testing/SelBuilder.h"

namespace qvx::bench {

inline void WriteBenchFile(const std::string& path, std::uint64_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const char header[] = {'\x90', '\x01', '\0', '\0'};
  out.write(header, sizeof header);
  static constexpr std::uint8_t kDigits[] = {5, 3, 2, 4};
  for (std::uint64_t k = 0; k < n; ++k) {
    qvx::testing::SelRecord r;
    r.nameField = qvx::testing::Numbered("S", static_cast<std::size_t>(k));
    r.digits = kDigits[k % 4];
    r.bid = 1.0 + static_cast<double>(k % 100'000) * 1e-5;
    r.ask = r.bid + 0.00025;
    r.secondAsk = r.ask;
    const auto bytes = qvx::testing::RecordBytes(r);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  if (!out.flush()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace qvx::bench
