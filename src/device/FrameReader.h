#pragma once
// A frame-level card reader: the one thing the card back end (TMko_M_Ac) needs of the hardware.
// Each reader reads and writes one 128-byte frame per call and reports the outcome in a
// TMem_data record: Ok, and an ErrText that names what went wrong. Readers, all opened by the
// device factory (device/PortDevice.h):
//   - PortLink: the parallel-port adapter (port signalling and the frame protocol);
//   - SerialReader: MemCARDuino / PS1CardLink and the DexDrive, over a serial line;
//   - Ps3mcaReader: the PS3 memory card adaptor, over USB.
//
// Every transfer is handed the link settings in force (device/LinkSettings.h): the parallel-port
// link takes its port addresses, line bits and timing from them, transfer by transfer; the
// readers with a protocol of their own do not use them. A reader keeps no reference to its
// caller's settings.
//
// Rules for a reader:
//   - a call never blocks without bound: every wait for the device has a deadline;
//   - ReadFrame's Data is meaningful only as far as the reader could receive it; the back end
//     decides from Ok (or, for its header check, from the bytes themselves);
//   - LastTransferRan() tells whether the last call reached the device at all. False means the
//     device could not be used (not open, gone, claim refused): ErrText then says why, naming
//     the device, and nothing was sent.
#include <cstdint>
#include <string>

#include "device/LinkSettings.h"
#include "layout/CardLayout.h"

namespace card {

class FrameReader {
 public:
  virtual ~FrameReader() = default;
  virtual TMem_data ReadFrame(std::uint8_t block, std::uint8_t frame,
                              const TLinkSettings& settings) = 0;
  // Only the Data of source is used; the answer's Data has no meaning.
  virtual TMem_data WriteFrame(std::uint8_t block, std::uint8_t frame, const TMem_data& source,
                               const TLinkSettings& settings) = 0;
  virtual bool LastTransferRan() const = 0;
  // What the device answered when it was opened and greeted (a reader's identification), for a
  // trace; empty when it was not greeted or has no greeting.
  virtual std::string Greeting() const { return {}; }
};

// Step name of a verified write whose read-back failed or differed. A read-back that failed
// gives kVerifyCode followed by the read-back's own codes; a frame that reads back differently
// gives kVerifyCode followed by the offset of its first differing byte as two hexadecimal
// digits (so "VERIFY00" .. "VERIFY7F").
inline constexpr const char* kVerifyCode = "VERIFY";

// A byte as two upper-case hexadecimal digits ("5A"): the one form the readers give the bytes of
// their answers in.
std::string HexByte(std::uint8_t value);
// Records a failed step of an exchange (a step name of device/CardBus.h or the reader's own):
// its name and the byte received as HexByte gives it; Ok becomes false.
void FailStep(TMem_data& r, const char* step, std::uint8_t received);
// Judges a frame's end byte as the parallel-port link does with the strong end-flag check:
// anything but bus::kEndGood (0x47) fails the step bus::kStepEnd ("EF").
void JudgeEndByte(TMem_data& r, std::uint8_t end);
// Bytes as HexByte gives them, separated by blanks ("5A 5D"), for messages about what a reader
// answered.
std::string HexBytes(const std::uint8_t* bytes, std::size_t n);

// Writes source to (block, frame) through reader and, when that succeeded, reads the frame back
// and compares it. A failed read-back or a difference makes the answer fail as described above.
TMem_data WriteVerified(FrameReader& reader, std::uint8_t block, std::uint8_t frame,
                        const TMem_data& source, const TLinkSettings& settings);

}  // namespace card
