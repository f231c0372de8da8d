// The "peers" section of `make bench`: qvx's commands and the core's load run
// as whole processes beside the smallest programs that do the same job, the
// two alternating round after round on the same file, each ratio taken from
// the medians, with the spread of the rounds' own ratios, the rounds over the
// goal and our side's peak memory. The sets run on a memory file system
// (/dev/shm where there is one), so that a disk's sync time does not hide
// the programs' own. Prints every ratio with the commands that reproduce it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchFile.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

struct Timing {
  double seconds = -1;  // negative when the command failed
  long peakKiB = 0;
};

Timing Run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {took.count(), usage.ru_maxrss};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string Shown(const std::vector<std::string>& command) {
  std::string text;
  for (const std::string& a : command) text += (text.empty() ? "" : " ") + a;
  return text;
}

int Rounds() {
  const char* text = std::getenv("PEER_ROUNDS");
  const long rounds = text != nullptr ? std::strtol(text, nullptr, 10) : 21;
  return static_cast<int>(std::clamp(rounds, 3L, 1000L));
}

// Prints one side's figures against the peer's.
void Report(const char* what, std::size_t n, const std::vector<double>& a, const std::vector<double>& b, long peakKiB,
            double goal) {
  std::vector<double> pairs;
  for (std::size_t r = 0; r < a.size(); ++r) pairs.push_back(a[r] / b[r]);
  std::sort(pairs.begin(), pairs.end());
  const double ratio = Median(a) / Median(b);
  const auto over = std::count_if(pairs.begin(), pairs.end(), [&](double p) { return p > goal; });
  std::printf(
      "%-40s %9zu %9.2fms %9.2fms %6.2fx  pairs %.2f-%.2f (middle half %.2f-%.2f)  %4ld MiB  goal <= %.1fx: %s,"
      " %ld of %zu pairs over\n",
      what, n, Median(a) * 1e3, Median(b) * 1e3, ratio, pairs.front(), pairs.back(), pairs[pairs.size() / 4],
      pairs[pairs.size() * 3 / 4], peakKiB / 1024, goal, ratio <= goal ? "met" : "NOT met", static_cast<long>(over),
      pairs.size());
}

// The command with its program taken from the BEFORE_BIN folder, when that is
// set and the program is one of ours (qvx, load_once): another build raced in
// the same rounds, for a before and after side by side.
std::vector<std::string> Before(const std::vector<std::string>& ours, const std::string& bin) {
  const char* before = std::getenv("BEFORE_BIN");
  if (before == nullptr || bin.empty() || ours.empty() || ours[0].rfind(bin + "/", 0) != 0) return {};
  std::vector<std::string> command = ours;
  command[0] = before + ours[0].substr(bin.size());
  return command;
}

// Whether PEER_ONLY (a piece of the races' names, when set) picks this race.
bool Picked(const char* what) {
  const char* only = std::getenv("PEER_ONLY");
  return only == nullptr || std::string(what).find(only) != std::string::npos;
}

// Runs the commands in turn (after one warm-up each) and prints the ratio of their medians.
void Race(const char* what, std::size_t n, const std::vector<std::string>& ours, const std::vector<std::string>& peer,
          double goal, const std::string& bin) {
  if (!Picked(what)) return;
  const std::vector<std::string> before = Before(ours, bin);
  std::vector<const std::vector<std::string>*> commands = {&ours, &peer};
  if (!before.empty()) commands.push_back(&before);
  for (const auto* command : commands) Run(*command);
  std::vector<std::vector<double>> times(commands.size());
  std::vector<long> peak(commands.size(), 0);
  for (int round = 0; round < Rounds(); ++round) {
    for (std::size_t k = 0; k < commands.size(); ++k) {
      const Timing t = Run(*commands[k]);
      if (t.seconds < 0) {
        std::printf("%-40s %9zu  failed: %s\n", what, n, Shown(*commands[k]).c_str());
        return;
      }
      times[k].push_back(t.seconds);
      peak[k] = std::max(peak[k], t.peakKiB);
    }
  }
  Report(what, n, times[0], times[1], peak[0], goal);
  if (!before.empty()) Report("  the same, before", n, times[2], times[1], peak[2], goal);
  std::printf("    ours: %s\n    peer: %s\n", Shown(ours).c_str(), Shown(peer).c_str());
  if (!before.empty()) std::printf("    before: %s\n", Shown(before).c_str());
  std::fflush(stdout);
}

