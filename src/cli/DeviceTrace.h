#pragma once
// The trace -v (--verbose) writes to standard error: what the card's device answered when it
// was opened, then one line for every frame transfer with it, with its outcome, the check byte
// and end byte the device answered, and which try at that transfer it was (the tries after a
// failure, until one succeeds):
//   mekoru-cli: memcarduino:/dev/ttyACM0: opened, greeting MCDINO
//   mekoru-cli: memcarduino:/dev/ttyACM0: read block 5, frame 1: XOR1B, check 1B, end 47
//   mekoru-cli: memcarduino:/dev/ttyACM0: read block 5, frame 1: ok, check 3C, end 47 (try 2)
#include <cstdint>
#include <map>
#include <string>

#include "card/TMko_M_Ac.h"

namespace cli {

class Console;

class DeviceTrace {
 public:
  DeviceTrace(Console& console, std::string device)
      : console_(console), device_(std::move(device)) {}

  // Sets the trace of card, whose device is the one named at construction.
  void Attach(card::TMko_M_Ac& card);
  void Event(const card::TMko_M_Ac::TraceEvent& event);

 private:
  Console& console_;
  std::string device_;
  // The transfers (by kind, block and frame) whose last tries failed, with how many did.
  std::map<int, int> failures_;
};

// One event as its line says it (without the program's name and the device), try being the
// number of the try at the same transfer (1 for the first).
std::string TraceText(const card::TMko_M_Ac::TraceEvent& event, int tryNumber);

}  // namespace cli
