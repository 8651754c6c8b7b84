#pragma once
// A disk that fills while a file is open on it, for the tests of what a write does when its
// record cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

// The disk under the file at path is full from now on: the descriptors of this process open on
// it write to /dev/full, which refuses every write as a full disk does (ENOSPC).
inline void FillTheDiskUnder(const std::string& path) {
  const std::filesystem::path file = std::filesystem::canonical(path);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec) != file || ec) continue;
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ASSERT_GE(::dup2(full, std::stoi(fd.path().filename().string())), 0);
    ::close(full);
  }
}

}  // namespace testsupport
