#include "card/TMko_M_Ac.h"

#include <chrono>
#include <future>

#include "device/PortDevice.h"
#include "device/virtual/VirtualCard.h"
#include "platform/Messages.h"

namespace card {

namespace {

constexpr const char* kErrorSuffix = "ERROR(m)";

bool BeginsWithMC(const Frame& f) { return f[0] == kHeaderMagic0 && f[1] == kHeaderMagic1; }

// The answer of a transfer without an open reader.
TMem_data NoReader() {
  TMem_data r;
  r.Ok = false;
  r.ErrText = TMko_M_Ac::kNoPortCode;
  return r;
}

}  // namespace

TMko_M_Ac::TMko_M_Ac(const void* owner, bool ntUse) : TMko_Act(owner, ntUse), NtUse(ntUse) {
  // Port access is not a property of the operating system version here: it is obtained when
  // the card is read (LoadCard opens the device), so construction checks nothing.
}

TMko_M_Ac::~TMko_M_Ac() = default;

void TMko_M_Ac::SetReader(std::unique_ptr<FrameReader> reader) {
  injected_ = reader != nullptr;
  reader_ = std::move(reader);
}

void TMko_M_Ac::SetPort(std::unique_ptr<platform::PortIO> port) {
  SetReader(port ? std::make_unique<PortLink>(std::move(port)) : nullptr);
}

platform::PortIO* TMko_M_Ac::Port() const {
  const auto* link = dynamic_cast<const PortLink*>(reader_.get());
  return link != nullptr ? link->Port() : nullptr;
}

void TMko_M_Ac::ApplyLinkSettings(const TLinkSettings& settings) { Settings = settings; }

TMem_data TMko_M_Ac::ReadFrame(std::uint8_t block, std::uint8_t frame) {
  if (!reader_) return NoReader();
  return Device().ReadFrame(block, frame, Settings);
}

TMem_data TMko_M_Ac::WriteFrame(std::uint8_t block, std::uint8_t frame, const TMem_data& source) {
  if (!reader_) return NoReader();
  return Device().WriteFrame(block, frame, source, Settings);
}

FrameReader& TMko_M_Ac::Device() {
  if (!Trace) return *reader_;
  traced_.Wrap(*reader_);
  return traced_;
}

TMem_data TMko_M_Ac::TracedReader::ReadFrame(std::uint8_t block, std::uint8_t frame,
                                             const TLinkSettings& settings) {
  TMem_data r = inner_->ReadFrame(block, frame, settings);
  owner_.Trace({.kind = TraceEvent::Kind::Read,
                .block = block,
                .frame = frame,
                .result = &r,
                .greeting = {}});
  return r;
}

TMem_data TMko_M_Ac::TracedReader::WriteFrame(std::uint8_t block, std::uint8_t frame,
                                              const TMem_data& source,
                                              const TLinkSettings& settings) {
  TMem_data r = inner_->WriteFrame(block, frame, source, settings);
  owner_.Trace({.kind = TraceEvent::Kind::Write,
                .block = block,
                .frame = frame,
                .result = &r,
                .greeting = {}});
  return r;
}

// --- Card back end -----------------------------------------------------------------------

std::unique_ptr<FrameReader> TMko_M_Ac::OpenDevice(std::string& reason) {
  if (!WhileOpening || PortDevice == kDirectDevice)
    return OpenCardDevice(PortDevice, Settings, reason);
  // Every wait of an open is bounded (the reader's open time, the operating system's own), so
  // this loop ends.
  std::future<std::unique_ptr<FrameReader>> open =
      std::async(std::launch::async, [&] { return OpenCardDevice(PortDevice, Settings, reason); });
  while (open.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) WhileOpening();
  return open.get();
}

bool TMko_M_Ac::LoadCard(const TLinkSettings& settings, Takes takes) {
  Settings = settings;
  headerCheckedBlock_ = -1;
  loadedFormatted_ = false;
  brokenFrames_ = {};  // the card in the reader may be another one now
  if (!injected_) {
    // Whatever was open before is given back first.
    reader_.reset();
    std::string reason;
    reader_ = OpenDevice(reason);
    if (!reader_) {
      platform::messages().Error("Cannot open port device " + PortDevice + ": " + reason);
      return false;
    }
  }
  if (Trace) Trace({.kind = TraceEvent::Kind::Opened, .greeting = reader_->Greeting()});
  const TMem_data r = ReadFrame(0, 0);
  if (!r.Ok) {
    platform::messages().Error(r.ErrText);
    return false;
  }
  loadedFormatted_ = BeginsWithMC(r.Data);
  if (!loadedFormatted_ && takes != Takes::AnyAnsweringCard) {
    platform::messages().Error("This Card is not formated!!");
    return false;
  }
  return true;
}

void TMko_M_Ac::ReadBlockFrame(std::uint8_t block, std::uint8_t frame, Frame& data,
                               std::string& errText) {
  errText = kErrorSuffix;
  if (!HasDevice()) {
    errText = kNoPortError;
    return;
  }
  const bool checked = HeaderOncePerBlock && headerCheckedBlock_ == block;
  headerCheckedBlock_ = -1;
  if (!checked) {
    const TMem_data header = ReadFrame(0, 0);
    if (!reader_->LastTransferRan()) {
      errText = header.ErrText + kErrorSuffix;
      return;
    }
    if (HeaderMustBeFormatted && !BeginsWithMC(header.Data)) {
      errText = "Not assigned Mem ERROR";
      return;
    }
  }
  if (block > 15) {
    errText = "block Num ERROR(m)";
    return;
  }
  if (frame > 63) {
    errText = "flame Num ERROR(m)";
    return;
  }
  const auto [b, f] = Place(block, frame);
  const TMem_data r = ReadFrame(b, f);
  if (r.Ok) {
    data = r.Data;
    errText.clear();
    headerCheckedBlock_ = block;
  } else {
    errText = r.ErrText + kErrorSuffix;
  }
}

void TMko_M_Ac::WriteBlockFrame(std::uint8_t block, std::uint8_t frame, const Frame& data,
                                std::string& errText) {
  errText = kErrorSuffix;
  writeStopped_ = false;
  if (!HasDevice()) {
    errText = kNoPortError;
    return;
  }
  if (block > 15) {
    errText = "block Num ERROR(m)";
    return;
  }
  if (frame > 63) {
    errText = "flame Num ERROR(m)";
    return;
  }
  const auto [b, f] = Place(block, frame);
  if (BeforeWrite) {
    // The hook reads through this accessor: it may leave a header check of its own behind.
    // A place the list names is never one it names itself, so the hook reads it where it is.
    const bool go = BeforeWrite(b, f, data, errText);
    headerCheckedBlock_ = -1;
    writeStopped_ = !go;
    if (!go) return;
  }
  TMem_data source;
  source.Data = data;
  const TMem_data r =
      Verify ? WriteVerified(Device(), b, f, source, Settings) : WriteFrame(b, f, source);
  if (r.Ok) {
    errText.clear();
    return;
  }
  errText = r.ErrText + kErrorSuffix;
  // The card's own answer does not say why; a virtual card knows it is a read-only file.
  if (const auto* virtualCard = dynamic_cast<const vcard::VirtualCard*>(Port());
      virtualCard != nullptr && virtualCard->WriteProtected())
    platform::messages().Error("The card is write-protected: " + virtualCard->ImagePath() +
                               " is read-only.");
}

std::pair<std::uint8_t, std::uint8_t> TMko_M_Ac::Place(std::uint8_t block,
                                                       std::uint8_t frame) const {
  if (!FollowBrokenFrames) return {block, frame};
  return brokenFrames_.Where(block, frame);
}

Frame TMko_M_Ac::FetchFrame(std::uint8_t block, std::uint8_t frame) {
  const auto [b, f] = Place(block, frame);
  return ReadFrame(b, f).Data;
}

bool TMko_M_Ac::FetchCheckedFrame(std::uint8_t block, std::uint8_t frame, Frame& data) {
  const auto [b, f] = Place(block, frame);
  TMem_data r = ReadFrame(b, f);
  while (!r.Ok && RetryRead && RetryRead(r.ErrText + kErrorSuffix)) r = ReadFrame(b, f);
  data = r.Data;
  return r.Ok;
}

void TMko_M_Ac::ReadBrokenFrameList() {
  brokenFrames_ = {};
  if (!HasDevice()) return;  // no card was ever read: nothing to read, nothing to record
  BrokenFrames list;
  for (int slot = 0; slot < BrokenFrames::kSlots; ++slot) {
    const auto frame = static_cast<std::uint8_t>(BrokenFrames::kListFirst + slot);
    Frame data{};
    if (!FetchCheckedFrame(0, frame, data)) {
      NoteUnreadDirFrame(frame);
      return;
    }
    list.SetSlot(slot, data);
  }
  brokenFrames_ = list;
}

// Unlike the other header checks, the one of the directory decoding needs its transfer to have
// succeeded: a header that did not come through would leave the entry looking free.
bool TMko_M_Ac::ReadDirEntry(std::uint8_t entry) {
  if (!HasDevice()) return false;  // no card was ever read: nothing to decode, nothing to record
  Frame header{};
  if (!FetchCheckedFrame(0, 0, header)) {
    NoteUnreadDirFrame(0);
    return false;
  }
  if (!BeginsWithMC(header)) return false;
  if (entry < 1 || entry > kEntryCount) {
    platform::messages().Error("id number faled(m)!!");
    return false;
  }
  DecodeDirEntry(entry, "(Link)");
  return true;
}

bool TMko_M_Ac::ClearDirEntries() {
  ClearTables();
  return true;
}

std::uint8_t TMko_M_Ac::LoadIconStrip(std::uint8_t entry) {
  ForgetUnreadIconFrame();
  if (!HasDevice()) {  // no card was ever read: nothing to ask again, nothing to record
    platform::messages().Error("Not assigned File(m) !!");
    return 0;
  }
  Frame header{};
  const bool delivered = FetchCheckedFrame(0, 0, header);
  if (!delivered) NoteUnreadIconFrame(0, 0);
  if (!delivered || !BeginsWithMC(header)) {
    platform::messages().Error("Not assigned File(m) !!");
    return 0;
  }
  if (entry < 1 || entry > kEntryCount) {
    platform::messages().Error("id number faled(m)!!");
    return 0;
  }
  const std::uint32_t link = BlockInf.Links[entry];
  if (link == 0) return 0;
  std::uint8_t head = entry;
  if (IsContinuation(link)) head = LinkHead(link);
  if (head < 1 || head > kEntryCount) return 0;  // only a table changed by hand names no head
  DecodeIconStrip(head);
  return SelectIconFrame(1) ? IconCount : 0;
}

bool TMko_M_Ac::SelectIconFrame(std::uint8_t frame) {
  return SelectFrame(frame, "Not Set AniBitmaps(m) !!", "id number faled (m)!!");
}

}  // namespace card
