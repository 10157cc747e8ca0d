/*
 * Confines the calling thread, and the threads and processes it starts later, to given folders
 * through Linux's Landlock system calls. RaiseFence asks the kernel for its interface version,
 * makes a rule set of the rights refused by default, adds one rule for each folder that exists and
 * last enforces the set. Enforcement cannot be taken back, so the folder lists must be complete
 * before the call.
 */
#include "cli/serve_fence.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ka::cli::serve {

namespace {

// Execution counts as reading: without that right no program below /usr could be started once the
// fence stands.
constexpr std::uint64_t kRead = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// The rights of the first version of the interface, all of them handled.
constexpr std::uint64_t kAll = kRead | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                               LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                               LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                               LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                               LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;

// Closes on each way out of a scope. A folder's descriptor may close right after its rule is
// added, since the rule no longer needs it.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::vector<std::string> SystemFolders() {
  return {"/usr", "/lib", "/lib64", "/etc", "/proc", "/sys", "/dev", "/var/cache", "/opt", "/run"};
}

std::string RaiseFence(const FenceFolders& folders) {
  // With no attributes and the version flag the call makes no rule set but answers the version, or
  // -1 where Landlock is absent or off.
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return "the kernel has no file system fence (Landlock)";
  // From the second version on, moving a file between folders is a right
  // of its own, refused unless handled and granted: outputs are written
  // aside and moved into place.
  const std::uint64_t all = abi >= 2 ? kAll | LANDLOCK_ACCESS_FS_REFER : kAll;
  landlock_ruleset_attr ruleset{};
  ruleset.handled_access_fs = all;
  Fd set{static_cast<int>(::syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0))};
  if (set.fd < 0) return std::string("the file system fence cannot be made: ") + std::strerror(errno);
  auto allow = [&](const std::string& folder, std::uint64_t rights) -> std::string {
    Fd dir{::open(folder.c_str(), O_PATH | O_CLOEXEC)};
    // A folder that does not exist is skipped, as /lib64 may be on some systems; another failure
    // ends the attempt.
    if (dir.fd < 0) return errno == ENOENT ? std::string() : folder + ": " + std::strerror(errno);
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights;
    rule.parent_fd = dir.fd;
    if (::syscall(SYS_landlock_add_rule, set.fd, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0)
      return folder + ": " + std::strerror(errno);
    return {};
  };
  for (const std::string& f : folders.read)
    if (std::string why = allow(f, kRead); !why.empty()) return "the file system fence cannot take " + why;
  for (const std::string& f : folders.readWrite)
    if (std::string why = allow(f, all); !why.empty()) return "the file system fence cannot take " + why;
  // An unprivileged thread may restrict itself only after this bit is set, so it must come before
  // the last call.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return std::string("the file system fence cannot be raised: ") + std::strerror(errno);
  if (::syscall(SYS_landlock_restrict_self, set.fd, 0) != 0)
    return std::string("the file system fence cannot be raised: ") + std::strerror(errno);
  return {};
}

}  // namespace ka::cli::serve
