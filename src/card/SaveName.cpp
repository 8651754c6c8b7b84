#include "card/SaveName.h"

#include <algorithm>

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

bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; });
}

}  // namespace

std::optional<std::string> EditedSaveName(std::string_view old, const SaveNameEdit& edit,
                                          std::string& reason) {
  if (edit.raw) {
    if (edit.raw->empty() || edit.raw->size() > kSaveNameLength || !Printable(*edit.raw)) {
      reason = "--name takes 1 to " + std::to_string(kSaveNameLength) + " printable bytes, not '" +
               *edit.raw + "'";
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
    if (edit.productCode->empty() || edit.productCode->size() > kProductCodeLength ||
        !Printable(*edit.productCode)) {
      reason = "--product-code takes 1 to " + std::to_string(kProductCodeLength) +
               " printable bytes (give the whole name with --name for a longer one), not '" +
               *edit.productCode + "'";
      return std::nullopt;
    }
    code = *edit.productCode;
  }
  if (edit.identifier) {
    if (!Printable(*edit.identifier)) {
      reason = "--identifier takes printable bytes only";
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
