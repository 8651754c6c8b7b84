#include "device/DeviceDiscovery.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "device/PortDevice.h"

namespace card {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPs3mcaVendor = "054c";
constexpr const char* kPs3mcaProduct = "02ea";

// The first line of a sysfs attribute, "" when it cannot be read.
std::string Attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The directory a sysfs link leads to ("" when it leads nowhere).
fs::path Resolved(const fs::path& link) {
  std::error_code ec;
  fs::path target = fs::canonical(link, ec);
  return ec ? fs::path() : target;
}

// The names in a directory, sorted ("" entries for none when it cannot be read).
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The USB device a port belongs to: the nearest directory above it with an idVendor, up to
// (not beyond) the sysfs root.
fs::path UsbDeviceAbove(fs::path dir, const fs::path& root) {
  std::error_code ec;
  while (!dir.empty() && dir != root && dir != dir.root_path()) {
    if (fs::exists(dir / "idVendor", ec)) return dir;
    dir = dir.parent_path();
  }
  return {};
}

void TakeUsbNames(const fs::path& usb, FoundDevice& found) {
  found.usbId = Attribute(usb / "idVendor") + ":" + Attribute(usb / "idProduct");
  found.vendor = Attribute(usb / "manufacturer");
  found.product = Attribute(usb / "product");
}

void AddSerialPorts(const fs::path& root, std::vector<FoundDevice>& out) {
  const fs::path ttys = root / "class" / "tty";
  for (const std::string& name : Names(ttys)) {
    const fs::path device = Resolved(ttys / name / "device");
    if (device.empty()) continue;  // a virtual terminal, a pseudo-terminal
    FoundDevice found;
    found.path = "/dev/" + name;
    found.driver = Resolved(device / "driver").filename().string();
    const fs::path usb = UsbDeviceAbove(device, Resolved(root));
    if (!usb.empty()) {
      TakeUsbNames(usb, found);
      found.device = std::string(kMemcarduinoPrefix) + found.path;
    } else {
      // The machine's own ports are all listed; "type" 0 says no UART answers there.
      const std::string type = Attribute(ttys / name / "type");
      if (type.empty() || type == "0") continue;
      found.device = std::string(kDexDrivePrefix) + found.path;
    }
    out.push_back(std::move(found));
  }
}

void AddAdaptors(const fs::path& root, std::vector<FoundDevice>& out) {
  const fs::path usb = root / "bus" / "usb" / "devices";
  std::vector<std::pair<std::pair<int, int>, FoundDevice>> adaptors;
  for (const std::string& name : Names(usb)) {
    const fs::path dir = usb / name;
    if (Attribute(dir / "idVendor") != kPs3mcaVendor ||
        Attribute(dir / "idProduct") != kPs3mcaProduct)
      continue;
    FoundDevice found;
    found.kind = FoundDevice::Kind::kPs3Adaptor;
    TakeUsbNames(dir, found);
    const std::string bus = Attribute(dir / "busnum");
    const std::string address = Attribute(dir / "devnum");
    found.device = kPs3mcaDevice;
    if (!bus.empty() && !address.empty())
      found.device.append(":").append(bus).append(":").append(address);
    found.driver = Resolved(dir / "driver").filename().string();
    int b = 0, a = 0;
    try {
      b = std::stoi(bus);
      a = std::stoi(address);
    } catch (const std::exception&) {
    }
    adaptors.emplace_back(std::make_pair(b, a), std::move(found));
  }
  std::stable_sort(adaptors.begin(), adaptors.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [where, found] : adaptors) out.push_back(std::move(found));
}

void AddParallelPorts(const fs::path& root, std::vector<FoundDevice>& out) {
  std::vector<std::string> names = Names(root / "class" / "ppdev");
  for (const std::string& name : Names(root / "bus" / "parport" / "devices"))
    if (name.starts_with("parport") && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    FoundDevice found;
    found.kind = FoundDevice::Kind::kParallel;
    found.path = "/dev/" + name;
    found.device = found.path;
    found.driver = "ppdev";
    out.push_back(std::move(found));
  }
}

}  // namespace

std::vector<FoundDevice> FindCardDevices(const std::string& sysRoot) {
  const fs::path root(sysRoot);
  std::vector<FoundDevice> found;
  AddSerialPorts(root, found);
  AddAdaptors(root, found);
  AddParallelPorts(root, found);
  return found;
}

std::string DescribeDevice(const FoundDevice& found) {
  std::string text;
  switch (found.kind) {
    case FoundDevice::Kind::kSerial:
      text = found.usbId.empty() ? "serial port" : "USB serial port";
      break;
    case FoundDevice::Kind::kPs3Adaptor:
      text = "PS3 memory card adaptor";
      break;
    case FoundDevice::Kind::kParallel:
      text = "parallel port (an adapter cannot be seen from here)";
      break;
  }
  if (!found.usbId.empty()) text += ", USB " + found.usbId;
  const std::string names =
      found.vendor + (!found.vendor.empty() && !found.product.empty() ? " " : "") + found.product;
  if (!names.empty()) text += " " + names;
  if (!found.driver.empty() && found.kind != FoundDevice::Kind::kParallel)
    text += ", driver " + found.driver;
  return text;
}

platform::Result<FoundDevice> OnlyCardReader(const std::string& sysRoot) {
  std::vector<FoundDevice> readers = FindCardDevices(sysRoot);
  std::erase_if(readers, [](const FoundDevice& f) { return !f.Reader(); });
  if (readers.size() == 1) return std::move(readers.front());
  if (readers.empty()) return platform::Failure{kNoCardReader};
  std::string reason = std::to_string(readers.size()) + " card readers found, name one:";
  for (const FoundDevice& f : readers) reason += " " + f.device;
  return platform::Failure{std::move(reason)};
}

}  // namespace card
