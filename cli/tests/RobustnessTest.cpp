// qvx under hostile conditions: an address space too small for the file, a
// name shared by many records set many times over, output to a character
// device, control characters in every path and name a message can hold, and an
// output that fails after the file was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CliTesting.h"
#include "cli/BlockOutput.h"
#include "cli/Commands.h"
#include "symfile/Format.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#if defined(__linux__) && defined(__x86_64__)
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#define QVX_COUNTS_WRITES 1
#endif
#endif

// AddressSanitizer reserves terabytes of address space: a capped one cannot run it.
#if defined(__SANITIZE_ADDRESS__)
#define QVX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVX_SANITIZED 1
#endif
#endif

namespace qvx {
namespace {

using testing::GetPrice;
using testing::Lines;
using testing::ReadBytes;
using testing::RealTerminalFile;
using testing::RunQvx;
using testing::SelFileBytes;
using testing::SelRecord;
using testing::TempDir;
using testing::WriteBytes;

// A file of `count` copies of one record, written a few megabytes at a time.
void WriteRepeated(const std::string& path, const SelRecord& record, std::size_t count) {
  const std::vector<std::uint8_t> one = SelFileBytes({record});  // header 90 01 00 00, then the record
  std::vector<std::uint8_t> block;
  for (std::size_t i = 0; i < 32768; ++i) block.insert(block.end(), one.begin() + 4, one.end());
  std::ofstream out(testing::PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(one.data()), 4);
  for (std::size_t done = 0; done < count; done += 32768) {
    const std::size_t n = std::min<std::size_t>(count - done, 32768);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n * format::kRecordSize));
  }
  ASSERT_TRUE(out.good());
}

