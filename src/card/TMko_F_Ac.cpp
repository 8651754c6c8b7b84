#include "card/TMko_F_Ac.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "platform/BinaryFile.h"
#include "platform/Errors.h"
#include "platform/Messages.h"

namespace card {

namespace {

constexpr char kNotACard[] = "Not PS_Data File !!";
constexpr char kNoCard[] = "Not assigned File !!";
constexpr char kBadEntry[] = "id number faled!!";

bool BeginsWithMC(const CardImage& image) {
  return image[0] == kHeaderMagic0 && image[1] == kHeaderMagic1;
}

}  // namespace

TMko_F_Ac::TMko_F_Ac(const void* owner, bool ntUse) : TMko_Act(owner, ntUse) {}

bool TMko_F_Ac::HasCard() const { return BeginsWithMC(Image.Bytes()); }

BrokenFrames TMko_F_Ac::BrokenFrameList() const { return BrokenFrames::Of(Image.Bytes()); }

class TMko_F_Ac::ListLookedAt {
 public:
  explicit ListLookedAt(TMko_F_Ac& self) : self_(self) {
    self_.listHoldsNone_ = BrokenFrames::HoldsNone(self_.Image.Bytes());
  }
  ~ListLookedAt() { self_.listHoldsNone_ = false; }
  ListLookedAt(const ListLookedAt&) = delete;
  ListLookedAt& operator=(const ListLookedAt&) = delete;

