// The PS3 memory card adaptor through the kernel's own USB interface: mekoru-cli, the real
// LibusbTransport and the real libusb enumerate the adaptors in a sysfs that umockdev's preload
// (umockdev-wrapper) mocks, and open /dev/bus/usb/BBB/DDD, whose usbfs requests the adaptor below
// answers as the kernel's usbfs does: the interface claimed and released (a kernel driver
// disconnected and bound again), bulk URBs submitted, reaped and discarded, the device gone.
// The adaptor's answers to the packets come from our model of it (testsupport::FakeUsbAdaptor),
// backed by a card image file. The adaptor checks every request against its own table of the
// usbfs requests (number, direction, argument size) and the rules of their use, written from the
// kernel's description of usbfs, not from the header libusb uses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "UmockdevBed.h"
#include "cli/Cli.h"
#include "cli/CliTestSupport.h"
#include "support/CardBuilder.h"
#include "support/ReaderModels.h"
#include "support/TempDir.h"
#include "support/UdevRules.h"

namespace {

using clitest::HasLine;
using clitest::Lines;
using CliResult = clitest::Result;
using testsupport::CardBuilder;
using umocktest::kNone;
using umocktest::kRead;
using umocktest::kReadWrite;
using umocktest::kWrite;

// --- The usbfs requests --------------------------------------------------------------------------
// Every request is _IOC(direction, 'U', number, size), as the kernel defines it; several carry a
// direction the kernel does not follow (SUBMITURB reads its URB, REAPURB writes a pointer), and
// the table keeps the kernel's own.
enum class Op {
  Control,
  Bulk,
  SetInterface,
  SetConfiguration,
  GetDriver,
  SubmitUrb,
  DiscardUrb,
  ReapUrb,
  ReapUrbNoDelay,
  ClaimInterface,
  ReleaseInterface,
  ConnectInfo,
  Ioctl,
  Reset,
  ClearHalt,
  GetCapabilities,
  DisconnectClaim,
  GetSpeed,
};
struct Request {
  const char* name;
  unsigned nr;
  unsigned dir;
  unsigned size;
  Op op;
  bool modelled;  // false: a request the adaptor's transport never makes
};
// The argument structures of the requests, as the kernel lays them out on a 64-bit machine.
constexpr unsigned kUrbSize = 56;                       // struct usbdevfs_urb without iso packets
constexpr unsigned kCtrlTransferSize = 24;              // struct usbdevfs_ctrltransfer
constexpr unsigned kBulkTransferSize = 24;              // struct usbdevfs_bulktransfer
constexpr unsigned kGetDriverSize = 4 + 256;            // interface, driver name
constexpr unsigned kDisconnectClaimSize = 4 + 4 + 256;  // interface, flags, driver name
constexpr unsigned kIoctlSize = 16;                     // ifno, ioctl_code, data
constexpr Request kRequests[] = {
    {"USBDEVFS_CONTROL", 0, kReadWrite, kCtrlTransferSize, Op::Control, false},
    {"USBDEVFS_BULK", 2, kReadWrite, kBulkTransferSize, Op::Bulk, false},
    {"USBDEVFS_SETINTERFACE", 4, kRead, 8, Op::SetInterface, false},
    {"USBDEVFS_SETCONFIGURATION", 5, kRead, 4, Op::SetConfiguration, false},
    {"USBDEVFS_GETDRIVER", 8, kWrite, kGetDriverSize, Op::GetDriver, true},
    {"USBDEVFS_SUBMITURB", 10, kRead, kUrbSize, Op::SubmitUrb, true},
    {"USBDEVFS_DISCARDURB", 11, kNone, 0, Op::DiscardUrb, true},
    {"USBDEVFS_REAPURB", 12, kWrite, sizeof(void*), Op::ReapUrb, true},
    {"USBDEVFS_REAPURBNDELAY", 13, kWrite, sizeof(void*), Op::ReapUrbNoDelay, true},
    {"USBDEVFS_CLAIMINTERFACE", 15, kRead, 4, Op::ClaimInterface, true},
    {"USBDEVFS_RELEASEINTERFACE", 16, kRead, 4, Op::ReleaseInterface, true},
    {"USBDEVFS_CONNECTINFO", 17, kWrite, 8, Op::ConnectInfo, true},
    {"USBDEVFS_IOCTL", 18, kReadWrite, kIoctlSize, Op::Ioctl, true},
    {"USBDEVFS_RESET", 20, kNone, 0, Op::Reset, false},
    {"USBDEVFS_CLEAR_HALT", 21, kRead, 4, Op::ClearHalt, false},
    {"USBDEVFS_GET_CAPABILITIES", 26, kRead, 4, Op::GetCapabilities, true},
    {"USBDEVFS_DISCONNECT_CLAIM", 27, kRead, kDisconnectClaimSize, Op::DisconnectClaim, true},
    {"USBDEVFS_GET_SPEED", 31, kNone, 0, Op::GetSpeed, false},
};
constexpr unsigned long Encode(unsigned dir, unsigned nr, unsigned size) {
  return umocktest::Encode('U', dir, nr, size);
}
constexpr unsigned long Encode(const Request& r) { return Encode(r.dir, r.nr, r.size); }
const Request& Named(const std::string& name) { return umocktest::Named(kRequests, name); }
// The requests USBDEVFS_IOCTL passes to the interface's driver.
constexpr int kIoctlDisconnect = static_cast<int>(Encode(kNone, 22, 0));
constexpr int kIoctlConnect = static_cast<int>(Encode(kNone, 23, 0));
constexpr unsigned kDisconnectClaimIfDriver = 1, kDisconnectClaimExceptDriver = 2;
// What GET_CAPABILITIES answers: zero packets, bulk continuation, no packet size limit, reaping
// after a disconnect.
constexpr std::uint32_t kCapabilities = 0x01 | 0x02 | 0x04 | 0x10;
constexpr std::uint8_t kUrbTypeInterrupt = 1, kUrbTypeControl = 2, kUrbTypeBulk = 3;

// A URB as the kernel reads it (struct usbdevfs_urb), with the kernel's names of its fields.
// NOLINTBEGIN(readability-identifier-naming)
struct Urb {
  std::uint8_t type;
  std::uint8_t endpoint;
  std::int32_t status;
  std::uint32_t flags;
  void* buffer;
  std::int32_t buffer_length;
  std::int32_t actual_length;
  std::int32_t start_frame;
  std::int32_t number_of_packets;
  std::int32_t error_count;
  std::uint32_t signr;
  void* usercontext;
};
// NOLINTEND(readability-identifier-naming)
static_assert(sizeof(Urb) == kUrbSize);
constexpr std::size_t kUrbStatus = offsetof(Urb, status);
constexpr std::size_t kUrbBuffer = offsetof(Urb, buffer);
constexpr std::size_t kUrbActualLength = offsetof(Urb, actual_length);

// --- The adaptor's descriptors -------------------------------------------------------------------
// A full-speed device 054c:02ea with one configuration, one vendor-specific interface and its two
// bulk endpoints of 64-byte packets, OUT 0x02 and IN 0x81: the device, configuration, interface
// and endpoint descriptors as sysfs gives them (little-endian, as on the bus).
constexpr std::uint16_t kMaxPacket = 64;
struct Endpoint {
  std::uint8_t address;
  std::uint8_t attributes;  // 2: bulk
};
constexpr Endpoint kEndpoints[] = {{0x02, 2}, {0x81, 2}};
std::string DescriptorsHex() {
  const std::vector<std::uint8_t> d = {
      18,   1,    0x10, 0x01, 0x00,       0x00, 0x00, 0x40, 0x4C,
      0x05, 0xEA, 0x02, 0x00, 0x01,       0x01, 0x02, 0x00, 0x01,  // device
      9,    2,    32,   0,    1,          1,    0,    0x80, 50,    // configuration 1
      9,    4,    0,    0,    2,          0xFF, 0x00, 0x00, 0,     // interface 0
      7,    5,    0x02, 0x02, kMaxPacket, 0,    0,                 // bulk OUT 0x02
      7,    5,    0x81, 0x02, kMaxPacket, 0,    0,                 // bulk IN 0x81
  };
  std::string hex;
  char t[3];
  for (const std::uint8_t b : d) {
    std::snprintf(t, sizeof t, "%02X", b);
    hex += t;
  }
  return hex;
}

// --- The adaptor on the bus ----------------------------------------------------------------------
// One adaptor at a bus and address, with a card (its image file) in it. A kernel driver may be
// bound to its interface; it may be pulled out after some URBs. Each descriptor that opens its
// node (a umockdev client) has its own claim and URBs.
struct UrbState {
  UMockdevIoctlData* urb = nullptr;  // the URB, resolved
  UMockdevIoctlData* buffer = nullptr;
  unsigned long clientAddress = 0;
  bool done = false;
  int status = 0;
  int actual = 0;
};
struct UsbfsClient {
  std::deque<UrbState> urbs;  // submitted, in order; done ones are reaped first come
};

class MockAdaptor : public umocktest::MockNode<UsbfsClient> {
 public:
  MockAdaptor(const std::string& imagePath, int bus, int address)
      : model(imagePath), bus_(bus), address_(address) {}
  ~MockAdaptor() override { Reset(); }

