// Times the load and save passes on generated Symbols.sel files of 1,000,
// 100,000 and 1,000,000 records against what the same file costs at the least:
// a plain chunked read of the whole file, and a mapped write of the 16 bytes per
// record that the save changes, flushed like the save. After the runs it prints each
// pass as a ratio to its baseline, how its cost grows with the record count,
// and the peak memory of loading the largest file. It checks no goal itself:
// the figures are for people to read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchFile.h"
#include "symfile/SymbolTable.h"

namespace {

constexpr std::int64_t kSizes[] = {1'000, 100'000, 1'000'000};
constexpr std::size_t kReadChunk = 1 << 20;

// Every file lives in one temporary folder that the run removes at its end.
class BenchFiles {
 public:
  ~BenchFiles() {
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  // The file of n records, written on first use.
  const std::string& Path(std::int64_t n) {
    auto found = paths_.find(n);
    if (found != paths_.end()) return found->second;
    if (dir_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "qvx-bench-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
      }
      dir_ = pattern;
    }
    const std::string path = (dir_ / ("Symbols-" + std::to_string(n) + ".sel")).string();
    qvx::bench::WriteBenchFile(path, static_cast<std::uint64_t>(n));
    return paths_.emplace(n, path).first->second;
  }

 private:
  std::filesystem::path dir_;
  std::map<std::int64_t, std::string> paths_;
};

BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

void SetCounters(benchmark::State& state) {
  const auto n = state.range(0);
  state.SetItemsProcessed(state.iterations() * n);
  state.SetComplexityN(n);
}

// The baseline of the load: the whole file read in 1 MiB chunks into one reused buffer.
void BM_RawRead(benchmark::State& state) {
  const std::string& path = Files().Path(state.range(0));
  std::vector<char> buffer(kReadChunk);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("cannot open the file");
      break;
    }
    std::uint64_t total = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::uint64_t>(got);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  SetCounters(state);
}

void BM_Load(benchmark::State& state) {
  qvx::SymbolTable table;
  table.symbolFilePath = Files().Path(state.range(0));
  for (auto _ : state) {
    if (qvx::Status loaded = qvx::LoadSymbolFile(table); !loaded) {
      state.SkipWithError(loaded.reason().c_str());
      break;
    }
    benchmark::DoNotOptimize(table.entries.data());
  }
  if (table.count != state.range(0)) state.SkipWithError("the load listed the wrong number of entries");
  SetCounters(state);
}

// The baseline of the save: the file mapped, the 8 bytes at record offsets
// 120 and 72 of every record stored, then msync and fsync, as the save does.
void BM_MinimalWrite(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const std::string& path = Files().Path(n);
  std::vector<std::uint8_t> ask(qvx::format::kPriceSize);
  qvx::testing::PutPrice(ask, 0, 1.0002);
  const auto bytes = static_cast<std::size_t>(qvx::format::RecordOffset(static_cast<std::uint64_t>(n)));
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("cannot open the file");
      break;
    }
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    bool ok = mapped != MAP_FAILED;
    if (ok) {
      auto* base = static_cast<std::uint8_t*>(mapped);
      for (std::int64_t k = 0; k < n; ++k) {
        std::uint8_t* record = base + qvx::format::RecordOffset(static_cast<std::uint64_t>(k));
        std::memcpy(record + qvx::format::kAskOffset, ask.data(), ask.size());
        std::memcpy(record + qvx::format::kSecondAskOffset, ask.data(), ask.size());
      }
      ok = ::msync(mapped, bytes, MS_SYNC) == 0;
      ::munmap(mapped, bytes);
    }
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok) {
      state.SkipWithError("a write failed");
      break;
    }
  }
  SetCounters(state);
}

void BM_Save(benchmark::State& state) {
  qvx::SymbolTable table;
  table.symbolFilePath = Files().Path(state.range(0));
  if (qvx::Status loaded = qvx::LoadSymbolFile(table); !loaded) {
    state.SkipWithError(loaded.reason().c_str());
    return;
  }
  for (auto& e : table.entries) e.spread = 2;
  for (auto _ : state) {
    const qvx::SaveOutcome outcome = qvx::SaveSymbolFile(table);
    if (!outcome.ok()) {
      state.SkipWithError(outcome.reason.c_str());
      break;
    }
  }
  SetCounters(state);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const auto n : kSizes) b->Arg(n);
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
}

BENCHMARK(BM_RawRead)->Apply(Sizes);
BENCHMARK(BM_Load)->Apply(Sizes);
BENCHMARK(BM_MinimalWrite)->Apply(Sizes);
BENCHMARK(BM_Save)->Apply(Sizes);

