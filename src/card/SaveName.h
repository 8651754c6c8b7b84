#pragma once
// A save's file name in its first directory frame (bytes 10..29, zero-filled): the region
// prefix ("BI" Japan, "BA" America, "BE" Europe), the product code (ten characters, such as
// "SLUS-01234") and the game's identifier after it.
#include <optional>
#include <string>
#include <string_view>

#include "card/CardFormat.h"

namespace card {

inline constexpr std::size_t kSaveNameOffset = 10;
inline constexpr std::size_t kSaveNameLength = 20;
inline constexpr std::size_t kProductCodeLength = 10;

// The name's bytes up to its first zero byte (at most kSaveNameLength).
std::string SaveName(const Frame& dir);
// The name in the frame, zero-filled, with the frame's check byte made anew. name: at most
// kSaveNameLength bytes.
void SetSaveName(Frame& dir, std::string_view name);

// What an edit changes; the parts not given stay as they are.
struct SaveNameEdit {
  std::optional<std::string> region;       // "BI", "BA" or "BE"
  std::optional<std::string> productCode;  // at most kProductCodeLength bytes
  std::optional<std::string> identifier;
  std::optional<std::string> raw;  // the whole name instead (no other part with it)
};

// The name old becomes by edit, or why it cannot ("--region takes BI, BA or BE, not 'XX'").
// Product code and identifier are laid out as the console lays them: the product code padded to
// its ten bytes only when an identifier follows it.
std::optional<std::string> EditedSaveName(std::string_view old, const SaveNameEdit& edit,
                                          std::string& reason);

}  // namespace card