  testsupport::FakeUsbAdaptor model;

  std::string Node() const {
    char t[32];
    std::snprintf(t, sizeof t, "/dev/bus/usb/%03d/%03d", bus_, address_);
    return t;
  }
  std::string SysPath() const {
    return "/sys/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(bus_) + "/" + SysName();
  }
  std::string SysName() const { return std::to_string(bus_) + "-2"; }
  // The device's description for umockdev_testbed_add_from_string.
  std::string Description() const {
    char node[32], busnum[8], devnum[8];
    std::snprintf(node, sizeof node, "bus/usb/%03d/%03d", bus_, address_);
    std::snprintf(busnum, sizeof busnum, "%03d", bus_);
    std::snprintf(devnum, sizeof devnum, "%03d", address_);
    const std::string minor = std::to_string((bus_ - 1) * 128 + address_ - 1);
    std::ostringstream s;
    s << "P: " << SysPath().substr(4) << "\n"
      << "N: " << node << "\n"
      << "E: DEVNAME=/dev/" << node << "\n"
      << "E: DEVTYPE=usb_device\n"
      << "E: SUBSYSTEM=usb\n"
      << "E: PRODUCT=54c/2ea/100\n"
      << "E: TYPE=0/0/0\n"
      << "E: BUSNUM=" << busnum << "\n"
      << "E: DEVNUM=" << devnum << "\n"
      << "E: MAJOR=189\n"
      << "E: MINOR=" << minor << "\n"
      << "A: busnum=" << bus_ << "\n"
      << "A: devnum=" << address_ << "\n"
      << "A: idVendor=054c\n"
      << "A: idProduct=02ea\n"
      << "A: bcdDevice=0100\n"
      << "A: speed=12\n"
      << "A: bConfigurationValue=1\n"
      << "A: bNumConfigurations=1\n"
      << "A: bNumInterfaces= 1\n"
      << "A: manufacturer=Sony\n"
      << "A: product=PS3 memory card adaptor\n"
      << "A: dev=189:" << minor << "\n"
      << "H: descriptors=" << DescriptorsHex() << "\n";
    return s.str();
  }