// FNV-1a over a file's bytes.
std::uint64_t Checksum(const std::string& path) {
  std::uint64_t h = 14695981039346656037ull;
  for (const std::uint8_t b : ReadBytes(path)) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Every byte of an error text: one line, no control character but its end.
void ExpectOneMessageLine(const std::string& err) {
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.rfind("qvx: ", 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n') << err;
  for (std::size_t i = 0; i + 1 < err.size(); ++i) {
    const auto b = static_cast<unsigned char>(err[i]);
    EXPECT_FALSE(b < 0x20 || b == 0x7F) << "control byte " << int(b) << " at " << i << " in " << err;
  }
}

// ---- memory ----

#if !defined(_WIN32) && !defined(QVX_SANITIZED)

struct CappedRun {
  bool exited = false;
  int code = -1;
  std::string err;
};

// The built qvx with its address space capped at `cap` bytes, its output thrown away.
CappedRun RunCapped(const std::vector<std::string>& args, rlim_t cap, const std::string& errPath) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{cap, cap};
    const int devNull = open("/dev/null", O_WRONLY);
    const int errFile = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (setrlimit(RLIMIT_AS, &limit) != 0 || devNull < 0 || errFile < 0) _exit(120);
    dup2(devNull, STDOUT_FILENO);
    dup2(errFile, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(QVX_PROGRAM)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(QVX_PROGRAM, argv.data());
    _exit(121);
  }
  int status = 0;
  waitpid(child, &status, 0);
  CappedRun run;
  run.exited = WIFEXITED(status);
  run.code = run.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
  std::ifstream in(errPath, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

struct MemoryCase {
  std::string label;
  std::vector<std::string> args;  // FILE and DIR stand for the symbol file and its terminal folder
  bool writes;                    // a success changes the file
  bool runsOut;                   // needs memory in proportion to the file, so some cap is too small
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.label; }

class MemoryCap : public ::testing::TestWithParam<MemoryCase> {};

// 300,000 records named alike (38 MB). The caps are swept from just above the
// smallest one the program starts in up to one where the command succeeds; at
// each it either succeeds or fails in one line with the file as it was.
TEST_P(MemoryCap, RunningOutIsOneLineAndTheFileIsUntouched) {
  TempDir dir;
  const std::string folder = dir.File("Terminal/history/Broker-Demo");
  std::filesystem::create_directories(testing::PathFromUtf8(folder));
  const std::string file = folder + "/Symbols.sel";
  const SelRecord record{"EURUSD", 5, 1.1, 1.10015, 0};
  WriteRepeated(file, record, 300000);
  const std::uint64_t original = Checksum(file);
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args) {
    if (arg == "FILE") arg = file;
    if (arg == "DIR") arg = dir.File("Terminal");
  }
  const std::string errPath = dir.File("err.txt");

  // Below this the C++ runtime itself cannot start, before any of qvx runs.
  rlim_t start = 4;
  while (start < 256 && RunCapped({"--version"}, start << 20, errPath).code != 0) ++start;
  int failures = 0;
  bool succeeded = false;
  for (rlim_t mib = start + 1; mib <= 512 && !succeeded; mib += 2) {
    SCOPED_TRACE("address space capped at " + std::to_string(mib) + " MiB");
    const CappedRun run = RunCapped(args, mib << 20, errPath);
    ASSERT_TRUE(run.exited) << "killed by signal " << -run.code << ": " << run.err;
    if (run.code == kExitOk) {
      succeeded = true;
      EXPECT_EQ(run.err, "");
      continue;
    }
    ASSERT_EQ(run.code, kExitFailed) << run.err;
    ExpectOneMessageLine(run.err);
    EXPECT_NE(run.err.find("not enough memory"), std::string::npos) << run.err;
    EXPECT_EQ(Checksum(file), original) << "the file changed in a failed run";
    ++failures;
  }
  EXPECT_TRUE(succeeded) << "no cap up to 512 MiB let the command finish";
  if (GetParam().runsOut) {
    EXPECT_GT(failures, 0) << "no cap was small enough to run out";
  }
  if (!GetParam().writes) {
    EXPECT_EQ(Checksum(file), original);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, MemoryCap,
                         ::testing::Values(MemoryCase{"List", {"list", "FILE"}, false, true},
                                           MemoryCase{"ListCsv", {"list", "--csv", "FILE"}, false, true},
                                           MemoryCase{"ListJson", {"list", "--json", "FILE"}, false, true},
                                           MemoryCase{"SetName", {"set", "FILE", "EURUSD=2"}, true, true},
                                           MemoryCase{"SetGlob", {"set", "FILE", "EUR*=2"}, true, true},
                                           MemoryCase{"SetAll", {"set", "FILE", "--all", "2"}, true, true},
                                           MemoryCase{
                                               "SetDryRun", {"set", "FILE", "--all", "2", "--dry-run"}, false, true},
                                           MemoryCase{"Find", {"find", "DIR"}, false, false},
                                           MemoryCase{"FindJson", {"find", "--json", "DIR"}, false, false}),
                         [](const ::testing::TestParamInfo<MemoryCase>& info) { return info.param.label; });

// The smallest address space, to a megabyte, in which the command succeeds (below `most`), or 0.
rlim_t SmallestCap(const std::vector<std::string>& args, rlim_t most, const std::string& errPath,
                   const std::function<void()>& reset) {
  constexpr rlim_t kMiB = rlim_t{1} << 20;
  rlim_t low = 0, high = most / kMiB;  // fails at low (or untried), succeeds at high
  reset();
  if (RunCapped(args, high * kMiB, errPath).code != 0) return 0;
  while (high - low > 1) {
    const rlim_t mid = (low + high) / 2;
    reset();
    (RunCapped(args, mid * kMiB, errPath).code == 0 ? high : low) = mid;
  }
  return high * kMiB;
}

// A set of 16 MB takes at most four times its size beyond what the same write of every record takes.
TEST(SetMemory, ASetOf16MBIsHeldInFourTimesItsSize) {
  TempDir dir;
  const std::string file = dir.File("Symbols.sel");
  const std::vector<std::uint8_t> bytes =
      SelFileBytes({{"EURUSD", 5, 1.1, 1.1001, 1.1001}, {"GBPUSD", 5, 1.3, 1.3001, 1.3001}});
  const std::string set = dir.File("set.csv");
  std::string text = "name,spread\n";
  for (std::size_t i = 0; text.size() < (std::size_t{16} << 20); ++i) {
    text += (i % 2 ? "EURUSD," : "GBPUSD,") + std::to_string(1 + i % 30) + "\n";
  }
  testing::WriteText(set, text);
  const std::string errPath = dir.File("err.txt");
  const auto reset = [&] { WriteBytes(file, bytes); };
  const rlim_t all = SmallestCap({"set", file, "--all", "2"}, rlim_t{1} << 30, errPath, reset);
  ASSERT_GT(all, 0u);
  const rlim_t fromSet = SmallestCap({"set", file, "--from", set}, rlim_t{1} << 30, errPath, reset);
  ASSERT_GT(fromSet, 0u) << "the set cannot be applied in 1 GiB";
  EXPECT_LE(fromSet, all + 4 * text.size()) << "the set took " << (fromSet - all) / (1 << 20) << " MiB more";
}

#endif

// ---- many assignments to one name ----

// 100,000 records all named EURUSD, set 200,000 times over by name and by
// glob: repeats are folded, and the last word still wins for every record.
// (tools/bench-qvx times this case against a single assignment.)
TEST(ManyAssignments, EveryRecordOfASharedNameTakesTheLastWord) {
  TempDir dir;
  const std::string file = dir.File("alike.sel");
  WriteRepeated(file, {"EURUSD", 5, 1.25, 1.25, 0}, 100000);
  std::vector<std::string> args = {"set", file};
  for (int k = 0; k < 100000; ++k) {
    args.push_back("EURUSD=" + std::to_string(k % 7));
    args.push_back("EUR*=" + std::to_string(k % 5));
  }
  args.push_back("EURUSD=4");  // the last word: ask = 1.25 + 4 / 10000
  const auto r = RunQvx(args);
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, "wrote 100000 asks to " + file + "\n");
  const std::vector<std::uint8_t> after = ReadBytes(file);
  ASSERT_EQ(after.size(), 4u + 100000u * 128u);
  for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{50000}, std::size_t{99999}}) {
    EXPECT_EQ(GetPrice(after, format::RecordOffset(i) + format::kAskOffset), 1.2504) << "record " << i;
    EXPECT_EQ(GetPrice(after, format::RecordOffset(i) + format::kSecondAskOffset), 1.2504) << "record " << i;
  }
}

