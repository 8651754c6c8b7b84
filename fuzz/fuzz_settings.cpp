// The settings file's read and write (core/SettingsFile.h, the one table of its keys): the input
// is "Mekoru.ini". The read must not fail in any way but the one the file rules allow (a
// conversion error for an address that is not a number, after which the later link settings keep
// what they held), and every key must come out by its value rule, checked against a plain reading
// of the file and the number rules. What was read is then written to a new file and read back:
// the same values return.
//
// The plain reading covers the file layouts whose meaning the rules settle; where they leave a
// detail open (a lone carriage return, a NUL byte, a section line without "]", values near the
// length limit, numbers at the edge of 32 bits, blanks other than spaces before a number) the
// values are not compared, only the absence of faults and the round trip are checked.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "core/SettingsFile.h"
#include "platform/ProfileFile.h"

namespace {

bool unsure = false;  // the current input needs a decision the rules leave open

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The file's lines, without their line endings.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// The value of key in section by the profile rules, nothing when missing.
std::optional<std::string> Lookup(std::string_view file, std::string_view section,
                                  std::string_view key) {
  bool inSection = false, seenSection = false;
  for (const std::string_view raw : Lines(file)) {
    const std::string_view line = Trim(raw);
    if (!line.empty() && line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) unsure = true;
      if (inSection) return std::nullopt;  // the first section of the name counts
      const std::string_view name = Trim(
          line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      inSection = !seenSection && SameName(name, section);
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection || line.empty() || line.front() == ';') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || !SameName(Trim(line.substr(0, eq)), key)) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (value.size() > 1000) unsure = true;
    return std::string(value);
  }
  return std::nullopt;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) { return IsDigit(c) ? c - '0' : (Lower(c) - 'a' + 10); }

// A number text: spaces, an optional sign, decimal digits or "$" and hexadecimal digits, and
// nothing after them. Nothing when it is not one.
std::optional<std::int32_t> Number(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  if (i < t.size() && static_cast<unsigned char>(t[i]) < 0x20) unsure = true;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i < t.size() && t[i] == '$') {
    ++i;
    if (i == t.size()) return std::nullopt;
    std::uint64_t v = 0;
    std::size_t significant = 0;
    for (; i < t.size(); ++i) {
      if (!IsHex(t[i])) return std::nullopt;
      if (significant > 0 || t[i] != '0') ++significant;
      v = v * 16 + static_cast<unsigned>(HexValue(t[i]));
      if (significant > 8) {
        unsure = true;
        return std::nullopt;
      }
    }
    const auto u = static_cast<std::uint32_t>(negative ? 0u - static_cast<std::uint32_t>(v)
                                                       : static_cast<std::uint32_t>(v));
    return static_cast<std::int32_t>(u);
  }
  if (i == t.size()) return std::nullopt;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (!IsDigit(t[i])) return std::nullopt;
    v = v * 10 + (t[i] - '0');
    if (v > 2147483648LL) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return std::nullopt;
  if (v <= -2147483647LL || v >= 2147483646LL) unsure = true;
  return static_cast<std::int32_t>(v);
}

std::int32_t Integer(const std::optional<std::string>& text, std::int32_t fallback) {
  if (!text) return fallback;
  const std::string& t = *text;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    const std::string_view rest = std::string_view(t).substr(2);
    for (const char c : rest) {
      if (!IsHex(c)) {
        unsure = true;  // a sign or a blank after "0x" is not settled
        return fallback;
      }
    }
    const auto v = Number("$" + std::string(rest));
    return v ? *v : fallback;
  }
  const auto v = Number(t);
  return v ? *v : fallback;
}

struct Expected {
  std::int32_t top = 0, left = 0;
  bool versionMessage = false;
  std::string device;
  bool convertError = false;
  card::TLinkSettings link;
};