  // A kernel driver bound to interface 0 (empty: none).
  void BindKernelDriver(const std::string& driver) {
    std::lock_guard lock(mutex_);
    driver_ = driver;
    holder_ = nullptr;
  }
  std::string KernelDriver() {
    std::lock_guard lock(mutex_);
    return holder_ ? "usbfs" : driver_;
  }
  // The adaptor is pulled out when the URB after n more URBs is submitted: that URB ends with
  // ESHUTDOWN, as the host controller ends a URB in flight at a disconnect, and every request
  // after it fails with ENODEV (reaping the URBs that ended excepted).
  void PullOutAfterUrbs(long n) {
    std::lock_guard lock(mutex_);
    pullOutIn_ = n;
  }
  bool Gone() {
    std::lock_guard lock(mutex_);
    return gone_;
  }
  std::uint64_t Urbs() {
    std::lock_guard lock(mutex_);
    return urbs_;
  }

  // Faults that show only once the program has closed its descriptors: an interface still
  // claimed (a RELEASEINTERFACE skipped; the kernel releases it at the close), URBs never reaped.
  std::vector<std::string> LeftBehind() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> left;
    for (const auto& [client, state] : clients_) {
      if (holder_ == &state) left.push_back("interface 0 still claimed at the close");
      if (!state.urbs.empty())
        left.push_back(std::to_string(state.urbs.size()) + " URBs never reaped");
    }
    if (!detachedDriver_.empty() && holder_ == nullptr && driver_.empty())
      left.push_back("kernel driver " + detachedDriver_ + " not bound again");
    return left;
  }
  void Reset() override {
    std::lock_guard lock(mutex_);
    for (auto& [client, state] : clients_)
      for (UrbState& u : state.urbs) Drop(u);
    ClearClients();
    answer_.clear();
    holder_ = nullptr;
  }

 private:
  using Client = UsbfsClient;

  static void Drop(UrbState& u) {
    if (u.buffer) g_object_unref(u.buffer);
    if (u.urb) g_object_unref(u.urb);
    u.buffer = u.urb = nullptr;
  }

  gboolean Handle(UMockdevIoctlClient* client) override {
    std::lock_guard lock(mutex_);
    Client& state = StateOf(client);
    const Request* known = Known(client, kRequests, 'U');
    if (!known) return TRUE;
    if (!known->modelled)
      return Fail(client, ENOTTY, std::string(known->name) + ": not a request of this transport");
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // Reaping is allowed after a disconnect; everything else fails with ENODEV.
    if (gone_ && known->op != Op::ReapUrb && known->op != Op::ReapUrbNoDelay)
      return Answer(client, ENODEV);
    switch (known->op) {
      case Op::GetCapabilities:
        return Write(client, arg, &kCapabilities, sizeof kCapabilities, 0);
      case Op::ConnectInfo: {
        std::uint8_t info[8] = {static_cast<std::uint8_t>(address_), 0, 0, 0, 0 /*full speed*/};
        return Write(client, arg, info, sizeof info, 0);
      }
      case Op::GetDriver: {
        std::vector<std::uint8_t> data = Read(arg, kGetDriverSize);
        if (data.empty()) return Answer(client, EFAULT);
        const std::string driver = holder_ ? "usbfs" : driver_;
        if (InterfaceOf(data) != 0) return Answer(client, EINVAL);
        if (driver.empty()) return Answer(client, ENODATA);
        std::fill(data.begin() + 4, data.end(), 0);
        std::copy(driver.begin(), driver.end(), data.begin() + 4);
        return Write(client, arg, data.data(), data.size(), 0);
      }
      case Op::ClaimInterface: {
        const std::vector<std::uint8_t> data = Read(arg, 4);
        if (data.empty()) return Answer(client, EFAULT);
        if (InterfaceOf(data) != 0)
          return Fail(client, ENOENT,
                      "USBDEVFS_CLAIMINTERFACE of interface " + std::to_string(InterfaceOf(data)) +
                          ", which the adaptor does not have");
        return Answer(client, Claim(state));
      }
      case Op::DisconnectClaim: {
        const std::vector<std::uint8_t> data = Read(arg, kDisconnectClaimSize);
        if (data.empty()) return Answer(client, EFAULT);
        if (InterfaceOf(data) != 0)
          return Fail(client, EINVAL,
                      "USBDEVFS_DISCONNECT_CLAIM of interface " +
                          std::to_string(InterfaceOf(data)) + ", which the adaptor does not have");
        std::uint32_t flags = 0;
        std::memcpy(&flags, data.data() + 4, 4);
        const std::string named(reinterpret_cast<const char*>(data.data() + 8),
                                strnlen(reinterpret_cast<const char*>(data.data() + 8), 256));
        const std::string driver = holder_ == &state ? "" : holder_ ? "usbfs" : driver_;
        if (!driver.empty()) {
          if ((flags & kDisconnectClaimIfDriver) && named != driver) return Answer(client, EBUSY);
          if ((flags & kDisconnectClaimExceptDriver) && named == driver)
            return Answer(client, EBUSY);
          if (driver != "usbfs") {
            detachedDriver_ = driver_;
            driver_.clear();
          }
        }
        return Answer(client, Claim(state));
      }
      case Op::ReleaseInterface: {
        const std::vector<std::uint8_t> data = Read(arg, 4);
        if (data.empty()) return Answer(client, EFAULT);
        if (InterfaceOf(data) != 0) return Answer(client, ENOENT);
        if (holder_ != &state)
          return Fail(client, EINVAL, "USBDEVFS_RELEASEINTERFACE of an interface not claimed");
        holder_ = nullptr;
        return Answer(client, 0);
      }
      case Op::Ioctl: {
        const std::vector<std::uint8_t> data = Read(arg, kIoctlSize);
        if (data.empty()) return Answer(client, EFAULT);
        int ifno = 0, code = 0;
        std::memcpy(&ifno, data.data(), 4);
        std::memcpy(&code, data.data() + 4, 4);
        if (ifno != 0) return Answer(client, EINVAL);
        if (code == kIoctlDisconnect) {
          if (holder_ || driver_.empty()) return Answer(client, ENODATA);
          detachedDriver_ = driver_;
          driver_.clear();
          return Answer(client, 0);
        }
        if (code == kIoctlConnect) {
          if (holder_ || !driver_.empty()) return Answer(client, EBUSY);
          // A driver is found for the interface (1) or none is (0).
          if (detachedDriver_.empty()) return Complete(client, 0, 0);
          driver_ = detachedDriver_;
          detachedDriver_.clear();
          return Complete(client, 1, 0);
        }
        return Fail(client, ENOTTY, "USBDEVFS_IOCTL of request 0x" + Hex(code));
      }
      case Op::SubmitUrb:
        return Submit(client, state, arg);
      case Op::DiscardUrb: {
        unsigned long address = 0;
        std::memcpy(&address, arg->data, sizeof address);
        for (UrbState& u : state.urbs)
          if (u.clientAddress == address && !u.done) {
            u.done = true;
            u.status = -ENOENT;
            u.actual = 0;
            return Answer(client, 0);
          }
        return Answer(client, EINVAL);
      }
      case Op::ReapUrb:
      case Op::ReapUrbNoDelay:
        return Reap(client, state, arg, known->op == Op::ReapUrb);
      default:
        break;
    }
    return Fail(client, ENOTTY, std::string(known->name) + ": not answered");
  }

