#pragma once
// A PocketStation in a MemCARDuino (firmware 0.8 or later, which passes the PocketStation's
// own commands on): its serial number and clock, its 16 KiB BIOS, and setting its clock.
// No other reader can send those commands: OpenPocketStationReader refuses them with the
// reason.
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/SerialReader.h"

namespace card {

inline constexpr std::size_t kPocketStationBiosSize = 16384;

// Opens device (a "memcarduino:" form) and checks its firmware's version; nullptr with the
// reason for any other device or an older firmware (refused, when given, is then true) or a
// reader that cannot be opened (refused false).
std::unique_ptr<MemcarduinoReader> OpenPocketStationReader(const std::string& device,
                                                           std::string& reason,
                                                           SerialTiming timing = {},
                                                           bool* refused = nullptr);

struct PocketStationInfo {
  std::string serial;   // the letter and eight digits printed on its back ("A00123456")
  std::string date;     // its clock as it has it: "YYYY-MM-DD"
  std::string time;     // "HH:MM"
  std::string weekday;  // "Sunday" .. "Saturday", or "" when it holds none of them
};

// Reads the PocketStation's info; false with the reason (no PocketStation: a memory card, or
// no card, answers another length).
bool ReadPocketStationInfo(MemcarduinoReader& reader, PocketStationInfo& info, std::string& reason);
// Decodes the info command's answer (its length byte first).
bool DecodePocketStationInfo(const std::array<std::uint8_t, MemcarduinoReader::kInfoSize + 1>& raw,
                             PocketStationInfo& info, std::string& reason);

// Reads the whole BIOS, part by part; progress(done, total) after each part.
bool DumpPocketStationBios(MemcarduinoReader& reader, std::vector<std::uint8_t>& bios,
                           std::string& reason,
                           const std::function<void(std::size_t, std::size_t)>& progress = {});
// The sum of the BIOS's 32-bit little-endian words, and the release it is known as ("" when it
// is none of them: another release, or a bad read).
std::uint32_t PocketStationBiosChecksum(const std::vector<std::uint8_t>& bios);
std::string KnownPocketStationBios(std::uint32_t checksum);

// The clock bytes for a local time (tm as localtime gives it): day, month, year in the century,
// century, second, minute, hour, day of the week (1 Sunday .. 7 Saturday), each in BCD.
std::array<std::uint8_t, 8> PocketStationClock(const std::tm& local);
bool SetPocketStationClock(MemcarduinoReader& reader, const std::tm& local, std::string& reason);

}  // namespace card
