#pragma once
// What the tests under umockdev-wrapper share: a test bed whose device nodes hand their ioctl
// requests to a mock of the kernel's driver, and the mocks' common part, which checks each
// request against the mock's own table of the driver's requests (number, direction, argument
// size), records the calls and the faults, and keeps each descriptor's (umockdev client's) state.
//   class MockDriver : public umocktest::MockNode<ClientState> { ... Handle(client) ... };
//   class Test : public umocktest::UmockdevTest { ... bed_->Attach("/dev/x", mock_) ... };
#include <gtest/gtest.h>
#include <umockdev.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace umocktest {

// The directions of <asm-generic/ioctl.h>: _IOC_NONE, _IOC_WRITE (the kernel reads the argument),
// _IOC_READ (the kernel writes it), both.
constexpr unsigned kNone = 0, kWrite = 1, kRead = 2, kReadWrite = 3;

// _IOC(dir, type, nr, size), as the kernel encodes a request.
constexpr unsigned long Encode(char type, unsigned dir, unsigned nr, unsigned size) {
  return (static_cast<unsigned long>(dir) << 30) | (static_cast<unsigned long>(size) << 16) |
         (static_cast<unsigned long>(type) << 8) | nr;
}

// The entry of a table of requests (each with name, nr, dir and size) of that name.
template <class Request, std::size_t N>
const Request& Named(const Request (&table)[N], const std::string& name) {
  for (const Request& r : table)
    if (name == r.name) return r;
  std::abort();
}

// A node's mock driver. Handle answers one request of a client under the lock; Reset (also at
// the end) forgets the clients, the calls and the faults.
class MockDriver {
 public:
  MockDriver() = default;
  virtual ~MockDriver() = default;
  MockDriver(const MockDriver&) = delete;
  MockDriver& operator=(const MockDriver&) = delete;

  virtual void Reset() = 0;
  // The "handle-ioctl" signal's handler; self is the mock.
  static gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<MockDriver*>(self)->Handle(client);
  }

 protected:
  virtual gboolean Handle(UMockdevIoctlClient* client) = 0;
};

// The common part of a mock driver whose descriptors each have a ClientState.
template <class ClientState>
class MockNode : public MockDriver {
 public:
  ~MockNode() override { ClearClients(); }

  std::vector<std::string> Faults() {
    std::lock_guard lock(mutex_);
    return faults_;
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 protected:
  // The state of client's descriptor, made at its first request and held (with the client, so
  // that a later descriptor's client never takes this one's address) until the clients are
  // cleared.
  ClientState& StateOf(UMockdevIoctlClient* client) {
    auto* key = G_OBJECT(client);
    if (!clients_.contains(key)) clients_[g_object_ref(key)];
    return clients_[key];
  }
  // The request of the client, found in table (entries with name, nr, dir and size) by its type
  // and number, and recorded among the calls; nullptr, the client answered ENOTTY and the fault
  // recorded, for a request the table does not hold or one with another direction or size.
  template <class Request, std::size_t N>
  const Request* Known(UMockdevIoctlClient* client, const Request (&table)[N], char type) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    const unsigned nr = request & 0xFF;
    const unsigned dir = (request >> 30) & 3, size = (request >> 16) & 0x3FFF;
    const Request* known = nullptr;
    if (((request >> 8) & 0xFF) == static_cast<unsigned char>(type))
      for (const Request& r : table)
        if (r.nr == nr) known = &r;
    if (!known) {
      Fail(client, ENOTTY, "unknown request 0x" + Hex(request));
      return nullptr;
    }
    calls_.push_back(known->name);
    if (dir != known->dir || size != known->size) {
      Fail(client, ENOTTY,
           std::string(known->name) + " with argument size " + std::to_string(size) +
               " direction " + std::to_string(dir) + " (the kernel's: size " +
               std::to_string(known->size) + " direction " + std::to_string(known->dir) + ")");
      return nullptr;
    }
    return known;
  }
  // Forgets the clients, the calls and the faults (under the lock).
  void ClearClients() {
    for (auto& [client, state] : clients_) g_object_unref(client);
    clients_.clear();
    faults_.clear();
    calls_.clear();
  }

  static std::string Hex(unsigned long v) {
    char t[20];
    std::snprintf(t, sizeof t, "%02lx", v);
    return t;
  }
  static gboolean Complete(UMockdevIoctlClient* client, long result, int err) {
    umockdev_ioctl_client_complete(client, result, err);
    return TRUE;
  }
  static gboolean Answer(UMockdevIoctlClient* client, int err) {
    return Complete(client, err == 0 ? 0 : -1, err);
  }
  gboolean Fail(UMockdevIoctlClient* client, int err, const std::string& fault) {
    faults_.push_back(fault);
    return Answer(client, err);
  }

  std::mutex mutex_;
  std::map<GObject*, ClientState> clients_;
  std::vector<std::string> faults_;
  std::vector<std::string> calls_;
};

// A umockdev test bed. Each node attached hands its requests to its mock driver, which must
// outlive the bed; when the bed goes, each node is detached and its mock reset, then the bed is
// freed.
class Testbed {
 public:
  Testbed() : bed_(umockdev_testbed_new()) {}
  ~Testbed() {
    for (const Attached& a : attached_) {
      GError* error = nullptr;
      umockdev_testbed_detach_ioctl(bed_, a.node.c_str(), &error);
      g_clear_error(&error);
      a.mock->Reset();
      g_object_unref(a.handler);
    }
    g_object_unref(bed_);
  }
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  // A device from its description (umockdev's text form: P:, N:, E:, A:, H: lines).
  ::testing::AssertionResult Add(const std::string& description) {
    GError* error = nullptr;
    if (umockdev_testbed_add_from_string(bed_, description.c_str(), &error))
      return ::testing::AssertionSuccess();
    return Failed(error);
  }
  // The requests on node (/dev/...) handed to mock.
  ::testing::AssertionResult Attach(const std::string& node, MockDriver& mock) {
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(MockDriver::HandleIoctl), &mock);
    GError* error = nullptr;
    const bool attached = umockdev_testbed_attach_ioctl(bed_, node.c_str(), handler, &error);
    attached_.push_back({node, &mock, handler});
    if (attached) return ::testing::AssertionSuccess();
    return Failed(error);
  }
  // The device of that sysfs path gone.
  void Remove(const std::string& sysPath) { umockdev_testbed_remove_device(bed_, sysPath.c_str()); }
  // The file that stands for node in the bed's root.
  std::string NodeFile(const std::string& node) const {
    return std::string(umockdev_testbed_get_root_dir(bed_)) + node;
  }

 private:
  struct Attached {
    std::string node;
    MockDriver* mock;
    UMockdevIoctlBase* handler;
  };
  static ::testing::AssertionResult Failed(GError* error) {
    const std::string message = error ? error->message : "";
    g_clear_error(&error);
    return ::testing::AssertionFailure() << message;
  }

  UMockdevTestbed* bed_;
  std::vector<Attached> attached_;
};

// A test under umockdev-wrapper (skipped when not run under it), with a bed of its own and a
// temporary directory. A fixture's own SetUp calls this one's first and returns when it skipped.
class UmockdevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload"))
      GTEST_SKIP() << "skipped: not run under umockdev-wrapper";
    bed_ = std::make_unique<Testbed>();
  }
  void TearDown() override { bed_.reset(); }
  std::string File(const std::string& name) const { return dir_.File(name); }

  testsupport::TempDir dir_;
  std::unique_ptr<Testbed> bed_;
};

}  // namespace umocktest