  int Claim(Client& state) {
    if (holder_ == &state) return 0;
    if (holder_ || !driver_.empty()) return EBUSY;
    holder_ = &state;
    return 0;
  }

  gboolean Submit(UMockdevIoctlClient* client, Client& state, UMockdevIoctlData* arg) {
    GError* error = nullptr;
    UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, kUrbSize, &error);
    if (!urbData) {
      g_clear_error(&error);
      return Answer(client, EFAULT);
    }
    Urb urb{};
    std::memcpy(&urb, urbData->data, sizeof urb);
    UrbState u;
    u.urb = urbData;
    u.clientAddress = urbData->client_addr;
    const auto refuse = [&](int err, const std::string& fault) {
      Drop(u);
      return fault.empty() ? Answer(client, err) : Fail(client, err, fault);
    };
    const Endpoint* ep = nullptr;
    for (const Endpoint& e : kEndpoints)
      if (e.address == urb.endpoint) ep = &e;
    if ((urb.endpoint & 0x7F) == 0 && urb.type != kUrbTypeControl)
      return refuse(EINVAL, "a URB of type " + std::to_string(urb.type) + " on endpoint 0");
    if (!ep && (urb.endpoint & 0x7F) != 0)
      return refuse(ENOENT, "USBDEVFS_SUBMITURB to endpoint 0x" + Hex(urb.endpoint) +
                                ", which the adaptor does not have");
    if (urb.type == kUrbTypeControl)
      return refuse(EINVAL, "a control URB: the adaptor's transport makes none");
    if (urb.type != kUrbTypeBulk)
      return refuse(EINVAL, "a URB of type " + std::to_string(urb.type) + " on bulk endpoint 0x" +
                                Hex(urb.endpoint));
    if (urb.buffer_length < 0 || (urb.buffer_length > 0 && !urb.buffer))
      return refuse(EINVAL, "a URB with buffer length " + std::to_string(urb.buffer_length));
    if (holder_ != &state) {
      // The kernel claims the interface for a process that did not, and says so in its log.
      if (const int err = Claim(state); err != 0) return refuse(err, "");
      faults_.push_back("a URB on interface 0 before USBDEVFS_CLAIMINTERFACE");
    }
    if (urb.buffer_length > 0) {
      u.buffer = umockdev_ioctl_data_resolve(urbData, kUrbBuffer,
                                             static_cast<std::size_t>(urb.buffer_length), &error);
      if (!u.buffer) {
        g_clear_error(&error);
        return refuse(EFAULT, "");
      }
    }
    ++urbs_;
    if (pullOutIn_ >= 0 && pullOutIn_-- == 0) {
      // The disconnect ends the URBs in flight and every claim; the driver goes with the device.
      gone_ = true;
      holder_ = nullptr;
      driver_.clear();
      detachedDriver_.clear();
      for (auto& [other, s] : clients_)
        for (UrbState& pending : s.urbs)
          if (!pending.done) pending = Ended(pending, -ESHUTDOWN, 0);
      state.urbs.push_back(Ended(u, -ESHUTDOWN, 0));
      return Answer(client, 0);
    }
    if (!(urb.endpoint & 0x80)) {
      const std::vector<std::uint8_t> packet(
          u.buffer ? u.buffer->data : nullptr,
          u.buffer ? u.buffer->data + urb.buffer_length : nullptr);
      if (!answer_.empty())
        faults_.push_back("an OUT URB while " + std::to_string(answer_.size()) +
                          " bytes of the last answer were not read");
      answer_ = model.Answer(packet);
      state.urbs.push_back(Ended(u, 0, urb.buffer_length));
      return Answer(client, 0);
    }
    state.urbs.push_back(u);
    Deliver(state);
    return Answer(client, 0);
  }

  static UrbState Ended(UrbState u, int status, int actual) {
    u.done = true;
    u.status = status;
    u.actual = actual;
    return u;
  }

  // Hands the answer waiting on the IN endpoint to the oldest IN URB still in flight. A URB
  // shorter than the answer takes what fits when its length is whole packets; otherwise the
  // device sends more than it asked for (babble, EOVERFLOW).
  void Deliver(Client& state) {
    if (answer_.empty()) return;
    for (UrbState& u : state.urbs) {
      if (u.done) continue;
      Urb urb{};
      std::memcpy(&urb, u.urb->data, sizeof urb);
      const std::size_t room = static_cast<std::size_t>(urb.buffer_length);
      std::size_t n = std::min(room, answer_.size());
      int status = 0;
      if (answer_.size() > room && room % kMaxPacket != 0) {
        faults_.push_back("an IN URB of " + std::to_string(room) + " bytes for an answer of " +
                          std::to_string(answer_.size()) + " (babble)");
        status = -EOVERFLOW;
        n = room - room % kMaxPacket;
      }
      if (n) std::memcpy(u.buffer->data, answer_.data(), n);
      answer_.erase(answer_.begin(), answer_.begin() + static_cast<std::ptrdiff_t>(n));
      if (status != 0) answer_.clear();
      u = Ended(u, status, static_cast<int>(n));
      return;
    }
  }

  gboolean Reap(UMockdevIoctlClient* client, Client& state, UMockdevIoctlData* arg, bool wait) {
    auto it = std::find_if(state.urbs.begin(), state.urbs.end(),
                           [](const UrbState& u) { return u.done; });
    if (it == state.urbs.end()) {
      if (gone_) return Answer(client, ENODEV);
      if (wait) return Fail(client, EAGAIN, "USBDEVFS_REAPURB would wait for ever");
      return Answer(client, EAGAIN);
    }
    UrbState u = *it;
    state.urbs.erase(it);
    std::memcpy(u.urb->data + kUrbStatus, &u.status, sizeof u.status);
    std::memcpy(u.urb->data + kUrbActualLength, &u.actual, sizeof u.actual);
    GError* error = nullptr;
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
    if (!slot) {
      g_clear_error(&error);
      Drop(u);
      return Answer(client, EFAULT);
    }
    // The pointer the program gets back is its own URB's, written back with its status, length
    // and (for IN) the bytes that came.
    umockdev_ioctl_data_set_ptr(slot, 0, u.urb);
    g_object_unref(slot);
    Drop(u);
    return Answer(client, 0);
  }

  static unsigned InterfaceOf(const std::vector<std::uint8_t>& data) {
    unsigned v = 0;
    std::memcpy(&v, data.data(), sizeof v);
    return v;
  }
  static std::vector<std::uint8_t> Read(UMockdevIoctlData* arg, std::size_t n) {
    GError* error = nullptr;
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, n, &error);
    if (!data) {
      g_clear_error(&error);
      return {};
    }
    std::vector<std::uint8_t> bytes(data->data, data->data + n);
    g_object_unref(data);
    return bytes;
  }
  static gboolean Write(UMockdevIoctlClient* client, UMockdevIoctlData* arg, const void* bytes,
                        std::size_t n, long result) {
    GError* error = nullptr;
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, n, &error);
    if (!data) {
      g_clear_error(&error);
      return Answer(client, EFAULT);
    }
    std::memcpy(data->data, bytes, n);
    g_object_unref(data);
    return Complete(client, result, 0);
  }
  int bus_, address_;
  const Client* holder_ = nullptr;    // the descriptor that claimed interface 0
  std::string driver_;                // the kernel driver bound to interface 0
  std::string detachedDriver_;        // the one a claim disconnected
  std::vector<std::uint8_t> answer_;  // what the IN endpoint has to send
  bool gone_ = false;
  long pullOutIn_ = -1;
  std::uint64_t urbs_ = 0;
};

