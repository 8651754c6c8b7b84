#pragma once
// A sysfs tree of a test's own (card::FindCardDevices reads it): attributes, the relative links
// sysfs has, and the devices of a machine with card readers plugged in.
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

class FakeSysfs {
 public:
  explicit FakeSysfs(std::string root) : root_(std::move(root)) {}
  const std::string& Root() const { return root_; }

  void Attribute(const std::string& dir, const std::string& name, const std::string& value) const {
    std::filesystem::create_directories(Path(dir));
    std::ofstream(Path(dir) / name) << value << '\n';
  }
  // A link at path to target, both below the root (relative, as sysfs's links are).
  void Link(const std::string& path, const std::string& target) const {
    namespace fs = std::filesystem;
    fs::create_directories(Path(path).parent_path());
    fs::create_directories(Path(target));
    fs::create_symlink(fs::relative(Path(target), Path(path).parent_path()), Path(path));
  }
  void Dir(const std::string& dir) const { std::filesystem::create_directories(Path(dir)); }

  // A USB device at usb (below the root) with its ids, names, bus and address.
  void UsbDevice(const std::string& usb, const std::string& vendor, const std::string& product,
                 const std::string& maker, const std::string& name, int bus, int address) const {
    Attribute(usb, "idVendor", vendor);
    Attribute(usb, "idProduct", product);
    if (!maker.empty()) Attribute(usb, "manufacturer", maker);
    if (!name.empty()) Attribute(usb, "product", name);
    Attribute(usb, "busnum", std::to_string(bus));
    Attribute(usb, "devnum", std::to_string(address));
    Link("bus/usb/devices/" + std::filesystem::path(usb).filename().string(), usb);
  }

  // An Arduino's CDC ACM port ttyACM<n> on USB port 1-<port> (the tty's device is the
  // interface, driven by cdc_acm).
  void Arduino(int n, int port) const {
    const std::string usb = kBus + "/1-" + std::to_string(port);
    const std::string tty = "ttyACM" + std::to_string(n);
    UsbDevice(usb, "2341", "0043", "Arduino (www.arduino.cc)", "Arduino Uno", 1, port + 2);
    Link(usb + "/1-" + std::to_string(port) + ":1.0/driver", "bus/usb/drivers/cdc_acm");
    Link(usb + "/1-" + std::to_string(port) + ":1.0/tty/" + tty + "/device",
         usb + "/1-" + std::to_string(port) + ":1.0");
    Link("class/tty/" + tty, usb + "/1-" + std::to_string(port) + ":1.0/tty/" + tty);
  }

  inline static const std::string kBus = "devices/pci0000:00/0000:00:14.0/usb1";

 private:
  std::filesystem::path Path(const std::string& below) const {
    return std::filesystem::path(root_) / below;
  }
  std::string root_;
};

}  // namespace testsupport
