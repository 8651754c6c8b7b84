#pragma once
// A temporary directory for one test, removed with everything in it when the object goes.
//   testsupport::TempDir dir;
//   std::string path = dir.File("card.mcr");   // <dir>/card.mcr (not created)
#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The path of a file named name inside the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Takes away, for one scope, the calling thread's power to override file permissions
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER), so that a test running as root meets a
// read-only file the way an ordinary user does. Does nothing for an ordinary user.
class ScopedNoPermissionOverride {
 public:
  ScopedNoPermissionOverride();
  ~ScopedNoPermissionOverride();
  ScopedNoPermissionOverride(const ScopedNoPermissionOverride&) = delete;
  ScopedNoPermissionOverride& operator=(const ScopedNoPermissionOverride&) = delete;

 private:
  bool changed_ = false;
  unsigned effective_[2] = {0, 0};
};

}  // namespace testsupport