// --- The test bed ------------------------------------------------------------------------------
// The first and the last line of a text ("" for a text of none).
std::string FirstLine(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  return lines.empty() ? "" : lines.front();
}
std::string LastLine(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  return lines.empty() ? "" : lines.back();
}

CardBuilder OnTheCard(std::uint8_t seed) {
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "ON THE CARD", .iconFrames = 2, .dataSeed = seed});
  b.AddSave({.entries = {3, 4},
             .title = "TWO ON THE CARD",
             .iconFrames = 1,
             .dataSeed = static_cast<std::uint8_t>(seed + 1)});
  return b;
}

class UsbUnderUmockdev : public umocktest::UmockdevTest {
 protected:
  void SetUp() override {
    UmockdevTest::SetUp();
    if (IsSkipped()) return;
    env_.settingsPath = File("Mekoru.ini");
  }
  void TearDown() override {
    UmockdevTest::TearDown();  // the adaptors detached and reset before they go
    plugged_.clear();
  }
  // An adaptor at bus:address holding a card whose image is written to imageName.
  MockAdaptor& Plug(int bus, int address, const std::string& imageName, std::uint8_t seed) {
    OnTheCard(seed).WriteRaw(File(imageName));
    auto adaptor = std::make_unique<MockAdaptor>(File(imageName), bus, address);
    EXPECT_TRUE(bed_->Add(adaptor->Description()));
    EXPECT_TRUE(bed_->Attach(adaptor->Node(), *adaptor));
    plugged_.push_back(std::move(adaptor));
    return *plugged_.back();
  }
  void Unplug(const MockAdaptor& a) { bed_->Remove(a.SysPath()); }
  std::string NodeFile(const MockAdaptor& a) const { return bed_->NodeFile(a.Node()); }
  CliResult Run(const std::vector<std::string>& args) const { return clitest::Run(args, env_); }
  static void ExpectInTheRules(MockAdaptor& a) {
    for (const std::string& f : a.Faults())
      ADD_FAILURE() << "usbfs request out of the rules: " << f;
    for (const std::string& f : a.LeftBehind()) ADD_FAILURE() << "left behind: " << f;
  }

