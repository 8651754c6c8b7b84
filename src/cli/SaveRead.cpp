#include "cli/SaveRead.h"

#include "platform/Messages.h"

namespace cli {

std::optional<card::Frame> ReadFrame(core::CardCore& core, std::uint8_t block, std::uint8_t frame) {
  card::Frame data{};
  for (;;) {
    std::string err;
    core.ReadBlock(block, frame, data, err);
    if (err.empty()) return data;
    if (!platform::messages().Retry(err + ". Retry This Flame ?")) return std::nullopt;
  }
}

std::optional<card::SingleSave> ReadSave(core::CardCore& core, std::uint8_t e) {
  card::SingleSave save;
  const auto dir = ReadFrame(core, 0, e);
  if (!dir) return std::nullopt;
  save.directory = *dir;
  for (const std::uint8_t block : core.Chain(e)) {
    for (std::uint8_t f = 0; f < card::kFramesPerBlock; ++f) {
      const auto frame = ReadFrame(core, block, f);
      if (!frame) return std::nullopt;
      save.blocks.insert(save.blocks.end(), frame->begin(), frame->end());
    }
  }
  return save;
}

std::string RawFileName(const card::Frame& dir) {
  std::string name;
  for (std::size_t i = 10; i < 30 && dir[i] != 0; ++i) name += static_cast<char>(dir[i]);
  return name;
}

}  // namespace cli