Expected Expect(std::string_view file) {
  Expected x;
  x.versionMessage = Lookup(file, "Zelvio Version", "Ver").value_or("") != "1.1";
  x.top = Integer(Lookup(file, "Main Form", "Top"), 0);
  x.left = Integer(Lookup(file, "Main Form", "Left"), 0);
  std::string device = Lookup(file, "Port", "Device").value_or("/dev/parport0");
  x.device = device.empty() ? "/dev/parport0" : device;

  // Defaults until each key is read; a malformed address stops the reading there.
  card::TLinkSettings& l = x.link;
  const auto address = [&](const char* key, const char* fallback, std::uint16_t& into) {
    const auto v = Number(Lookup(file, "Mem Inf", key).value_or(fallback));
    if (!v) {
      x.convertError = true;
      return false;
    }
    into = static_cast<std::uint16_t>(*v & 0xFFFF);
    return true;
  };
  if (!address("state_io", "$0379", l.state_io) || !address("data_io", "$0378", l.data_io))
    return x;
  l.wait_c = Integer(Lookup(file, "Mem Inf", "wait_c"), 1);
  l.busy_bit = static_cast<std::uint8_t>(Integer(Lookup(file, "Mem Inf", "busy_bit"), 7) & 0xFF);
  l.ack_bit = static_cast<std::uint8_t>(Integer(Lookup(file, "Mem Inf", "ack_bit"), 6) & 0xFF);
  l.dos_v = Integer(Lookup(file, "Mem Inf", "dos_v"), 1) != 0;
  l.ack_use = Integer(Lookup(file, "Mem Inf", "ack_use"), 0) != 0;
  l.Mode_Change = Integer(Lookup(file, "Mem Inf", "Mode_Change"), 0) != 0;
  l.EF_Check = Integer(Lookup(file, "Mem Inf", "EF_Check"), 1) != 0;
  return x;
}

// The file at path read as the window reads it, into values holding the defaults.
std::optional<platform::ConvertError> ReadFile(const std::string& path,
                                               core::SettingsValues& values) {
  std::string refusal;
  return core::ReadSettings(platform::ProfileFile(path).LoadSettings(refusal), values);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallSilentMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string root = fuzz::ScratchDirectory() + "/settings";
  static const bool made = std::filesystem::create_directories(root) || true;
  (void)made;
  const std::string iniPath = root + "/Mekoru.ini";
  const std::string writtenPath = root + "/written.ini";
  {
    std::ofstream out(iniPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  unsure = text.find('\0') != std::string_view::npos;
  for (std::size_t i = text.find('\r'); i != std::string_view::npos; i = text.find('\r', i + 1))
    if (i + 1 >= text.size() || text[i + 1] != '\n') unsure = true;
  const Expected expected = Expect(text);

  core::SettingsValues got;
  const bool convertError = ReadFile(iniPath, got).has_value();

  if (!unsure) {
    FUZZ_CHECK((got.version != "1.1") == expected.versionMessage, "the version");
    FUZZ_CHECK(convertError == expected.convertError, "the conversion error of an address");
    FUZZ_CHECK(got.portDevice == expected.device, "the port device");
    FUZZ_CHECK(got.link == expected.link, "a link setting does not follow its value rule");
    FUZZ_CHECK(got.mainTop == expected.top && got.mainLeft == expected.left,
               "the main window position");
  }

  // Written to a new file and read back, the same values return.
  std::filesystem::remove(writtenPath);
  // A value that still begins and ends with the same quote loses those quotes on reading; it
  // cannot be kept in this file format, so the round trip leaves it out.
  const std::string& dev = got.portDevice;
  const bool quoted =
      dev.size() >= 2 && (dev.front() == '"' || dev.front() == '\'') && dev.back() == dev.front();
  // A stray carriage return (or a NUL byte) inside a line stays in the value read, and the file
  // writer refuses line breaks in a value; such a device cannot be written back.
  if (dev.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return 0;
  core::SettingsValues written = got;
  written.version = "1.1";  // as the window writes it
  platform::ProfileFile out(writtenPath);
  std::optional<platform::ProfileText> contents = out.LoadForWriting();
  FUZZ_CHECK(contents && core::WriteSettings(*contents, written) && out.Save(*contents),
             "the settings read could not be written back");
  core::SettingsValues again;
  FUZZ_CHECK(!ReadFile(writtenPath, again), "the written addresses do not read back");
  FUZZ_CHECK(again.version == "1.1", "the version does not survive writing and reading");
  FUZZ_CHECK(again.link == got.link, "the link settings do not survive writing and reading");
  if (!quoted)
    FUZZ_CHECK(again.portDevice == got.portDevice,
               "the port device does not survive writing and reading");
  FUZZ_CHECK(again.mainTop == got.mainTop && again.mainLeft == got.mainLeft &&
                 again.selTop == got.selTop && again.selLeft == got.selLeft,
             "the positions do not survive writing and reading");
  return 0;
}
