// PpdevPort through the kernel's own interface: the program's open and ioctl calls go to a
// /dev/parport0 that umockdev's preload (umockdev-wrapper) hands to the parallel port below,
// which answers them as the kernel's ppdev driver does and forwards the register accesses to
// the virtual card. The port checks every request against its own table of the ppdev requests
// (number, direction, argument size, and when each may come), written from the kernel's
// description of ppdev, not from the header the product uses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "UmockdevBed.h"
#include "card/TMko_M_Ac.h"
#include "device/LinkSettings.h"
#include "device/ports/PpdevPort.h"
#include "device/virtual/VirtualCard.h"
#include "support/CardBuilder.h"
#include "support/TempDir.h"

namespace {

using testsupport::CardBuilder;
using umocktest::kNone;
using umocktest::kRead;
using umocktest::kWrite;

// --- The ppdev requests ------------------------------------------------------------------------
// Every request is _IOC(direction, 'p', number, size). What each needs: a claimed port (the
// register accesses, PPDATADIR, PPRELEASE), an unclaimed one (PPCLAIM, and PPEXCL, which is
// only taken before the first claim).
enum class Needs { Nothing, Claimed, Unclaimed, NotYetRegistered };
enum class Op {
  Excl,
  Claim,
  Release,
  Yield,
  RData,
  WData,
  RStatus,
  RControl,
  WControl,
  DataDir,
  Other
};
struct Request {
  const char* name;
  unsigned nr;
  unsigned dir;  // _IOC_NONE, _IOC_READ (the kernel writes the argument), _IOC_WRITE
  unsigned size;
  Needs needs;
  Op op;
};
constexpr Request kRequests[] = {
    {"PPSETMODE", 0x80, kWrite, sizeof(int), Needs::Claimed, Op::Other},
    {"PPRSTATUS", 0x81, kRead, 1, Needs::Claimed, Op::RStatus},
    {"PPRCONTROL", 0x83, kRead, 1, Needs::Claimed, Op::RControl},
    {"PPWCONTROL", 0x84, kWrite, 1, Needs::Claimed, Op::WControl},
    {"PPRDATA", 0x85, kRead, 1, Needs::Claimed, Op::RData},
    {"PPWDATA", 0x86, kWrite, 1, Needs::Claimed, Op::WData},
    {"PPCLAIM", 0x8B, kNone, 0, Needs::Unclaimed, Op::Claim},
    {"PPRELEASE", 0x8C, kNone, 0, Needs::Claimed, Op::Release},
    {"PPYIELD", 0x8D, kNone, 0, Needs::Claimed, Op::Yield},
    {"PPFCONTROL", 0x8E, kWrite, 2, Needs::Claimed, Op::Other},
    {"PPEXCL", 0x8F, kNone, 0, Needs::NotYetRegistered, Op::Excl},
    {"PPDATADIR", 0x90, kWrite, sizeof(int), Needs::Claimed, Op::DataDir},
    {"PPNEGOT", 0x91, kWrite, sizeof(int), Needs::Claimed, Op::Other},
    {"PPGETMODES", 0x97, kRead, sizeof(unsigned), Needs::Nothing, Op::Other},
    {"PPGETMODE", 0x98, kRead, sizeof(int), Needs::Nothing, Op::Other},
};
constexpr unsigned long Encode(const Request& r) {
  return umocktest::Encode('p', r.dir, r.nr, r.size);
}
const Request& Named(const std::string& name) { return umocktest::Named(kRequests, name); }

// --- The parallel port ---------------------------------------------------------------------------
// One port with the virtual card on its pins. Another driver (lp) may be registered on it, and may
// hold it; the device may go away. Each descriptor (umockdev client) has its own ppdev state.
struct PpdevClient {
  bool exclusive = false;
  bool registered = false;
  bool claimed = false;
  bool reverse = false;
};

class MockParport : public umocktest::MockNode<PpdevClient> {
 public:
  bool otherDriver = false;
  bool otherHolds = false;
  bool gone = false;
  vcard::VirtualCard* card = nullptr;

