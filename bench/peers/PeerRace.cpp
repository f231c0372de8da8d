// The "peers" section of `make bench`: each of the core's passes run as a
// whole process beside the smallest program that does the same job, the two
// alternating round after round on the same file, and each ratio taken from
// the medians. Prints every ratio with the commands that reproduce it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchFile.h"

extern char** environ;

namespace {

constexpr int kRounds = 9;

// Seconds one run of the command takes, start to exit; negative when it failed.
double Run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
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

// Runs both commands in turn kRounds times (after one warm-up each) and prints the ratio of their medians.
void Race(const char* what, std::size_t n, const std::vector<std::string>& ours, const std::vector<std::string>& peer,
          double goal) {
  Run(ours);
  Run(peer);
  std::vector<double> a;
  std::vector<double> b;
  for (int round = 0; round < kRounds; ++round) {
    a.push_back(Run(ours));
    b.push_back(Run(peer));
  }
  if (*std::min_element(a.begin(), a.end()) < 0 || *std::min_element(b.begin(), b.end()) < 0) {
    std::printf("%-34s %9zu  failed: %s\n", what, n, Shown(ours).c_str());
    return;
  }
  const double ratio = Median(a) / Median(b);
  std::printf("%-34s %9zu %9.1fms %9.1fms %7.2fx  (goal <= %.1fx: %s)\n", what, n, Median(a) * 1e3, Median(b) * 1e3,
              ratio, goal, ratio <= goal ? "met" : "NOT met");
  std::printf("    ours: %s\n    peer: %s\n", Shown(ours).c_str(), Shown(peer).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: peer_race BIN_DIR (holding qvx, mapped_set_peer, mapped_set_peer.py, raw_read_peer, load_once)\n");
    return 2;
  }
  const std::string bin = argv[1];
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qvx-peers-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::printf("\nPeers: whole processes, alternating, %d rounds, medians of wall time\n", kRounds);
  std::printf("%-34s %9s %11s %11s %8s\n", "what", "records", "ours", "peer", "ratio");
  for (const std::size_t n : {std::size_t{1'000}, std::size_t{100'000}, std::size_t{1'000'000}}) {
    const std::string file = (dir / ("Symbols-" + std::to_string(n) + ".sel")).string();
    qvx::bench::WriteBenchFile(file, n);
    // The mapped program sets goals at 100,000 records and up; the Python script and the raw read at every size.
    if (n >= 100'000) {
      Race("qvx set --all 2 / mapped set", n, {bin + "/qvx", "set", file, "--all", "2"},
           {bin + "/mapped_set_peer", file, "2"}, 1.2);
    }
    Race("qvx set --all 2 / Python mmap", n, {bin + "/qvx", "set", file, "--all", "2"},
         {"python3", bin + "/mapped_set_peer.py", file, "2"}, 1.0);
    // The load's goal: 1.5x up to 100,000 records, the sizes real files have, and 2x at 1,000,000.
    Race("load, fresh process / raw read", n, {bin + "/load_once", file}, {bin + "/raw_read_peer", file},
         n <= 100'000 ? 1.5 : 2.0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
