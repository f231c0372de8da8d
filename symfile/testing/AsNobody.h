// Root may read and write anything, so a test of what a user is refused runs
// that step in a child process as the unprivileged user "nobody", after
// giving that user the folder the step works in. POSIX only.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

namespace qvx::testing {

inline constexpr uid_t kNobody = 65534;

// `run`'s answer, from a child process running as nobody once `tree` and
// everything below it (links themselves, not their targets) belong to nobody;
// nullopt when the child could not become nobody.
inline std::optional<bool> RunAsNobody(const std::filesystem::path& tree, const std::function<bool()>& run) {
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
    (void)::lchown(it->path().c_str(), kNobody, kNobody);
  }
  (void)::chown(tree.c_str(), kNobody, kNobody);
  const pid_t child = ::fork();
  if (child == 0) {
    const bool dropped = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    ::_exit(dropped ? (run() ? 0 : 1) : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

}  // namespace qvx::testing
#endif
