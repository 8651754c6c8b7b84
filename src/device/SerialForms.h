#pragma once
// The device strings of the readers on a serial line or behind a serial bridge:
//   "memcarduino:" LINE [#SLOT]   MemCARDuino, or a PS1CardLink (whichever answers GETID);
//   "ps1cardlink:" LINE [#SLOT]   PS1CardLink on a console (it must answer as one);
//   "unirom:" LINE [#SLOT]        Unirom on a console, whole cards only (device/UniromLink.h);
// where LINE is a serial device with an optional "@" + baud, or "tcp:HOST:PORT" (a serial bridge
// on the network), and SLOT is 1 (the default) or 2, the console's second card slot.
#include <memory>
#include <string>
#include <string_view>

#include "device/SerialReader.h"
#include "device/UniromLink.h"

namespace card {

inline constexpr const char* kPs1CardLinkPrefix = "ps1cardlink:";
inline constexpr const char* kUniromPrefix = "unirom:";

struct SerialForm {
  std::string prefix;  // kMemcarduinoPrefix, kPs1CardLinkPrefix or kUniromPrefix
  std::string line;    // the serial device, or "tcp:HOST:PORT"
  unsigned baud = 115200;
  int slot = 0;  // 0: the first slot, 1: the second
};

// Whether device starts with one of the prefixes above.
bool IsSerialForm(std::string_view device);
// Splits device; false with the reason ("bad baud rate 'X'", "no serial device named", ...).
bool ParseSerialForm(std::string_view device, SerialForm& form, std::string& reason);

// Opens a "memcarduino:" or "ps1cardlink:" device as a frame reader (Open checks GETID; a
// "ps1cardlink:" device must answer PS1CLNK). device is the name the messages use.
std::unique_ptr<MemcarduinoReader> OpenMemcarduinoForm(const std::string& device,
                                                       const SerialForm& form, std::string& reason,
                                                       SerialTiming timing = {});

// Opens a "unirom:" device and checks that Unirom answers.
std::unique_ptr<UniromLink> OpenUniromForm(const std::string& device, std::string& reason,
                                           UniromTiming timing = {});

}  // namespace card