 private:
  TMko_F_Ac& self_;
};

std::size_t TMko_F_Ac::Offset(std::uint8_t block, std::uint8_t frame) const {
  if (!FollowBrokenFrames || listHoldsNone_) return FrameOffset(block, frame);
  const auto [b, f] = BrokenFrames::WhereIn(Image.Bytes(), block, frame);
  return FrameOffset(b, f);
}

bool TMko_F_Ac::LoadImageFile(const std::string& fileName, OpenFor openFor) {
  return TakeImageFile(ReadImageFile(fileName, std::move(spare_), openFor));
}

// The image is read into storage of its own and takes the place of Image only when the load
// succeeds, so a load that fails leaves Image as it was. What the format code refuses is shown
// here: the single-save layout that is not read with its own message, every other file that is
// no card image as not a card.
bool TMko_F_Ac::TakeImageFile(ImageFileRead read) {
  // Whatever is not taken over is kept for the next load.
  struct KeepSpare {
    TMko_F_Ac& self;
    ImageFileRead& read;
    ~KeepSpare() {
      if (read.image) self.spare_ = std::move(read.image);
    }
  } keep{*this, read};
  lastRefusal_.reset();
  if (read.openError) {
    platform::messages().Error(*read.openError);
    return false;
  }
  if (!read.format || !read.image) {
    lastRefusal_ = read.refusal.value_or(ImageRefusal{ImageFault::kNotACard, "not a card image"});
    if (lastRefusal_->fault == ImageFault::kSingleSaveRefused)
      platform::messages().Plain("Not Support Single-PSX Format. Sorry!!");
    else
      platform::messages().Error(kNotACard);
    return false;
  }
  Image.Swap(read.image);
  loadedLayout_ = std::move(read.layout);
  return true;
}

TMko_F_Ac::SaveBytes TMko_F_Ac::SaveLayoutFor(const std::string& target, bool exists) const {
  const CardImage& image = Image.Bytes();
  SaveBytes save;
  if (!exists) {
    const ImageFormat* named = FormatForExtension(target, false);
    save.bytes = named && named->write && named->imageOffset > 0
                     ? named->write(image)
                     : std::vector<std::uint8_t>(image.begin(), image.end());
    return save;
  }
  // A file that cannot be opened (one that may only be read, say) is left to the write, which
  // says why; one that holds no card image of a known layout is written raw, as it always was.
  const ImageFileRead read = ReadImageFile(target);
  if (read.format && read.format->IsSingleSave()) {
    std::optional<std::uint8_t> head;
    int saves = 0;
    for (std::uint8_t e = 1; e <= kEntryCount; ++e)
      if (image[FrameOffset(0, e) + kDirState] == kStateFirst && ++saves == 1) head = e;
    const std::optional<SingleSave> only =
        saves == 1 ? SaveAt(image, *head) : std::optional<SingleSave>();
    if (only && read.format->writeSave) {
      save.bytes = read.format->writeSave(*only);
      return save;
    }
    save.singleSave = true;
    return save;
  }
  if (read.format) {
    save.bytes = WriteOver(read.layout, image);
    return save;
  }
  save.bytes.assign(image.begin(), image.end());
  return save;
}

bool TMko_F_Ac::SaveImageFile(const std::string& fileName) {
  // Written whole through a temporary file put in the file's place in one step, so that a kill
  // or an I/O error part way leaves the old file as it was; under the writers' lock of the file
  // there (another program writing the same file is waited for a short while). A read-only file
  // is refused before its layout is looked at; the layout is read under the lock.
  const std::string target = platform::ResolveLinksForWriting(fileName);
  std::optional<platform::BinaryFile> lock;
  const bool exists = platform::FileExists(target);
  if (exists) {
    if (const std::optional<std::string> why = platform::WriteProtection(target))
      throw platform::IoError(*why, EACCES);
    try {
      lock.emplace(platform::BinaryFile::OpenLocked(target, platform::BinaryFile::Mode::ReadOnly));
    } catch (const platform::IoError& e) {
      if (e.Code() != EACCES) throw;  // not readable by this user: the write itself decides
    }
  }
  const SaveBytes save = SaveLayoutFor(target, exists);
  if (save.singleSave) {
    platform::messages().Error(fileName +
                               " holds a single save: save the card under another name.");
    return false;
  }
  platform::WriteFileAtomically(fileName, save.bytes);
  return true;
}

bool TMko_F_Ac::ReadBlockFrame(std::uint8_t block, std::uint8_t frame, Frame& data) {
  if (!HasCard()) {
    platform::messages().Error("Not assigned File(f) !!");
    return false;
  }
  if (block >= kBlockCount) {
    platform::messages().Error("block Num Faled(f) !!");
    return false;
  }
  if (frame >= kFramesPerBlock) {
    platform::messages().Error("flame Num Faled(f) !!");
    return false;
  }
  std::copy_n(Image.begin() + static_cast<std::ptrdiff_t>(Offset(block, frame)), kFrameSize,
              data.begin());
  return true;
}

bool TMko_F_Ac::WriteBlockFrame(std::uint8_t block, std::uint8_t frame, const Frame& data) {
  if (block >= kBlockCount) {
    platform::messages().Error("block Num Faled !!(f)");
    return false;
  }
  if (frame >= kFramesPerBlock) {
    platform::messages().Error("flame Num Faled !!(f)");
    return false;
  }
  std::copy(data.begin(), data.end(),
            Image.begin() + static_cast<std::ptrdiff_t>(Offset(block, frame)));
  return true;
}

bool TMko_F_Ac::ReadDirEntry(std::uint8_t entry) {
  if (!HasCard()) {
    platform::messages().Error(kNoCard);
    return false;
  }
  if (entry < 1 || entry > kEntryCount) {
    platform::messages().Error(kBadEntry);
    return false;
  }
  // The continuation titles, one for each head entry, made once.
  static const std::array<std::string, kEntryCount + 1> kLinkTitles = [] {
    std::array<std::string, kEntryCount + 1> titles;
    for (std::size_t e = 1; e < titles.size(); ++e)
      titles[e] = "(Link With " + std::to_string(e) + ")";
    return titles;
  }();
  // The decoding reads Image only: the list is looked at once for all its frames.
  const ListLookedAt list(*this);
  DecodeDirEntry(entry, kLinkTitles[entry]);
  return true;
}

bool TMko_F_Ac::ClearDirEntries() {
  ClearTables();
  return true;
}

std::uint8_t TMko_F_Ac::LoadIconStrip(std::uint8_t entry) {
  if (!HasCard()) {
    platform::messages().Error(kNoCard);
    return 0;
  }
  if (entry < 1 || entry > kEntryCount) {
    platform::messages().Error(kBadEntry);
    return 0;
  }
  const std::uint32_t link = BlockInf.Links[entry];
  if (link == 0) return 0;
  std::uint8_t head = entry;
  if (IsContinuation(link)) head = LinkHead(link);
  if (head < 1 || head > kEntryCount) return 0;  // a link word no decoding writes
  {
    const ListLookedAt list(*this);
    DecodeIconStrip(head);
  }
  return SelectIconFrame(1) ? IconCount : 0;
}

bool TMko_F_Ac::SelectIconFrame(std::uint8_t frame) {
  return SelectFrame(frame, "Not Set AniBitmaps !!", kBadEntry);
}

bool TMko_F_Ac::FetchCheckedFrame(std::uint8_t block, std::uint8_t frame, Frame& data) {
  if (block >= kBlockCount || frame >= kFramesPerBlock) {
    data = Frame{};
    return true;
  }
  std::copy_n(Image.begin() + static_cast<std::ptrdiff_t>(Offset(block, frame)), kFrameSize,
              data.begin());
  return true;
}

Frame TMko_F_Ac::FetchFrame(std::uint8_t block, std::uint8_t frame) {
  Frame data;
  TMko_F_Ac::FetchCheckedFrame(block, frame, data);
  return data;
}

}  // namespace card