struct OrderCase {
  std::vector<std::string> assignments;
  double eurusd, eurjpy;  // the spreads in pips the two records end with
};

// Repeats folded together must not change which instruction has the last word.
TEST(ManyAssignments, TheLastWordStaysTheLastAcrossNamesAndGlobs) {
  const OrderCase cases[] = {
      {{"EURUSD=1", "EUR*=2", "EURUSD=3"}, 3, 2},
      {{"EUR*=2", "EURUSD=3", "EUR*=4"}, 4, 4},
      {{"EURUSD=3", "EUR*=4", "EURUSD=1", "EURUSD=5", "EUR*=6", "EURJPY=7"}, 6, 7},
      {{"*=1", "EUR\?\?\?=2", "*=3", "EURUSD=8"}, 8, 3},
  };
  TempDir dir;
  const std::string file = dir.File("two.sel");
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.assignments.back());
    // EURUSD: 5 digits, a pip is 0.0001; EURJPY: 3 digits, a pip is 0.01.
    WriteBytes(file, SelFileBytes({{"EURUSD", 5, 1.5, 1.5, 0}, {"EURJPY", 3, 120.5, 120.5, 0}}));
    std::vector<std::string> args = {"set", file, "--all", "9"};
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    const auto r = RunQvx(args);
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const auto after = ReadBytes(file);
    EXPECT_EQ(GetPrice(after, format::RecordOffset(0) + format::kAskOffset), 1.5 + c.eurusd / 10000);
    EXPECT_EQ(GetPrice(after, format::RecordOffset(1) + format::kAskOffset), 120.5 + c.eurjpy / 100);
  }
}