  cli::Environment env_;
  std::vector<std::unique_ptr<MockAdaptor>> plugged_;
};

// A URB of the program's own, for the requests made here by hand.
struct HandUrb {
  Urb urb{};
  std::vector<std::uint8_t> bytes;
  HandUrb(std::uint8_t type, std::uint8_t endpoint, std::vector<std::uint8_t> data)
      : bytes(std::move(data)) {
    urb.type = type;
    urb.endpoint = endpoint;
    urb.buffer = bytes.data();
    urb.buffer_length = static_cast<std::int32_t>(bytes.size());
  }
};

// The adaptor's own table catches requests out of the kernel's rules, made here by hand; and
// answers those in the rules as the kernel does (the URB reaped is the program's own, with its
// status, length and the bytes that came).
TEST_F(UsbUnderUmockdev, TheTableCatchesRequestsOutOfTheRules) {
  MockAdaptor& a = Plug(1, 7, "card.mcr", 3);
  const unsigned long claim = Encode(Named("USBDEVFS_CLAIMINTERFACE"));
  const unsigned long release = Encode(Named("USBDEVFS_RELEASEINTERFACE"));
  const unsigned long submit = Encode(Named("USBDEVFS_SUBMITURB"));
  const unsigned long reap = Encode(Named("USBDEVFS_REAPURBNDELAY"));
  const std::vector<std::uint8_t> askCard = {0xAA, 0x40};
  struct Step {
    unsigned long request;
    std::function<void*()> arg;
    int err;  // the errno it must give (0: success)
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string fault;  // "" for none
  };
  unsigned iface0 = 0, iface1 = 1;
  void* reaped = nullptr;
  HandUrb out(kUrbTypeBulk, 0x02, askCard);
  HandUrb in(kUrbTypeBulk, 0x81, std::vector<std::uint8_t>(64, 0));
  HandUrb shortIn(kUrbTypeBulk, 0x81, std::vector<std::uint8_t>(1, 0));
  HandUrb interrupt(kUrbTypeInterrupt, 0x02, askCard);
  HandUrb noEndpoint(kUrbTypeBulk, 0x83, std::vector<std::uint8_t>(64, 0));
  const auto p = [](auto* x) { return [x]() -> void* { return x; }; };
  const std::function<void*()> none = [] { return nullptr; };
  const Case cases[] = {
      {"a card asked for and answered",
       {{claim, p(&iface0), 0},
        {submit, p(&out.urb), 0},
        {reap, p(&reaped), 0},
        {submit, p(&in.urb), 0},
        {reap, p(&reaped), 0},
        {reap, p(&reaped), EAGAIN},
        {release, p(&iface0), 0}},
       ""},
      {"a URB before the claim",
       {{submit, p(&out.urb), 0}, {reap, p(&reaped), 0}, {release, p(&iface0), 0}},
       "a URB on interface 0 before USBDEVFS_CLAIMINTERFACE"},
      {"an interrupt URB on a bulk endpoint",
       {{claim, p(&iface0), 0}, {submit, p(&interrupt.urb), EINVAL}, {release, p(&iface0), 0}},
       "a URB of type 1 on bulk endpoint 0x02"},
      {"an endpoint the adaptor does not have",
       {{claim, p(&iface0), 0}, {submit, p(&noEndpoint.urb), ENOENT}, {release, p(&iface0), 0}},
       "USBDEVFS_SUBMITURB to endpoint 0x83, which the adaptor does not have"},
      {"an IN URB shorter than the answer",
       {{claim, p(&iface0), 0},
        {submit, p(&out.urb), 0},
        {reap, p(&reaped), 0},
        {submit, p(&shortIn.urb), 0},
        {reap, p(&reaped), 0},
        {release, p(&iface0), 0}},
       "an IN URB of 1 bytes for an answer of 2 (babble)"},
      {"CLAIMINTERFACE with an 8-byte argument",
       {{Encode(kRead, 15, 8), p(&iface0), ENOTTY}},
       "USBDEVFS_CLAIMINTERFACE with argument size 8 direction 2 (the kernel's: size 4 "
       "direction 2)"},
      {"SUBMITURB without a direction",
       {{Encode(kNone, 10, kUrbSize), p(&out.urb), ENOTTY}},
       "USBDEVFS_SUBMITURB with argument size 56 direction 0 (the kernel's: size 56 "
       "direction 2)"},
      {"an interface the adaptor does not have",
       {{claim, p(&iface1), ENOENT}},
       "USBDEVFS_CLAIMINTERFACE of interface 1, which the adaptor does not have"},
      {"a release without a claim",
       {{release, p(&iface0), EINVAL}},
       "USBDEVFS_RELEASEINTERFACE of an interface not claimed"},
      {"an unknown request", {{Encode(kNone, 0x7F, 0), none, ENOTTY}}, "unknown request 0x557f"},
      {"a reset",
       {{Encode(Named("USBDEVFS_RESET")), none, ENOTTY}},
       "USBDEVFS_RESET: not a request of this transport"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a.Reset();
    const int fd = ::open(a.Node().c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    for (const Step& step : c.steps) {
      errno = 0;
      reaped = nullptr;
      const int rc = ::ioctl(fd, step.request, step.arg());
      EXPECT_EQ(rc, step.err == 0 ? 0 : -1) << std::hex << step.request;
      EXPECT_EQ(step.err == 0 ? 0 : errno, step.err) << std::hex << step.request;
      if (step.request == reap && rc == 0) {
        // The program's own URB comes back, ended.
        EXPECT_TRUE(reaped == &out.urb || reaped == &in.urb || reaped == &shortIn.urb);
        if (reaped == &in.urb) {
          EXPECT_EQ(in.urb.status, 0);
          ASSERT_EQ(in.urb.actual_length, 2);
          EXPECT_EQ(in.bytes[0], 0x55);
          EXPECT_EQ(in.bytes[1], 0x01) << "a PlayStation card in the adaptor";
        }
        if (reaped == &out.urb) {
          EXPECT_EQ(out.urb.actual_length, 2);
        }
        if (reaped == &shortIn.urb) {
          EXPECT_EQ(shortIn.urb.status, -EOVERFLOW);
        }
      }
    }
    ::close(fd);
    EXPECT_EQ(a.Faults(),
              c.fault.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.fault});
    EXPECT_EQ(a.LeftBehind(), std::vector<std::string>{});
  }
  // What shows once the descriptor is closed: a claim never released, a URB never reaped.
  a.Reset();
  const int fd = ::open(a.Node().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ioctl(fd, claim, &iface0), 0);
  ASSERT_EQ(::ioctl(fd, submit, &in.urb), 0);
  ::close(fd);
  EXPECT_EQ(a.LeftBehind(), (std::vector<std::string>{"interface 0 still claimed at the close",
                                                      "1 URBs never reaped"}));
}

// mekoru-cli backup and restore --yes with --device ps3mca, through the real LibusbTransport and
// libusb: the backup is the card byte for byte, the restored card the file; every request in
// the kernel's rules, the interface released and a kernel driver that held it bound again.
TEST_F(UsbUnderUmockdev, BackupAndRestoreThroughLibusb) {
  MockAdaptor& a = Plug(1, 7, "card.mcr", 3);
  const CliResult backup = Run({"backup", File("backup.mcr"), "--device", "ps3mca"});
  ExpectInTheRules(a);
  ASSERT_EQ(backup.status, cli::kExitOk) << backup;
  EXPECT_EQ(backup.err, "");
  EXPECT_TRUE(CardBuilder::ReadFile(File("backup.mcr")) == CardBuilder::ReadFile(File("card.mcr")))
      << "the backup differs from the card";
  const std::vector<std::string> calls = a.Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "USBDEVFS_GET_CAPABILITIES");
  EXPECT_EQ(calls[1], "USBDEVFS_DISCONNECT_CLAIM");
  EXPECT_EQ(calls[calls.size() - 2], "USBDEVFS_RELEASEINTERFACE");
  EXPECT_EQ(calls.back(), "USBDEVFS_IOCTL") << "the kernel driver asked to take the interface back";
  std::cout << "backup: " << a.Urbs() << " URBs, " << calls.size() << " usbfs requests\n";

  // The restore, with a kernel driver bound to the adaptor's interface.
  a.Reset();
  a.BindKernelDriver("usbtest");
  OnTheCard(40).WriteRaw(File("in.mcr"));
  const CliResult restore = Run({"restore", File("in.mcr"), "--yes", "--device", "ps3mca"});
  ExpectInTheRules(a);
  ASSERT_EQ(restore.status, cli::kExitOk) << restore;
  EXPECT_TRUE(CardBuilder::ReadFile(File("card.mcr")) == CardBuilder::ReadFile(File("in.mcr")))
      << "the card differs from the file restored";
  EXPECT_EQ(a.KernelDriver(), "usbtest");
  std::cout << "restore: " << a.Urbs() << " URBs in all\n";
}

