#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "device/ports/DirectPort.h"
#include "device/ports/PpdevPort.h"
#include "support/TempDir.h"

namespace {

using platform::DirectPort;
using platform::PpdevPort;

// Takes CAP_SYS_RAWIO out of the effective set for one scope, so that ioperm is refused the way it
// is for an ordinary user.
class ScopedNoRawIo {
 public:
  ScopedNoRawIo() {
    if (!Get(saved_)) return;
    __user_cap_data_struct data[2] = {saved_[0], saved_[1]};
    if ((data[0].effective & kRawIo) == 0) return;
    data[0].effective &= ~kRawIo;
    changed_ = Set(data);
  }
  ~ScopedNoRawIo() {
    if (changed_) Set(saved_);
  }
  ScopedNoRawIo(const ScopedNoRawIo&) = delete;
  ScopedNoRawIo& operator=(const ScopedNoRawIo&) = delete;

 private:
  static constexpr unsigned kRawIo = 1u << CAP_SYS_RAWIO;
  static bool Get(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
  }
  static bool Set(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
  }
  __user_cap_data_struct saved_[2]{};
  bool changed_ = false;
};

TEST(DirectPort, GrantsTheBytesOfEveryPortTheLinkUses) {
  struct Case {
    std::uint16_t data, status;
    std::vector<std::uint16_t> bytes;
  };
  const Case cases[] = {
      {0x378, 0x379, {0x378, 0x379, 0x37A, 0x37B}},
      {0x278, 0x300, {0x278, 0x279, 0x27A, 0x27B, 0x300, 0x301}},
      {0x40, 0x42, {0x40, 0x41, 0x42, 0x43, 0x149, 0x14A}},
      {0x140, 0x141, {0x140, 0x141, 0x142, 0x143, 0x149, 0x14A}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(DirectPort::PortsInUse(c.data, c.status), c.bytes);
  }
}

TEST(DirectPort, RefusedPermissionGivesTheSystemReasonAndNoAccess) {
  ScopedNoRawIo noRawIo;
  DirectPort port;
  std::string reason;
  EXPECT_FALSE(port.Open(0x378, 0x379, reason));
  // A kernel refuses with EPERM; one without port I/O (a sandbox, another architecture) says so.
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_TRUE(reason == std::strerror(EPERM) || reason == std::strerror(ENOSYS)) << reason;
#else
  EXPECT_NE(reason.find("x86"), std::string::npos) << reason;
#endif
  // Ports that were never granted read 0xFF instead of faulting.
  EXPECT_EQ(port.In16(0x379), 0xFF);
  port.Out16(0x378, 0x00);
}

TEST(PpdevPort, OpenFailuresGiveTheSystemReason) {
  testsupport::TempDir dir;
  const std::string plain = dir.File("plain");
  std::ofstream(plain) << "x";
  const std::string locked = dir.File("locked");
  std::ofstream(locked) << "x";
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);

  struct Case {
    std::string device;
    int err;
  };
  const Case cases[] = {
      {"/dev/parport99", ENOENT},
      {locked, EACCES},
      {plain, ENOTTY},  // not a parallel port device: PPEXCL is refused
      {dir.Path(), EISDIR},
  };
  testsupport::ScopedNoPermissionOverride asUser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    PpdevPort port;
    std::string reason;
    EXPECT_FALSE(port.Open(c.device, 0x378, 0x379, reason));
    EXPECT_EQ(reason, std::strerror(c.err));
    EXPECT_FALSE(port.Claim(&reason));
    EXPECT_FALSE(port.Claimed());
    EXPECT_EQ(port.In16(0x379), 0xFF);
  }
}

// A parallel port for the ppdev backend. With another driver registered on the port (the
// printer driver lp) the kernel refuses an exclusive claim with ENXIO; when that driver holds
// the port itself, every claim fails with EBUSY.
class ModelPpdev final : public platform::PpdevSystem {
 public:
  bool otherDriver = false;
  bool portHeld = false;
  std::map<int, bool> exclusive;  // open descriptors, and whether each asked for exclusive use
  int opened = 0;

  int Open(const std::string& path, int) override {
    if (path != "/dev/parport0") {
      errno = ENOENT;
      return -1;
    }
    const int fd = 100 + opened++;
    exclusive[fd] = false;
    return fd;
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    if (!exclusive.contains(fd)) {
      errno = EBADF;
      return -1;
    }
    if (request == PPEXCL) exclusive[fd] = true;
    if (request == PPCLAIM) {
      if (exclusive[fd] && otherDriver) return Refuse(ENXIO);
      if (portHeld) return Refuse(EBUSY);
    }
    if (request == PPRSTATUS) *static_cast<unsigned char*>(arg) = 0x5A;
    return 0;
  }
  int Close(int fd) override { return exclusive.erase(fd) == 1 ? 0 : Refuse(EBADF); }

 private:
  static int Refuse(int err) {
    errno = err;
    return -1;
  }
};

// The exclusive claim where the kernel allows it, a shared one when another driver (lp) is on
// the port, and a failure naming the device and the likely cause when that driver holds it.
TEST(PpdevPort, FallsBackToASharedClaimWhenTheExclusiveOneIsRefused) {
  struct Case {
    const char* name;
    bool otherDriver, portHeld;
    bool claimed, shared;
    std::string reason;
  } const cases[] = {
      {"no other driver", false, false, true, false, ""},
      {"lp loaded", true, false, true, true, ""},
      {"lp holding the port", true, true, false, true,
       "Device or resource busy: /dev/parport0 is held by another driver (most likely the printer driver lp: "
       "sudo modprobe -r lp)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelPpdev model;
    model.otherDriver = c.otherDriver;
    model.portHeld = c.portHeld;
    {
      PpdevPort port(model);
      std::string reason;
      ASSERT_TRUE(port.Open("/dev/parport0", 0x378, 0x379, reason)) << reason;
      EXPECT_EQ(port.Claim(&reason), c.claimed);
      EXPECT_EQ(port.Claimed(), c.claimed);
      EXPECT_EQ(port.Shared(), c.shared);
      EXPECT_EQ(c.claimed ? "" : reason, c.reason);
      EXPECT_EQ(port.In16(0x379), c.claimed ? 0x5A : 0xFF);
      EXPECT_EQ(model.exclusive.size(), 1u) << "one descriptor open at a time";
      port.Release();
      EXPECT_FALSE(port.Claimed());
    }
    EXPECT_TRUE(model.exclusive.empty()) << "every descriptor is closed";
  }
}

}  // namespace
