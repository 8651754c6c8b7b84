#pragma once
// The card devices this machine has, found from sysfs alone, without opening anything: serial
// ports (with the USB vendor, product and driver of a USB one), PS3 memory card adaptors (by
// their USB id) and parallel ports, each with the device string that names it
// (card/PortDevice.h). mekoru-cli devices lists them, --device auto takes the only reader, and
// the window's Option page offers them.
//
// Serial ports are the ttys of /sys/class/tty that have a device: USB ones (ttyACM*, ttyUSB*:
// an Arduino or a Pico with MemCARDuino or PS1CardLink, a USB serial cable) named
// "memcarduino:/dev/NAME", and the machine's own ports whose "type" says a UART is there
// (ttyS*), named "dexdrive:/dev/NAME". The adaptor is "ps3mca:BUS:ADDRESS"; a parallel port
// (/sys/class/ppdev, /sys/bus/parport/devices) is "/dev/parportN".
#include <string>
#include <vector>

#include "platform/Result.h"

namespace card {

inline constexpr const char* kSysRoot = "/sys";

struct FoundDevice {
  enum class Kind { kSerial, kPs3Adaptor, kParallel };
  Kind kind = Kind::kSerial;
  std::string device;   // the device string
  std::string path;     // the device node ("/dev/ttyACM0"; "" for the adaptor)
  std::string usbId;    // "2341:0043" for a USB device, else ""
  std::string vendor;   // the USB device's manufacturer string, as it gives it
  std::string product;  // its product string
  std::string driver;   // the kernel driver of the port ("cdc_acm", "ch341-uart", "serial")
  bool Reader() const { return kind != Kind::kParallel; }  // a device that is a card reader
};

// Serial ports by name, then adaptors by bus and address, then parallel ports. sysRoot: where
// sysfs is ("/sys"; tests give a tree of their own).
std::vector<FoundDevice> FindCardDevices(const std::string& sysRoot = kSysRoot);

// The reason OnlyCardReader gives when sysfs shows no card reader at all.
inline constexpr const char* kNoCardReader = "no card reader found";

// The only card reader sysfs shows (a serial port or a PS3 adaptor: a parallel port is no
// reader), or why there is none to take: kNoCardReader, or "N card readers found, name one:"
// and their device strings.
platform::Result<FoundDevice> OnlyCardReader(const std::string& sysRoot = kSysRoot);

// One line about a found device for people: its kind and what sysfs says of it.
std::string DescribeDevice(const FoundDevice& found);

}  // namespace card