// ps3mca:BUS:ADDRESS picks one of two adaptors; mekoru-cli devices lists both from sysfs.
TEST_F(UsbUnderUmockdev, PicksOneOfTwoAdaptorsByBusAndAddress) {
  MockAdaptor& first = Plug(1, 7, "first.mcr", 3);
  MockAdaptor& second = Plug(3, 2, "second.mcr", 60);
  ASSERT_FALSE(CardBuilder::ReadFile(File("first.mcr")) ==
               CardBuilder::ReadFile(File("second.mcr")));
  struct Case {
    const char* device;
    const char* card;
  };
  for (const Case& c : {Case{"ps3mca:3:2", "second.mcr"}, Case{"ps3mca:1:7", "first.mcr"}}) {
    SCOPED_TRACE(c.device);
    first.Reset();
    second.Reset();
    const CliResult r = Run({"backup", File("backup.mcr"), "--device", c.device});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    EXPECT_TRUE(CardBuilder::ReadFile(File("backup.mcr")) == CardBuilder::ReadFile(File(c.card)));
    MockAdaptor& other = std::string(c.card) == "first.mcr" ? second : first;
    EXPECT_EQ(other.Calls(), std::vector<std::string>{}) << "the other adaptor was not opened";
    ExpectInTheRules(first);
    ExpectInTheRules(second);
  }
  const CliResult none = Run({"backup", File("backup.mcr"), "--device", "ps3mca:2:9"});
  EXPECT_EQ(none.status, cli::kExitUnreadable);
  EXPECT_TRUE(HasLine(none.err,
                      "Cannot open port device ps3mca:2:9: no device 054c:02ea at bus 2 "
                      "address 9"))
      << none;
  const CliResult devices = Run({"devices"});
  EXPECT_NE(devices.out.find("ps3mca:1:7 "), std::string::npos) << devices;
  EXPECT_NE(devices.out.find("ps3mca:3:2 "), std::string::npos) << devices;
}

