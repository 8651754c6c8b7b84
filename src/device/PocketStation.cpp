#include "device/PocketStation.h"

#include <cstdio>

#include "device/PortDevice.h"
#include "device/SerialForms.h"

namespace card {

namespace {

constexpr std::uint8_t kInfoLength = MemcarduinoReader::kInfoSize;
constexpr std::size_t kBiosParts = kPocketStationBiosSize / kFrameSize;
constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

std::uint8_t Bcd(int value) { return static_cast<std::uint8_t>((value / 10) << 4 | value % 10); }

std::string TwoDigits(std::uint8_t bcd) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", bcd);
  return text;
}

// What a device is, for a refusal.
std::string KindOf(const std::string& device) {
  if (device.starts_with(kDexDrivePrefix)) return "a DexDrive";
  if (device.starts_with(kPs1CardLinkPrefix)) return "a PS1CardLink";
  if (device.starts_with(kUniromPrefix)) return "Unirom on a console";
  if (device.starts_with(kPs3mcaDevice)) return "the PS3 memory card adaptor";
  if (device.starts_with(kVirtualPrefix)) return "the virtual card";
  return "the parallel-port adapter";
}

}  // namespace

std::unique_ptr<MemcarduinoReader> OpenPocketStationReader(
    const std::string& device, std::string& reason, SerialTiming timing,
    // NOLINTNEXTLINE(readability-non-const-parameter): set through refusal
    bool* refused) {
  bool ignored = false;
  bool& refusal = refused ? *refused : ignored;
  refusal = true;
  const std::string need =
      std::string(
          "the PocketStation commands need a MemCARDuino with "
          "firmware ") +
      MemcarduinoReader::VersionText(MemcarduinoReader::kPocketStationFirmware) + " or later";
  if (!device.starts_with(kMemcarduinoPrefix)) {
    reason = need + "; " + device + " is " + KindOf(device) + ", which cannot send them";
    return nullptr;
  }
  SerialForm form;
  if (!ParseSerialForm(device, form, reason)) return nullptr;
  std::string why;
  auto reader = OpenMemcarduinoForm(device, form, why, timing);
  if (!reader) {
    refusal = false;
    reason = "cannot open " + device + ": " + why;
    return nullptr;
  }
  if (reader->Identifier() != "MCDINO") {
    reason = need + "; " + device + " answers " + reader->Identifier() + ", a PS1CardLink";
    return nullptr;
  }
  std::uint8_t version = 0;
  if (!reader->FirmwareVersion(version, why)) {
    refusal = false;
    reason = "(" + device + ": " + why + ")";
    return nullptr;
  }
  if (version < MemcarduinoReader::kPocketStationFirmware) {
    reason = need + "; " + device + " has firmware " + MemcarduinoReader::VersionText(version);
    return nullptr;
  }
  return reader;
}

bool DecodePocketStationInfo(const std::array<std::uint8_t, MemcarduinoReader::kInfoSize + 1>& raw,
                             PocketStationInfo& info, std::string& reason) {
  info = {};
  if (raw[0] != kInfoLength) {
    reason = "no PocketStation answers (the info's length is " + HexByte(raw[0]) + ", not " +
             HexByte(kInfoLength) + ": a memory card, or no card)";
    return false;
  }
  const std::uint8_t* b = raw.data() + 1;
  const std::uint32_t number = b[6] | b[7] << 8 | b[8] << 16;
  char serial[16];
  const char letter = b[9] >= 0x20 && b[9] < 0x7F ? static_cast<char>(b[9]) : '?';
  std::snprintf(serial, sizeof serial, "%c%08u", letter, static_cast<unsigned>(number));
  info.serial = serial;
  info.date = TwoDigits(b[13]) + TwoDigits(b[12]) + "-" + TwoDigits(b[11]) + "-" + TwoDigits(b[10]);
  info.time = TwoDigits(b[16]) + ":" + TwoDigits(b[15]);
  if (b[17] >= 1 && b[17] <= 7) info.weekday = kWeekdays[b[17] - 1];
  return true;
}

bool ReadPocketStationInfo(MemcarduinoReader& reader, PocketStationInfo& info,
                           std::string& reason) {
  std::array<std::uint8_t, MemcarduinoReader::kInfoSize + 1> raw{};
  std::string why;
  if (!reader.PocketStationInfo(raw, why)) {
    // The length byte alone came: the firmware stops after it when no PocketStation answers.
    reason = "(" + reader.Device() + ": " + why + ")";
    return false;
  }
  if (!DecodePocketStationInfo(raw, info, why)) {
    reason = "(" + reader.Device() + ": " + why + ")";
    return false;
  }
  return true;
}

bool DumpPocketStationBios(MemcarduinoReader& reader, std::vector<std::uint8_t>& bios,
                           std::string& reason,
                           const std::function<void(std::size_t, std::size_t)>& progress) {
  bios.clear();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kPocketStationBiosSize);
  for (std::size_t part = 0; part < kBiosParts; ++part) {
    Frame data{};
    std::string why;
    if (!reader.PocketStationBios(static_cast<std::uint8_t>(part), data, why)) {
      reason = "(" + reader.Device() + ": part " + std::to_string(part + 1) + " of " +
               std::to_string(kBiosParts) + ": " + why +
               (part == 0 ? "; is a PocketStation in the reader?" : "") + ")";
      return false;
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    if (progress) progress(part + 1, kBiosParts);
  }
  bios = std::move(bytes);
  return true;
}

std::uint32_t PocketStationBiosChecksum(const std::vector<std::uint8_t>& bios) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 3 < bios.size(); i += 4)
    sum += static_cast<std::uint32_t>(bios[i]) | static_cast<std::uint32_t>(bios[i + 1]) << 8 |
           static_cast<std::uint32_t>(bios[i + 2]) << 16 |
           static_cast<std::uint32_t>(bios[i + 3]) << 24;
  return sum;
}

std::string KnownPocketStationBios(std::uint32_t checksum) {
  switch (checksum) {
    case 0x27E94C07:
      return "the first release";
    case 0xB16CE96C:
      return "the second release";
    case 0x1BABAF29:
      return "the DTL-H4000 (development) release";
    default:
      return "";
  }
}

std::array<std::uint8_t, 8> PocketStationClock(const std::tm& local) {
  const int year = local.tm_year + 1900;
  return {Bcd(local.tm_mday),    Bcd(local.tm_mon + 1),  Bcd(year % 100),
          Bcd(year / 100 % 100), Bcd(local.tm_sec % 60), Bcd(local.tm_min),
          Bcd(local.tm_hour),    Bcd(local.tm_wday + 1)};
}

bool SetPocketStationClock(MemcarduinoReader& reader, const std::tm& local, std::string& reason) {
  std::string why;
  if (!reader.PocketStationSetClock(PocketStationClock(local), why)) {
    reason = "(" + reader.Device() + ": " + why + "; is a PocketStation in the reader?)";
    return false;
  }
  return true;
}

}  // namespace card
