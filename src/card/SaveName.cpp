#include "card/SaveName.h"

#include <algorithm>
#include <string>
#include <utility>

namespace card {

std::string SaveName(const Frame& dir) {
  const auto* at = dir.data() + kSaveNameOffset;
  return {at, std::find(at, at + kSaveNameLength, std::uint8_t{0})};
}

void SetSaveName(Frame& dir, std::string_view name) {
  std::fill_n(dir.begin() + kSaveNameOffset, kSaveNameLength, std::uint8_t{0});
  std::copy_n(name.begin(), std::min(name.size(), kSaveNameLength), dir.begin() + kSaveNameOffset);
  dir[kDirChecksum] = FrameChecksum(dir);
}

namespace {

// The directory holds the name in ASCII: why text, the value of option, is refused when one of
// its bytes is no printable ASCII character (0x20..0x7E), naming the first such byte and its
// place (the value itself is not repeated, as it may hold control bytes); "" when there is none.
std::string NotAscii(std::string_view option, std::string_view text) {
  const auto it = std::find_if(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte > 0x7E;
  });
  if (it == text.end()) return {};
  constexpr const char* kDigits = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(*it);
  return std::string(option) + " takes printable ASCII only, not the byte 0x" + kDigits[byte >> 4] +
         kDigits[byte & 0x0F] + " (byte " + std::to_string(it - text.begin() + 1) +
         " of the value)";
}

}  // namespace

std::optional<std::string> EditedSaveName(std::string_view old, const SaveNameEdit& edit,
                                          std::string& reason) {
  if (edit.raw) {
    if (std::string refused = NotAscii("--name", *edit.raw); !refused.empty()) {
      reason = std::move(refused);
      return std::nullopt;
    }
    if (edit.raw->empty() || edit.raw->size() > kSaveNameLength) {
      reason = "--name takes 1 to " + std::to_string(kSaveNameLength) +
               " printable ASCII characters, not '" + *edit.raw + "'";
      return std::nullopt;
    }
    return *edit.raw;
  }
  std::string region(old.substr(0, std::min<std::size_t>(2, old.size())));
  const std::string_view rest = old.size() > 2 ? old.substr(2) : std::string_view();
  std::string code(rest.substr(0, std::min(kProductCodeLength, rest.size())));
  std::string identifier(rest.size() > kProductCodeLength ? rest.substr(kProductCodeLength)
                                                          : std::string_view());
  // The padding of a short product code is no part of it.
  while (!code.empty() && code.back() == ' ') code.pop_back();
  if (edit.region) {
    if (*edit.region != "BI" && *edit.region != "BA" && *edit.region != "BE") {
      reason = "--region takes BI, BA or BE, not '" + *edit.region + "'";
      return std::nullopt;
    }
    region = *edit.region;
  }
  if (edit.productCode) {
    if (std::string refused = NotAscii("--product-code", *edit.productCode); !refused.empty()) {
      reason = std::move(refused);
      return std::nullopt;
    }
    if (edit.productCode->empty() || edit.productCode->size() > kProductCodeLength) {
      reason = "--product-code takes 1 to " + std::to_string(kProductCodeLength) +
               " printable ASCII characters (give the whole name with --name for a longer one), "
               "not '" +
               *edit.productCode + "'";
      return std::nullopt;
    }
    code = *edit.productCode;
  }
  if (edit.identifier) {
    if (std::string refused = NotAscii("--identifier", *edit.identifier); !refused.empty()) {
      reason = std::move(refused);
      return std::nullopt;
    }
    identifier = *edit.identifier;
  }
  if (region.size() < 2) {
    reason = "the save's name has no region prefix: give --region or the whole name with --name";
    return std::nullopt;
  }
  std::string name = region + code;
  if (!identifier.empty()) {
    name.resize(2 + kProductCodeLength, ' ');
    name += identifier;
  }
  if (name.size() > kSaveNameLength) {
    reason = "the name '" + name + "' is " + std::to_string(name.size()) +
             " bytes, where a save's name holds " + std::to_string(kSaveNameLength);
    return std::nullopt;
  }
  return name;
}

}  // namespace card
