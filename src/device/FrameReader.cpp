#include "device/FrameReader.h"

#include <cstdio>

namespace card {

void FailStep(TMem_data& r, const char* step, std::uint8_t received) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", received);
  r.ErrText += step;
  r.ErrText += hex;
  r.Ok = false;
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  char hex[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", bytes[i]);
    text += hex;
  }
  return text;
}

void JudgeEndByte(TMem_data& r, std::uint8_t end) {
  if (end != 0x47) FailStep(r, "EF", end);
}

TMem_data WriteVerified(FrameReader& reader, std::uint8_t block, std::uint8_t frame,
                        const TMem_data& source) {
  TMem_data r = reader.WriteFrame(block, frame, source);
  if (!r.Ok) return r;
  const TMem_data back = reader.ReadFrame(block, frame);
  if (!back.Ok) {
    r.Ok = false;
    r.ErrText = kVerifyCode + back.ErrText;
    return r;
  }
  for (std::size_t i = 0; i < back.Data.size(); ++i) {
    if (back.Data[i] == source.Data[i]) continue;
    char offset[3];
    std::snprintf(offset, sizeof offset, "%02X", static_cast<unsigned>(i));
    r.Ok = false;
    r.ErrText = std::string(kVerifyCode) + offset;
    break;
  }
  return r;
}

}  // namespace card
