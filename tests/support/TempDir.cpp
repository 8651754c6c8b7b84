#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace testsupport {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/mekoru-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return;
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

bool GetCaps(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

bool SetCaps(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

constexpr unsigned kOverrideMask =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

}  // namespace

ScopedNoPermissionOverride::ScopedNoPermissionOverride() {
  __user_cap_data_struct data[2]{};
  if (!GetCaps(data)) return;
  effective_[0] = data[0].effective;
  effective_[1] = data[1].effective;
  if ((data[0].effective & kOverrideMask) == 0) return;
  data[0].effective &= ~kOverrideMask;
  changed_ = SetCaps(data);
  EXPECT_TRUE(changed_) << "could not drop the permission override capabilities";
}

ScopedNoPermissionOverride::~ScopedNoPermissionOverride() {
  if (!changed_) return;
  __user_cap_data_struct data[2]{};
  if (!GetCaps(data)) return;
  data[0].effective = effective_[0];
  data[1].effective = effective_[1];
  SetCaps(data);
}

}  // namespace testsupport
