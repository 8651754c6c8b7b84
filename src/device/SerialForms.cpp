#include "device/SerialForms.h"

#include <charconv>

#include "device/PortDevice.h"
#include "device/ports/TcpLine.h"

namespace card {

namespace {

bool ParseUnsigned(std::string_view text, unsigned& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool IsSerialForm(std::string_view device) {
  for (const std::string_view prefix : {kMemcarduinoPrefix, kPs1CardLinkPrefix, kUniromPrefix})
    if (device.size() > prefix.size() && device.starts_with(prefix)) return true;
  return false;
}

bool ParseSerialForm(std::string_view device, SerialForm& form, std::string& reason) {
  form = {};
  for (const std::string_view prefix : {kMemcarduinoPrefix, kPs1CardLinkPrefix, kUniromPrefix})
    if (device.starts_with(prefix)) form.prefix = prefix;
  if (form.prefix.empty()) {
    reason = "not a serial reader";
    return false;
  }
  std::string rest(device.substr(form.prefix.size()));
  if (const std::size_t hash = rest.rfind('#'); hash != std::string::npos) {
    unsigned slot = 0;
    if (!ParseUnsigned(std::string_view(rest).substr(hash + 1), slot) || slot < 1 || slot > 2) {
      reason = "bad card slot '" + rest.substr(hash + 1) + "': the slots are #1 and #2";
      return false;
    }
    form.slot = static_cast<int>(slot) - 1;
    rest.resize(hash);
  }
  if (rest.starts_with(SerialReader::kTcpPrefix)) {
    std::string host, port;
    if (!platform::SplitHostPort(rest.substr(std::string_view(SerialReader::kTcpPrefix).size()),
                                 host, port)) {
      reason = "expected tcp:HOST:PORT (a port from 1 to 65535), not " + rest;
      return false;
    }
    form.line = rest;
    return true;
  }
  if (const std::size_t at = rest.rfind('@'); at != std::string::npos) {
    if (!ParseUnsigned(std::string_view(rest).substr(at + 1), form.baud)) {
      reason = "bad baud rate '" + rest.substr(at + 1) + "'";
      return false;
    }
    rest.resize(at);
  }
  if (rest.empty()) {
    reason = "no serial device named";
    return false;
  }
  form.line = rest;
  return true;
}

std::unique_ptr<MemcarduinoReader> OpenMemcarduinoForm(const std::string& device,
                                                       const SerialForm& form, std::string& reason,
                                                       SerialTiming timing) {
  auto reader = std::make_unique<MemcarduinoReader>(device, timing);
  if (!reader->Open(form.line, form.baud, reason, form.slot)) return nullptr;
  if (form.prefix == kPs1CardLinkPrefix && reader->Identifier() != "PS1CLNK") {
    reason = "it answers " + reader->Identifier() + ", a MemCARDuino, not a PS1CardLink (" +
             kMemcarduinoPrefix + form.line + " opens it)";
    return nullptr;
  }
  return reader;
}

std::unique_ptr<UniromLink> OpenUniromForm(const std::string& device, std::string& reason,
                                           UniromTiming timing) {
  SerialForm form;
  if (!ParseSerialForm(device, form, reason)) return nullptr;
  if (form.prefix != kUniromPrefix) {
    reason = device + " is not Unirom";
    return nullptr;
  }
  auto link = std::make_unique<UniromLink>(device, form.slot, timing);
  if (!link->Open(form.line, form.baud, reason)) return nullptr;
  return link;
}

}  // namespace card
