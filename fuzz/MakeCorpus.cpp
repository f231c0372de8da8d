// Writes the fuzz targets' seed files into <folder>/<target>/: a few small
// generated Symbols.sel files in the shape of a real terminal's, and texts of
// the kinds the settings file and the spread box see. The seeds are checked in;
// run this only to make them anew: make_fuzz_corpus fuzz/corpus
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "symfile/testing/SelBuilder.h"

namespace {

using qvx::testing::SelFileBytes;
using qvx::testing::SelRecord;
using Bytes = std::vector<std::uint8_t>;

void Write(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}

// Thirteen records as a terminal keeps them: currencies of 5 and 3 digits,
// metals and indices of 2, names up to the full eleven bytes, a second ask
// that differs from the ask.
Bytes TerminalShape() {
  return SelFileBytes({
      {"USDCHF", 5, 0.95612, 0.95621, 0.95626},
      {"GBPUSD", 5, 1.30468, 1.30478, 1.30478},
      {"EURUSD", 5, 1.1925, 1.19258, 1.19272},
      {"USDJPY", 3, 109.062, 109.069, 109.074},
      {"AUDCAD", 5, 0.97657, 0.97672, 0.97678},
      {"USDCAD", 5, 1.22296, 1.22305, 1.2231},
      {"XAGUSD", 3, 17.847, 17.862, 17.8725},
      {"XAUUSD", 2, 1334.52, 1334.67, 1334.73},
      {"BITCOIN", 2, 4507.7, 4532.7, 4533.95},
      {"UK100.CASH", 2, 7355.65, 7362.4, 7362.54},
      {"US500.CASH", 2, 2461.97, 2463.22, 2463.28},
      {"GERMAN.CASH", 2, 12283.42, 12284.62, 12284.76},
      {"US30.CASH", 2, 21774.49, 21783.99, 21783.99},
  });
}

// Names and prices at the edges: NUL inside and before a name, a tab, bytes
// from 128, an empty name; negative zero, infinity, a NaN with a payload, a
// subnormal, digits 0 and 255. Byte 11 of the last two records is odd, so the
// round-trip target takes their spreads from record offset 24.
Bytes OddValues() {
  const double nan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000ABC});
  Bytes bytes = SelFileBytes({
      {std::string("\0EUR\0USD", 8), 0, -0.0, 0.0, 1.0},
      {"\tOIL", 255, std::numeric_limits<double>::infinity(), 1e300, 0.0},
      {"\xC7\xCE\xCB\xCE\xD2\xCE", 3, nan, 2.0, 0.0},
      {"", 2, 4.9e-324, -1.5, 0.0},
  });
  for (const std::size_t k : {2, 3}) {
    const std::size_t record = 4 + 128 * k;
    bytes[record + 11] = 1;
    qvx::testing::PutPrice(bytes, record + 24, k == 2 ? 25.0 : -3.5);
  }
  return bytes;
}

void SymbolFiles(const std::filesystem::path& folder) {
  Bytes oneAndTail = SelFileBytes({{"EURUSD", 5, 1.23456, 1.23478, 1.0}}, 37);
  oneAndTail[0] = 3;  // the round-trip target leaves three entries out of count
  Write(folder, "empty.sel", {});
  Write(folder, "header-only.sel", {0x90, 0x01, 0x00, 0x00});
  Write(folder, "one-record-and-tail.sel", oneAndTail);
  Write(folder, "terminal-shape.sel", TerminalShape());
  Write(folder, "odd-values.sel", OddValues());
}

Bytes Text(const std::string& s) { return {s.begin(), s.end()}; }

void Texts(const std::filesystem::path& folder, const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) Write(folder, "seed-" + std::to_string(i) + ".txt", Text(texts[i]));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_corpus <corpus folder>\n";
    return 2;
  }
  try {
    const std::filesystem::path root = argv[1];
    SymbolFiles(root / "fuzz_load");
    SymbolFiles(root / "fuzz_round_trip");
    Texts(root / "fuzz_settings",
          {"C:\\Program Files\\MetaTrader - Alpari\\history\\Alpari-Micro2\\Symbols.sel\r\n3\r\n",
           "\xEF\xBB\xBF  /home/me/Terminal A/history/Demo-Server/Symbols.sel  \n  12  \nextra line\n", "only one line",
           "\r\n\r\n", "path\r7abc\r", "path\n-1.5e3"});
    Texts(root / "fuzz_settings_number", {"12", "7abc", "-1.5", ".5", "1e400", "-0", "1.e-400x", "abc", ""});
    Texts(root / "fuzz_spread_text",
          {"2,5", "2.5", "1,234.5", " +3", "-2", "Spred", "inf", "-nan", "1e309", "0.1e-330", "", "5000"});
  } catch (const std::exception& e) {
    std::cerr << "make_fuzz_corpus: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