  // Whether any descriptor still holds the port claimed: once the program has closed its
  // descriptors, a PPRELEASE it skipped (the kernel releases the port itself then, and logs it).
  bool AnyClaimed() {
    std::lock_guard lock(mutex_);
    for (const auto& [client, state] : clients_)
      if (state.claimed) return true;
    return false;
  }
  void Reset() override {
    std::lock_guard lock(mutex_);
    ClearClients();
  }

 private:
  gboolean Handle(UMockdevIoctlClient* client) override {
    std::lock_guard lock(mutex_);
    PpdevClient& state = StateOf(client);
    const Request* known = Known(client, kRequests, 'p');
    if (!known) return TRUE;
    if (gone) return Answer(client, ENODEV);
    switch (known->needs) {
      case Needs::Claimed:
        if (!state.claimed)
          return Fail(client, EINVAL, std::string(known->name) + " before PPCLAIM");
        break;
      case Needs::Unclaimed:
        if (state.claimed)
          return Fail(client, EINVAL, std::string(known->name) + " while claimed already");
        break;
      case Needs::NotYetRegistered:
        if (state.registered)
          return Fail(client, EINVAL, std::string(known->name) + " after the first PPCLAIM");
        break;
      case Needs::Nothing:
        break;
    }
    unsigned char byte = 0;
    UMockdevIoctlData* arg = nullptr;
    if (known->size != 0) {
      GError* error = nullptr;
      arg = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, known->size,
                                        &error);
      if (!arg) {
        g_clear_error(&error);
        return Answer(client, EFAULT);
      }
      byte = arg->data[0];
    }
    int err = 0;
    switch (known->op) {
      case Op::Excl:
        state.exclusive = true;
        break;
      case Op::Claim:
        // The first claim registers the descriptor with the port: an exclusive registration is
        // refused while another driver is registered (ENXIO); the claim itself fails while that
        // driver holds the port.
        if (!state.registered && state.exclusive && otherDriver) {
          err = ENXIO;
          break;
        }
        state.registered = true;
        if (otherHolds) {
          err = EBUSY;
          break;
        }
        state.claimed = true;
        break;
      case Op::Release:
        state.claimed = false;
        break;
      case Op::RData:
        arg->data[0] = Low(card->In16(0x378));
        break;
      case Op::WData:
        card->Out16(0x378, byte);
        break;
      case Op::RStatus:
        arg->data[0] = Low(card->In16(0x379));
        break;
      case Op::RControl:
        arg->data[0] = static_cast<unsigned char>(card->In16(0x37A) & 0x0F);
        break;
      case Op::WControl:
        card->Out16(0x37A, static_cast<std::uint16_t>((byte & 0x0F) | (state.reverse ? 0x20 : 0)));
        break;
      case Op::DataDir: {
        int mode = 0;
        std::memcpy(&mode, arg->data, sizeof mode);
        state.reverse = mode != 0;
        break;
      }
      case Op::Yield:
      case Op::Other:
        break;
    }
    if (arg) g_object_unref(arg);
    return Answer(client, err);
  }

  static unsigned char Low(std::uint16_t v) { return static_cast<unsigned char>(v & 0xFF); }
};

// --- The test bed ------------------------------------------------------------------------------
constexpr const char* kSysPath = "/sys/devices/pnp0/00:04/ppdev/parport0";