// A set of 100,000 rows for one name that 100,000 records share: each row costs once, not once per record,
// and the last row still wins for every record.
TEST(ManyAssignments, ASetNamingOneSharedNameManyTimesStaysLinear) {
  TempDir dir;
  const std::string file = dir.File("alike.sel");
  WriteRepeated(file, {"EURUSD", 5, 1.25, 1.25, 0}, 100000);
  std::string text = "name,spread\n";
  for (int k = 0; k < 100000; ++k) text += "EURUSD," + std::to_string(k % 7) + "\n";
  text += "EURUSD,4\n";  // the last word: ask = 1.25 + 4 / 10000
  const std::string set = dir.File("set.csv");
  testing::WriteText(set, text);
  const auto r = RunQvx({"set", file, "--from", set});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, "wrote 100000 asks to " + file + "\n");
  const std::vector<std::uint8_t> after = ReadBytes(file);
  for (const std::size_t i : {std::size_t{0}, std::size_t{50000}, std::size_t{99999}}) {
    EXPECT_EQ(GetPrice(after, format::RecordOffset(i) + format::kAskOffset), 1.2504) << "record " << i;
  }
}

// In sets, rows by name and rows by glob keep their order; the command line comes after every set.
TEST(ManyAssignments, TheLastWordStaysTheLastAcrossSetRowsAndGlobs) {
  const struct {
    std::vector<std::string> sets;  // each the rows after its header
    std::vector<std::string> assignments;
    double eurusd, eurjpy;
  } cases[] = {
      {{"EURUSD,1\nEUR*,2\nEURUSD,3\n"}, {}, 3, 2},
      {{"EUR*,2\nEURUSD,3\nEUR*,4\n"}, {}, 4, 4},
      {{"EURUSD,1\n", "EUR*,2\n"}, {}, 2, 2},
      {{"EUR*,2\n", "EURJPY,5\nEURUSD,6\n"}, {}, 6, 5},
      {{"EURUSD,5\n"}, {"EUR*=6"}, 6, 6},
      {{"EUR*,5\n"}, {"EURUSD=7"}, 7, 5},
  };
  TempDir dir;
  const std::string file = dir.File("two.sel");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sets.back());
    WriteBytes(file, SelFileBytes({{"EURUSD", 5, 1.5, 1.5, 0}, {"EURJPY", 3, 120.5, 120.5, 0}}));
    std::vector<std::string> args = {"set", file, "--all", "9"};
    for (std::size_t k = 0; k < c.sets.size(); ++k) {
      const std::string set = dir.File("set" + std::to_string(k) + ".csv");
      testing::WriteText(set, "name,spread\n" + c.sets[k]);
      args.insert(args.end(), {"--from", set});
    }
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    const auto r = RunQvx(args);
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const auto after = ReadBytes(file);
    EXPECT_EQ(GetPrice(after, format::RecordOffset(0) + format::kAskOffset), 1.5 + c.eurusd / 10000);
    EXPECT_EQ(GetPrice(after, format::RecordOffset(1) + format::kAskOffset), 120.5 + c.eurjpy / 100);
  }
}

// ---- output in blocks ----