// A memory file system's folder when there is one, else the temporary folder.
stdfs::path MemoryFolder() {
  std::error_code ec;
  if (stdfs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return stdfs::temp_directory_path();
}

// The programs of `from` copied into `to`, each a file written in one piece as
// an installed program is. A freshly linked program's pages sit in the page
// cache in small pieces, which made the same qvx 1.15x slower to start than a
// copy of it, run side by side; racing copies takes that out of every figure.
std::string Copied(const stdfs::path& from, const stdfs::path& to) {
  stdfs::create_directories(to);
  for (const stdfs::directory_entry& entry : stdfs::directory_iterator(from)) {
    if (entry.is_regular_file()) {
      stdfs::copy_file(entry.path(), to / entry.path().filename(), stdfs::copy_options::overwrite_existing);
    }
  }
  return to.string();
}

int RaceAll(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: peer_race BIN_DIR (holding qvx, mapped_set_peer, one_set_peer, mapped_set_peer.py, "
                 "raw_read_peer, load_once); PEER_ROUNDS=n rounds (21); PEER_ONLY=text runs only the races whose names "
                 "hold it; BEFORE_BIN=folder of another build's qvx and "
                 "load_once, raced in the same rounds\n");
    return 2;
  }
  const std::string tag = "qvx-peers-" + std::to_string(getpid());
  const stdfs::path memory = MemoryFolder() / tag;
  const stdfs::path disk = stdfs::temp_directory_path() / tag;
  stdfs::create_directories(memory);
  stdfs::create_directories(disk);
  const std::string bin = Copied(argv[1], disk / "bin");
  std::printf("\nPrograms run from copies: %s of %s", bin.c_str(), argv[1]);
  if (const char* before = std::getenv("BEFORE_BIN"); before != nullptr) {
    const std::string copy = Copied(before, disk / "before-bin");
    std::printf(", the build before's in %s", copy.c_str());
    setenv("BEFORE_BIN", copy.c_str(), 1);  // read by each race
  }
  std::printf("\nPeers: whole processes, alternating, %d rounds, medians of wall time; sets on %s\n", Rounds(),
              memory.c_str());
  std::printf("%-40s %9s %11s %11s %7s\n", "what", "records", "ours", "peer", "ratio");
  const std::string qvx = bin + "/qvx";
  for (const std::size_t n : {std::size_t{1'000}, std::size_t{32'767}, std::size_t{1'000'000}}) {
    const std::string file = (memory / ("Symbols-" + std::to_string(n) + ".sel")).string();
    qvx::bench::WriteBenchFile(file, n);
    // The last record's name: the peer reads the whole file to find it.
    const std::string last = qvx::testing::Numbered("S", n - 1);
    Race("qvx set NAME=3 / one-record C", n, {qvx, "set", file, last + "=3"}, {bin + "/one_set_peer", file, last, "3"},
         1.3, bin);
    Race("qvx set --all 2 / mapped C", n, {qvx, "set", file, "--all", "2"}, {bin + "/mapped_set_peer", file, "2"}, 1.2,
         bin);
    Race("qvx set --all 2 / Python mmap", n, {qvx, "set", file, "--all", "2"},
         {"python3", bin + "/mapped_set_peer.py", file, "2"}, 1.0, bin);
    if (n == 1'000'000) {
      // Every tenth record's name, 100,000 lines.
      const std::string set = (memory / "set-100000.csv").string();
      {
        std::ofstream out(set, std::ios::binary);
        out << "name,spread\n";
        for (std::size_t k = 0; k < n; k += 10) out << 'S' << k << ",3\n";
      }
      // Both sides are qvx: a before build races itself in its own rounds.
      Race("qvx set --from 100,000 names / --all", n, {qvx, "set", file, "--from", set},
           {qvx, "set", file, "--all", "2"}, 2.0, "");
      if (const char* before = std::getenv("BEFORE_BIN"); before != nullptr) {
        const std::string other = std::string(before) + "/qvx";
        Race("  the same --from, before", n, {other, "set", file, "--from", set}, {other, "set", file, "--all", "2"},
             2.0, "");
      }
    }
    std::error_code ignored;
    stdfs::remove(file, ignored);
  }
  for (const auto& [n, goal] : {std::pair<std::size_t, double>{1'000, 1.5}, {100'000, 1.5}, {1'000'000, 2.0}}) {
    const std::string file = (disk / ("Symbols-" + std::to_string(n) + ".sel")).string();
    qvx::bench::WriteBenchFile(file, n);
    Race("load, fresh process / raw read", n, {bin + "/load_once", file}, {bin + "/raw_read_peer", file}, goal, bin);
  }
  std::error_code ignored;
  stdfs::remove_all(memory, ignored);
  stdfs::remove_all(disk, ignored);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  try {
    return RaceAll(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "peer_race: %s\n", e.what());
    return 1;
  }
}
