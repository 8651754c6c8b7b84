#include "device/FrameReader.h"

#include "device/CardBus.h"
#include "platform/Convert.h"

namespace card {

std::string HexByte(std::uint8_t value) { return platform::IntToHex(value, 2); }

void FailStep(TMem_data& r, const char* step, std::uint8_t received) {
  r.ErrText += step;
  r.ErrText += HexByte(received);
  r.Ok = false;
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) text += ' ';
    text += HexByte(bytes[i]);
  }
  return text;
}

void JudgeEndByte(TMem_data& r, std::uint8_t end) {
  if (end != bus::kEndGood) FailStep(r, bus::kStepEnd, end);
}

TMem_data WriteVerified(FrameReader& reader, std::uint8_t block, std::uint8_t frame,
                        const TMem_data& source, const TLinkSettings& settings) {
  TMem_data r = reader.WriteFrame(block, frame, source, settings);
  if (!r.Ok) return r;
  const TMem_data back = reader.ReadFrame(block, frame, settings);
  if (!back.Ok) {
    r.Ok = false;
    r.ErrText = kVerifyCode + back.ErrText;
    return r;
  }
  for (std::size_t i = 0; i < back.Data.size(); ++i) {
    if (back.Data[i] == source.Data[i]) continue;
    r.Ok = false;
    r.ErrText = kVerifyCode + HexByte(static_cast<std::uint8_t>(i));
    break;
  }
  return r;
}

}  // namespace card