// The failures, each naming the device: the adaptor pulled out in the middle of a backup (the
// URB in flight ends, the device is gone: libusb's "no device"), then missing; its interface
// held by another program; no permission on its node; an adaptor that answers nothing (the URB
// discarded after the wait).
TEST_F(UsbUnderUmockdev, FailuresNameTheDevice) {
  MockAdaptor& a = Plug(1, 7, "card.mcr", 3);
  const std::string gone = "(ps3mca: No such device (it may have been disconnected))ERROR(m)";
  {
    SCOPED_TRACE("pulled out during the backup");
    a.PullOutAfterUrbs(300);
    const CliResult r = Run({"backup", File("backup.mcr"), "--device", "ps3mca"});
    EXPECT_EQ(r.status, cli::kExitFailed) << r;
    EXPECT_TRUE(FirstLine(r.err).starts_with(gone + ". Retry This Flame ?")) << r;
    EXPECT_EQ(LastLine(r.err), "mekoru-cli: backup: the card was not read in full; " +
                                   File("backup.mcr") + " was not written");
    EXPECT_FALSE(std::filesystem::exists(File("backup.mcr")));
    ExpectInTheRules(a);
  }
  {
    SCOPED_TRACE("then missing");
    Unplug(a);
    const CliResult r = Run({"backup", File("backup.mcr"), "--device", "ps3mca"});
    EXPECT_EQ(r.status, cli::kExitUnreadable);
    EXPECT_EQ(FirstLine(r.err), "Cannot open port device ps3mca: no device 054c:02ea is connected")
        << r;
  }
  MockAdaptor& b = Plug(1, 8, "card2.mcr", 5);
  const std::string reasons[] = {"Resource busy",
                                 "Access denied (insufficient permissions) (is the udev rule "
                                 "installed?)",
                                 "no answer within 1000 ms"};
  for (const std::string& reason : reasons) {
    SCOPED_TRACE(reason);
    b.Reset();
    int holder = -1;
    std::unique_ptr<testsupport::ScopedNoPermissionOverride> asUser;
    if (reason == reasons[0]) {
      holder = ::open(b.Node().c_str(), O_RDWR);
      unsigned iface = 0;
      ASSERT_EQ(::ioctl(holder, Encode(Named("USBDEVFS_CLAIMINTERFACE")), &iface), 0);
    } else if (reason == reasons[1]) {
      ASSERT_EQ(::chmod(NodeFile(b).c_str(), 0), 0);
      asUser = std::make_unique<testsupport::ScopedNoPermissionOverride>();
    } else {
      b.model.Card().SetSilent(true);
    }
    const CliResult r = Run({"backup", File("backup.mcr"), "--device", "ps3mca"});
    EXPECT_EQ(r.status, cli::kExitUnreadable);
    EXPECT_EQ(FirstLine(r.err), "Cannot open port device ps3mca: " + reason) << r;
    if (holder >= 0) {
      unsigned iface = 0;
      EXPECT_EQ(::ioctl(holder, Encode(Named("USBDEVFS_RELEASEINTERFACE")), &iface), 0);
      ::close(holder);
    }
    asUser.reset();
    ASSERT_EQ(::chmod(NodeFile(b).c_str(), 0644), 0);
    b.model.Card().SetSilent(false);
    ExpectInTheRules(b);
  }
}

// The udev rule the package installs, applied to the devices in the mocked sysfs as udev reads
// them (the uevent file, the subsystem link, the attributes): the adaptor is tagged for the seat's
// user, a serial reader's port is not. (udevadm test is not used: Debian 12's udevadm reads the
// rules of the system's own rules directories only, so it could test this rule only once it is
// installed there.)
TEST_F(UsbUnderUmockdev, TheUdevRuleTagsTheAdaptorInSysfs) {
  const MockAdaptor& a = Plug(1, 7, "card.mcr", 3);
  ASSERT_TRUE(
      bed_->Add("P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM0\n"
                "N: ttyACM0\n"
                "E: DEVNAME=/dev/ttyACM0\n"
                "E: SUBSYSTEM=tty\n"
                "E: MAJOR=166\n"
                "E: MINOR=0\n"));
  std::ifstream in(MEKORU_UDEV_RULES_FILE);
  std::ostringstream text;
  text << in.rdbuf();
  std::string fault;
  const auto rules = testsupport::ParseUdevRules(text.str(), fault);
  ASSERT_EQ(fault, "");
  struct Case {
    std::string sysPath;
    std::set<std::string> tags;
  };
  const Case cases[] = {
      {"/sys/bus/usb/devices/" + a.SysName(), {"uaccess"}},
      {"/sys/class/tty/ttyACM0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sysPath);
    const testsupport::UdevDevice device =
        testsupport::ReadUdevDevice(c.sysPath, {"idVendor", "idProduct"});
    EXPECT_FALSE(device.subsystem.empty()) << "read from the mocked sysfs";
    EXPECT_EQ(testsupport::ApplyUdevRules(rules, device).tags, c.tags);
  }
}

}  // namespace