class PpdevUnderUmockdev : public umocktest::UmockdevTest {
 protected:
  void SetUp() override {
    UmockdevTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(
        bed_->Add("P: /devices/pnp0/00:04/ppdev/parport0\n"
                  "N: parport0\n"
                  "E: DEVNAME=/dev/parport0\n"
                  "E: SUBSYSTEM=ppdev\n"
                  "E: MAJOR=99\n"
                  "E: MINOR=0\n"));
    ASSERT_TRUE(bed_->Attach("/dev/parport0", port_));

    image_ = File("card.mcr");
    CardBuilder b;
    b.AddSave({.entries = {1}, .title = "FIRST", .iconFrames = 1, .dataSeed = 3});
    b.AddSave({.entries = {4, 12}, .title = "SECOND", .iconFrames = 2, .dataSeed = 9});
    b.WriteRaw(image_);
    card_ = std::make_unique<vcard::VirtualCard>(vcard::Wiring{});
    std::string reason;
    ASSERT_TRUE(card_->Open(image_, reason)) << reason;
    port_.card = card_.get();
  }
  std::string DevFile() const { return bed_->NodeFile("/dev/parport0"); }
  // A card accessor on a PpdevPort opened on device.
  std::unique_ptr<card::TMko_M_Ac> Accessor(platform::PpdevPort*& port) {
    auto ac = std::make_unique<card::TMko_M_Ac>(nullptr, false);
    auto owned = std::make_unique<platform::PpdevPort>();
    port = owned.get();
    std::string reason;
    EXPECT_TRUE(owned->Open("/dev/parport0", 0x378, 0x379, reason)) << reason;
    ac->SetPort(std::move(owned));
    ac->ApplyLinkSettings(card::TLinkSettings{});
    return ac;
  }
  void ExpectNoFaults() {
    for (const std::string& f : port_.Faults())
      ADD_FAILURE() << "ppdev request out of the kernel's rules: " << f;
  }

  std::string image_;
  std::unique_ptr<vcard::VirtualCard> card_;
  MockParport port_;
};

card::Frame Pattern(std::uint8_t seed) {
  card::Frame f{};
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(seed + i * 13);
  return f;
}

