#pragma once
// The device factory: opens the card device named by the "Device" key of the "Port" section as a
// frame reader (device/FrameReader.h). The parallel-port adapter, as the link (PortLink) over a
// port backend:
//   "direct"            x86 port I/O on the ports of the link settings (ioperm);
//   "/dev/parport0"...  Linux ppdev on that device (any value starting with "/");
//   "virtual:" + path   the virtual card wired to the settings' data port, status port,
//                       busy_bit and ack_bit, with the card image at path.
// A card reader of its own (device/FrameReader.h):
//   "memcarduino:" + line [+ "#" + slot]   MemCARDuino or PS1CardLink on a serial device,
//                                          115200 baud unless given, checked with GETID;
//   "ps1cardlink:" + line [+ "#" + slot]   PS1CardLink on a console (slot 2: "#2");
//       line: a serial device [+ "@" + baud], or "tcp:HOST:PORT", a serial bridge
//       (device/SerialForms.h);
//   "unirom:" + line [+ "#" + slot]        Unirom on a console: refused here, with the reason,
//                                          as it moves whole cards only (device/UniromLink.h);
//   "dexdrive:" + path                     a DexDrive on a serial device;
//   "ps3mca" or "ps3mca:" + bus + ":" + address   the PS3 memory card adaptor on USB (the
//                                          first one found, or the one at that bus address).
// Answers nullptr with the reason when the device cannot be opened: the operating system's own
// text, what the reader answered, or "unknown port device". The caller names the device in its
// message.
//
// The parallel-port forms are opened with the lines the link will really drive: a port backend
// that has lines of its own (the virtual card) is wired to busy_bit and ack_bit as the link
// makes them safe (PortLink::EffectiveLink), so a hand-edited bit number means the same line on
// both sides. The settings reach the link itself with every transfer, not here.
#include <memory>
#include <string>
#include <string_view>

#include "device/FrameReader.h"
#include "device/LinkSettings.h"
#include "device/ports/PortIO.h"

namespace card {

// The device a card view opens when none is set: the first parallel port, through ppdev.
inline constexpr const char* kDefaultPortDevice = "/dev/parport0";
inline constexpr const char* kDirectDevice = "direct";
inline constexpr const char* kVirtualPrefix = "virtual:";
inline constexpr const char* kMemcarduinoPrefix = "memcarduino:";
inline constexpr const char* kDexDrivePrefix = "dexdrive:";
inline constexpr const char* kPs3mcaDevice = "ps3mca";

std::unique_ptr<FrameReader> OpenCardDevice(const std::string& device,
                                            const TLinkSettings& settings, std::string& reason);

// Whether device has one of the forms above (what follows the prefix is not checked further
// than that it is there); the forms in words, for a message that lists them.
bool IsCardDeviceForm(std::string_view device);
inline constexpr const char* kCardDeviceForms =
    "direct, a device path (/dev/parport0), virtual:IMAGE, memcarduino:LINE, ps1cardlink:LINE[#2], "
    "unirom:LINE[#2] (LINE: TTY[@BAUD] or tcp:HOST:PORT), dexdrive:TTY or ps3mca[:BUS:ADDRESS]";

// The parallel-port forms only: their port backend, wired to the settings as given.
std::unique_ptr<platform::PortIO> OpenPortDevice(const std::string& device,
                                                 const TLinkSettings& settings,
                                                 std::string& reason);

}  // namespace card