// 20,000 rows of about 60 bytes: the sink gets whole 64 KiB blocks, then the rest.
TEST(BlockOutput, ListReachesTheSinkInWholeBlocks) {
  TempDir dir;
  const std::string file = dir.File("rows.sel");
  WriteRepeated(file, {"GBPUSD", 5, 1.27431, 1.27449, 0}, 20000);
  std::vector<std::size_t> writes;
  std::string received;
  int code = -1;
  {
    BlockOutput block([&](const char* bytes, std::size_t size) {
      writes.push_back(size);
      received.append(bytes, size);
      return true;
    });
    std::ostream out(&block);
    std::ostringstream err;
    code = RunCommandLine({"list", file}, out, err);
    EXPECT_EQ(err.str(), "");
  }
  EXPECT_EQ(code, kExitOk);
  EXPECT_EQ(received, RunQvx({"list", file}).out);
  const auto lines = Lines(received);
  ASSERT_EQ(lines.size(), 20001u);
  EXPECT_EQ(lines[1], "    0  GBPUSD       5  1.27431  1.27449     1.8      18       ");
  ASSERT_GE(writes.size(), 2u);
  for (std::size_t w = 0; w + 1 < writes.size(); ++w) EXPECT_EQ(writes[w], 65536u) << "write " << w;
  EXPECT_LE(writes.size(), received.size() / 65536 + 1);
}

#ifdef QVX_COUNTS_WRITES
// The built program on a terminal (a pseudo-terminal, where the C library
// writes every line by itself): its write calls to standard output, counted
// by tracing it, are one per block.
TEST(BlockOutput, TheProgramWritesATerminalInBlocks) {
  TempDir dir;
  const std::string file = dir.File("rows.sel");
  WriteRepeated(file, {"GBPUSD", 5, 1.27431, 1.27449, 0}, 20000);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slaveName = ptsname(master);
  std::size_t bytes = 0;
  std::thread drain([&] {
    char buffer[65536];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) bytes += static_cast<std::size_t>(n);
  });
  const pid_t child = fork();
  if (child == 0) {
    const int slave = open(slaveName.c_str(), O_WRONLY | O_NOCTTY);
    if (slave < 0 || ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(120);
    dup2(slave, STDOUT_FILENO);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the leak checker cannot run under a tracer
    raise(SIGSTOP);
    execl(QVX_PROGRAM, QVX_PROGRAM, "list", file.c_str(), static_cast<char*>(nullptr));
    _exit(121);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::size_t writes = 0;
  bool traced = WIFSTOPPED(status);
  if (traced) {
    ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool entering = true;
    while (ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) == 0 && waitpid(child, &status, 0) == child &&
           !WIFEXITED(status) && !WIFSIGNALED(status)) {
      if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
      user_regs_struct regs{};
      ptrace(PTRACE_GETREGS, child, nullptr, &regs);
      if (entering && regs.orig_rax == SYS_write && regs.rdi == STDOUT_FILENO) ++writes;
      entering = !entering;
    }
  } else {
    waitpid(child, &status, 0);
  }
  close(master);  // ends the drain once the child is gone
  drain.join();
  if (!traced || (WIFEXITED(status) && WEXITSTATUS(status) == 120)) GTEST_SKIP() << "tracing is not allowed here";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // 20,001 lines of about 67 bytes: 21 blocks.
  EXPECT_GE(bytes, 1000000u);
  EXPECT_GE(writes, 1u);
  EXPECT_LE(writes, bytes / 65536 + 1) << "one write per 64 KiB block";
}
#endif

// ---- one-line messages ----

