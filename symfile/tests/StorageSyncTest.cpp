// The POSIX save hands its stores to the storage before it reports success:
// msync of the whole mapping with MS_SYNC, then fsync of the file, and a
// failure of either is a failed flush. This binary is linked with msync and
// fsync wrapped (-Wl,--wrap), so the calls the platform layer makes are seen,
// and can be made to fail, where they reach the system.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "symfile/SymbolTable.h"
#include "symfile/testing/SelBuilder.h"
#include "symfile/testing/TempDir.h"

namespace {

struct SyncCall {
  bool msync;  // else fsync
  std::size_t length = 0;
  int flags = 0;
};

std::vector<SyncCall> syncCalls;
bool failMsync = false;
bool failFsync = false;

}  // namespace

extern "C" {
int __real_msync(void* address, std::size_t length, int flags);  // NOLINT(bugprone-reserved-identifier)
int __real_fsync(int fd);                                        // NOLINT(bugprone-reserved-identifier)

// NOLINTNEXTLINE(bugprone-reserved-identifier)
int __wrap_msync(void* address, std::size_t length, int flags) {
  syncCalls.push_back({true, length, flags});
  if (failMsync) {
    errno = EIO;
    return -1;
  }
  return __real_msync(address, length, flags);
}

// NOLINTNEXTLINE(bugprone-reserved-identifier)
int __wrap_fsync(int fd) {
  syncCalls.push_back({false});
  if (failFsync) {
    errno = EIO;
    return -1;
  }
  return __real_fsync(fd);
}
}

namespace qvx {
namespace {

constexpr std::size_t kRecords = 2 * 8192 + 1;  // three chunks of the pass

class StorageSync : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<testing::SelRecord> records;
    for (std::size_t k = 0; k < kRecords; ++k) {
      records.push_back({"S", 5, 1.0 + static_cast<double>(k), 1.5 + static_cast<double>(k), 1.5});
    }
    path = dir.File("Symbols.sel");
    testing::WriteBytes(path, testing::SelFileBytes(records));
    table.symbolFilePath = path;
    ASSERT_TRUE(LoadSymbolFile(table));
    for (auto& e : table.entries) e.spread = 2;
    syncCalls.clear();
    failMsync = failFsync = false;
  }
  void TearDown() override { failMsync = failFsync = false; }

  testing::TempDir dir;
  std::string path;
  SymbolTable table;
};

TEST_F(StorageSync, TheWholeMappingIsSyncedThenTheFileBeforeSuccess) {
  const SaveOutcome outcome = SaveSymbolFile(table);
  ASSERT_TRUE(outcome.ok()) << outcome.reason;
  ASSERT_EQ(syncCalls.size(), 2u);
  EXPECT_TRUE(syncCalls[0].msync);
  EXPECT_EQ(syncCalls[0].length, format::RecordOffset(kRecords));
  EXPECT_NE(syncCalls[0].flags & MS_SYNC, 0) << "an asynchronous msync returns before the storage has the asks";
  EXPECT_FALSE(syncCalls[1].msync);
}

TEST_F(StorageSync, AFailureOfEitherIsAFailedFlush) {
  for (const bool view : {true, false}) {
    SCOPED_TRACE(view ? "msync fails" : "fsync fails");
    SetUp();
    failMsync = view;
    failFsync = !view;
    const SaveOutcome outcome = SaveSymbolFile(table);
    EXPECT_EQ(outcome.status, SaveStatus::kFlushFailed);
    EXPECT_NE(outcome.reason.find("cannot flush '" + path + "'"), std::string::npos) << outcome.reason;
    EXPECT_EQ(outcome.stored, static_cast<std::int64_t>(kRecords));  // the asks are in the file all the same
  }
}

}  // namespace
}  // namespace qvx