// Shows each benchmark's median on the console and keeps every repetition's
// real time per pass for the summary, which uses the median: a single stall of
// the storage during one fsync should not decide a ratio.
class SummaryReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") shown.push_back(run);
        continue;
      }
      if (run.repetitions <= 1) shown.push_back(run);
      if (run.error_occurred || run.iterations == 0) continue;
      seconds_[run.run_name.function_name][std::stoll(run.run_name.args)].push_back(
          run.real_accumulated_time / static_cast<double>(run.iterations));
    }
    ConsoleReporter::ReportRuns(shown);
  }

  // The median seconds per pass, or NaN when the run was filtered out or failed.
  double Seconds(const std::string& pass, std::int64_t n) const {
    const auto p = seconds_.find(pass);
    if (p == seconds_.end()) return NAN;
    const auto s = p->second.find(n);
    if (s == p->second.end() || s->second.empty()) return NAN;
    std::vector<double> times = s->second;
    std::sort(times.begin(), times.end());
    const std::size_t m = times.size() / 2;
    return times.size() % 2 == 1 ? times[m] : (times[m - 1] + times[m]) / 2;
  }

 private:
  std::map<std::string, std::map<std::int64_t, std::vector<double>>> seconds_;
};

// Growth of a pass's cost from n1 to n2 records as an exponent: 1 is linear.
double GrowthExponent(const SummaryReporter& r, const std::string& pass, std::int64_t n1, std::int64_t n2) {
  return std::log(r.Seconds(pass, n2) / r.Seconds(pass, n1)) /
         std::log(static_cast<double>(n2) / static_cast<double>(n1));
}

void PrintRatios(const SummaryReporter& r) {
  std::printf("\nPasses against their baselines (real time per pass)\n");
  std::printf("%10s %10s %10s %8s   %10s %10s %8s   %9s %9s\n", "records", "raw read", "load", "load/raw", "min write",
              "save", "save/min", "load/rec", "save/rec");
  for (const auto n : kSizes) {
    const double raw = r.Seconds("BM_RawRead", n), load = r.Seconds("BM_Load", n);
    const double write = r.Seconds("BM_MinimalWrite", n), save = r.Seconds("BM_Save", n);
    std::printf("%10lld %8.3fms %8.3fms %7.2fx   %8.3fms %8.3fms %7.2fx   %7.1fns %7.1fns\n", static_cast<long long>(n),
                raw * 1e3, load * 1e3, load / raw, write * 1e3, save * 1e3, save / write,
                load / static_cast<double>(n) * 1e9, save / static_cast<double>(n) * 1e9);
  }
  std::printf("aims: load/raw <= 2x, save/min <= 1.2x (the peers section below times whole processes)\n");
#ifndef NDEBUG
  std::printf("(built without NDEBUG: use `make bench`, a Release build, for figures to quote)\n");
#endif

  std::printf(
      "\nGrowth with the record count (exponent of the cost: 1 is linear, 0 constant;\n"
      "a pass counts as linear up to 1.2, since the largest file no longer fits the caches)\n");
  std::printf("%16s %12s %12s\n", "pass", "1k -> 100k", "100k -> 1M");
  for (const char* pass : {"BM_RawRead", "BM_Load", "BM_MinimalWrite", "BM_Save"}) {
    const double low = GrowthExponent(r, pass, kSizes[0], kSizes[1]);
    const double high = GrowthExponent(r, pass, kSizes[1], kSizes[2]);
    const bool baseline = std::string(pass) == "BM_RawRead" || std::string(pass) == "BM_MinimalWrite";
    const char* verdict = baseline           ? "(baseline)"
                          : std::isnan(high) ? ""
                          : high <= 1.2      ? "linear"
                                             : "faster than linear";
    std::printf("%16s %12.2f %12.2f  %s\n", pass, low, high, verdict);
  }
}

// VmHWM or VmRSS of this process in KiB, from /proc/self/status.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
  }
  return -1;
}

// The peak resident memory of one load of the largest file. The kernel's
// high-water mark is reset first where it allows, so the peak is the load's
// own; elsewhere the whole run's peak (ru_maxrss) is the bound given.
void PrintLoadPeak() {
  const std::int64_t n = kSizes[2];
  const std::string& path = Files().Path(n);
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5" << std::flush;  // resets VmHWM to the current resident size
  const bool reset = static_cast<bool>(clearRefs);
  const long before = StatusKiB("VmRSS:");
  long peak = 0;
  {
    qvx::SymbolTable table;
    table.symbolFilePath = path;
    if (qvx::Status loaded = qvx::LoadSymbolFile(table); !loaded) {
      std::printf("\nthe load of %s failed: %s\n", path.c_str(), loaded.reason().c_str());
      return;
    }
    peak = StatusKiB("VmHWM:");
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("\nPeak memory, loading %lld records (%.1f MB file; aim < 256 MB)\n", static_cast<long long>(n),
              static_cast<double>(qvx::format::RecordOffset(static_cast<std::uint64_t>(n))) / 1e6);
  if (reset && peak > 0) {
    std::printf("  peak resident during the load: %.1f MB (%.1f MB before it; entries of %zu bytes each)\n",
                static_cast<double>(peak) / 1024, static_cast<double>(before) / 1024, sizeof(qvx::SymbolEntry));
  }
  std::printf("  peak resident of the whole run (ru_maxrss): %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    PrintLoadPeak();
    benchmark::Shutdown();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "symfile_bench: %s\n", e.what());
    return 1;
  }
}