// The mock's own table catches requests out of the kernel's rules, made here by hand.
TEST_F(PpdevUnderUmockdev, TheTableCatchesRequestsOutOfTheRules) {
  struct Case {
    const char* name;
    std::vector<std::pair<unsigned long, int>> requests;  // request, and the errno it must give
    std::string fault;
  };
  const unsigned long wdataInt = (1ul << 30) | (sizeof(int) << 16) | ('p' << 8) | 0x86;
  const Case cases[] = {
      {"a register before the claim",
       {{Encode(Named("PPWDATA")), EINVAL}},
       "PPWDATA before PPCLAIM"},
      {"PPWDATA with an int",
       {{Encode(Named("PPCLAIM")), 0}, {wdataInt, ENOTTY}, {Encode(Named("PPRELEASE")), 0}},
       "PPWDATA with argument size 4 direction 1 (the kernel's: size 1 direction 1)"},
      {"an unknown request", {{(('p' << 8) | 0x7Fu), ENOTTY}}, "unknown request 0x707f"},
      {"a second claim",
       {{Encode(Named("PPCLAIM")), 0},
        {Encode(Named("PPCLAIM")), EINVAL},
        {Encode(Named("PPRELEASE")), 0}},
       "PPCLAIM while claimed already"},
      {"PPEXCL after a claim",
       {{Encode(Named("PPCLAIM")), 0},
        {Encode(Named("PPRELEASE")), 0},
        {Encode(Named("PPEXCL")), EINVAL}},
       "PPEXCL after the first PPCLAIM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_.Reset();
    const int fd = ::open("/dev/parport0", O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    for (const auto& [request, err] : c.requests) {
      int value = 0;
      errno = 0;
      const int rc = ::ioctl(fd, request, &value);
      EXPECT_EQ(rc, err == 0 ? 0 : -1);
      EXPECT_EQ(err == 0 ? 0 : errno, err) << std::hex << request;
    }
    ::close(fd);
    EXPECT_EQ(port_.Faults(), std::vector<std::string>{c.fault});
  }
  port_.Reset();
  const int fd = ::open("/dev/parport0", O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ioctl(fd, Encode(Named("PPCLAIM"))), 0);
  ::close(fd);
  EXPECT_TRUE(port_.AnyClaimed()) << "a descriptor closed without PPRELEASE shows";
}

// Open, the exclusive claim, one frame read and one written, each equal to the card's image,
// and the port released: every request in the kernel's rules.
TEST_F(PpdevUnderUmockdev, ReadsAndWritesAFrameThroughTheKernelInterface) {
  {
    platform::PpdevPort* port = nullptr;
    auto ac = Accessor(port);
    const card::TMem_data read = ac->ReadFrame(1, 2);
    ASSERT_TRUE(read.Ok) << read.ErrText;
    EXPECT_EQ(read.Data, card::GetFrame(card_->Image(), 1, 2));
    EXPECT_FALSE(port->Shared());

    card::TMem_data source;
    source.Data = Pattern(0x41);
    const card::TMem_data written = ac->WriteFrame(3, 7, source);
    ASSERT_TRUE(written.Ok) << written.ErrText;
    EXPECT_EQ(card::GetFrame(card_->Image(), 3, 7), source.Data);
    EXPECT_EQ(card::GetFrame(CardBuilder::ReadFile(image_), 3, 7), source.Data);
    EXPECT_FALSE(port_.AnyClaimed()) << "released after each transfer";
  }
  EXPECT_FALSE(port_.AnyClaimed()) << "PPRELEASE skipped";
  const std::vector<std::string> calls = port_.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "PPEXCL");
  EXPECT_EQ(calls[1], "PPCLAIM");
  EXPECT_EQ(calls.back(), "PPRELEASE");
  ExpectNoFaults();
}

// The failures, each naming the device: another driver on the port (the shared claim then
// works) or holding it, no permission, no such device, and the device gone between two frames.
TEST_F(PpdevUnderUmockdev, FailuresNameTheDevice) {
  {
    SCOPED_TRACE("lp registered: the exclusive claim is refused, a shared one taken");
    port_.Reset();
    port_.otherDriver = true;
    platform::PpdevPort* port = nullptr;
    auto ac = Accessor(port);
    const card::TMem_data read = ac->ReadFrame(0, 1);
    EXPECT_TRUE(read.Ok) << read.ErrText;
    EXPECT_EQ(read.Data, card::GetFrame(card_->Image(), 0, 1));
    EXPECT_TRUE(port->Shared());
  }
  ExpectNoFaults();
  EXPECT_FALSE(port_.AnyClaimed());
  {
    SCOPED_TRACE("lp holding the port");
    port_.Reset();
    port_.otherHolds = true;
    platform::PpdevPort port;
    std::string reason;
    ASSERT_TRUE(port.Open("/dev/parport0", 0x378, 0x379, reason)) << reason;
    EXPECT_FALSE(port.Claim(&reason));
    EXPECT_EQ(reason,
              std::string(std::strerror(EBUSY)) +
                  ": /dev/parport0 is held by another driver (most likely the printer driver lp: "
                  "sudo modprobe -r lp)");
    port_.otherHolds = false;
    port_.otherDriver = false;
  }
  ExpectNoFaults();
  {
    SCOPED_TRACE("permission denied, no such device");
    ASSERT_EQ(::chmod(DevFile().c_str(), 0), 0);
    testsupport::ScopedNoPermissionOverride asUser;
    struct Case {
      const char* device;
      int err;
    } const cases[] = {{"/dev/parport0", EACCES}, {"/dev/parport7", ENOENT}};
    for (const Case& c : cases) {
      platform::PpdevPort port;
      std::string reason;
      EXPECT_FALSE(port.Open(c.device, 0x378, 0x379, reason));
      EXPECT_EQ(reason, std::strerror(c.err)) << c.device;
    }
  }
  ASSERT_EQ(::chmod(DevFile().c_str(), 0666), 0);
  {
    SCOPED_TRACE("the device gone between two frames");
    port_.Reset();
    platform::PpdevPort* port = nullptr;
    auto ac = Accessor(port);
    ASSERT_TRUE(ac->ReadFrame(0, 0).Ok);
    port_.gone = true;
    bed_->Remove(kSysPath);
    const card::TMem_data read = ac->ReadFrame(0, 1);
    EXPECT_FALSE(read.Ok);
    std::string reason;
    EXPECT_FALSE(port->Claim(&reason));
    EXPECT_EQ(reason, std::string(std::strerror(ENODEV)) + ": /dev/parport0");
    EXPECT_EQ(read.ErrText, "Cannot claim port (" + reason + ")");
  }
  ExpectNoFaults();
}

}  // namespace