// A path or name holding a line break, an escape, another C0 control or DEL
// is shown with control pictures; the message stays one line.
TEST(OneLineMessages, ControlCharactersInPathsAndNamesAreShown) {
  TempDir dir;
  const std::string good = dir.File("good.sel");
  WriteBytes(good, RealTerminalFile());
  const std::string empty = dir.File("empty.sel");
  WriteBytes(empty, SelFileBytes({}));
  struct Case {
    std::vector<std::string> args;
    std::string shown;  // what the message holds in place of the control characters
  };
  const Case cases[] = {
      {{"list", dir.File("a\nb.sel")},
       "a\xE2\x90\x8A"
       "b.sel"},                                                                  // LF: U+240A
      {{"list", dir.File("a\x1b[2Jb.sel")}, "a\xE2\x90\x9B[2Jb.sel"},             // ESC: U+241B
      {{"set", good, "EUR\rUSD=2"}, "'EUR\xE2\x90\x8DUSD'"},                      // CR: U+240D
      {{"set", good, "EUR\x7FUSD=2"}, "'EUR\xE2\x90\xA1USD'"},                    // DEL: U+2421
      {{"set", good, "EUR\tUSD=x"}, "'EUR\xE2\x90\x89USD=x'"},                    // TAB: U+2409
      {{"set", good, "--from", dir.File("set\x01.csv")}, "set\xE2\x90\x81.csv"},  // SOH: U+2401
      {{"set", good, "--all", "2\n"}, "'2\xE2\x90\x8A'"},
      {{"find", dir.File("no\nfolder")},
       "no\xE2\x90\x8A"
       "folder"},
      {{"list", good, "extra\x1b"}, "extra\xE2\x90\x9B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const auto r = RunQvx(c.args);
    EXPECT_NE(r.code, kExitOk);
    ExpectOneMessageLine(r.err);
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
  }
  EXPECT_EQ(Checksum(good), Checksum(QVX_FIXTURE_DIR "/terminal-13.sel"));
}

#ifndef _WIN32
// A file whose path holds a line break: the report of the write and the refusal
// of an empty file are each one line.
TEST(OneLineMessages, TheReportOfAWriteIsOneLine) {
  TempDir dir;
  const std::string file = dir.File("odd\npath.sel");
  WriteBytes(file, RealTerminalFile());
  const auto r = RunQvx({"set", file, "--all", "2"});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, "wrote 13 asks to " + dir.File("odd\xE2\x90\x8Apath.sel") + "\n");

  const std::string empty = dir.File("no\x1brecords.sel");
  WriteBytes(empty, SelFileBytes({}));
  const auto none = RunQvx({"list", empty});
  EXPECT_EQ(none.code, kExitFailed);
  ExpectOneMessageLine(none.err);
  EXPECT_NE(none.err.find("no\xE2\x90\x9Brecords.sel' holds no symbol record"), std::string::npos) << none.err;
}
#endif

// ---- the report after a write ----

// The file is written, then the report cannot be printed: the one line says
// that the asks are in the file and only the report is missing.
TEST(ReportAfterWrite, AnOutputThatFailsAfterTheWriteSaysTheFileWasWritten) {
  TempDir dir;
  const std::string file = dir.File("Symbols.sel");
  WriteBytes(file, RealTerminalFile());
  BlockOutput full([](const char*, std::size_t) { return false; });
  std::ostream out(&full);
  std::ostringstream err;
  EXPECT_EQ(RunCommandLine({"set", file, "--all", "2"}, out, err), kExitFailed);
  EXPECT_EQ(err.str(),
            "qvx: wrote 13 asks to " + file + "; only this report could not be printed (cannot write the output)\n");
  // Record 0, USDCHF with 5 digits at bid 0.95612: its ask is now 0.95612 + 2 / 10000.
  EXPECT_EQ(GetPrice(ReadBytes(file), format::RecordOffset(0) + format::kAskOffset), 0.95612 + 0.0002);

  // A dry run writes nothing: its output failing is the plain failure.
  std::ostringstream dryErr;
  EXPECT_EQ(RunCommandLine({"set", file, "--all", "3", "--dry-run"}, out, dryErr), kExitFailed);
  EXPECT_EQ(dryErr.str(), "qvx: cannot write the output\n");
}

#ifndef _WIN32
TEST(ReportAfterWrite, TheProgramToDevFull) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string file = dir.File("Symbols.sel");
  WriteBytes(file, RealTerminalFile());
  const std::string errPath = dir.File("err.txt");
  const std::string command = "'" QVX_PROGRAM "' set '" + file + "' --all 2 >/dev/full 2>'" + errPath + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(errPath);
  const std::string err{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(err,
            "qvx: wrote 13 asks to " + file + "; only this report could not be printed (cannot write the output)\n");
  EXPECT_NE(ReadBytes(file), RealTerminalFile());
}
#endif

}  // namespace
}  // namespace qvx
