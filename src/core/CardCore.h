#pragma once
// The card view without its display: owns the card accessor of its kind (TMko_M_Ac for the
// physical card, TMko_F_Ac for a card image), its link settings object, the item model built
// from the accessor's directory tables and the 32x32 icon images, and performs the frame by
// frame transfers between two views. TMko_ListView puts it on screen; the command-line tool
// uses it as it is.
//
// Ownership: the core owns its accessor (replaced whenever JobType is set) and its Tmko_MemInf.
// Items, icon images and the four tables change only in RebuildItems.
//
// Chains: every walk along a save's chain (ChainLength, the selection coupling, the transfers,
// DeleteSelected) goes through Chain(), which never holds more than 15 blocks, never leaves
// entries 1..15, and ends at an entry already visited or not marked as a block of the save.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/ImageFormats.h"
#include "card/TMko_Act.h"
#include "core/JobType.h"
#include "device/LinkSettings.h"
#include "device/PortDevice.h"
#include "layout/CardLayout.h"
#include "platform/Bitmap.h"

namespace card {
class TMko_F_Ac;
class TMko_M_Ac;
}  // namespace card

namespace core {

class Tmko_MemInf;

enum TViewStyle : std::uint8_t {
  vsIcon,    // large icons: captions cut to their first 8 bytes
  vsReport,  // one column, no icons, whole captions
};

// One list item: the entry it shows, its caption (Shift-JIS bytes, decoded only for display)
// and the index of its image in IconImages (-1: none).
struct CardItem {
  std::uint8_t entry = 0;
  std::string caption;
  int imageIndex = -1;
  friend bool operator==(const CardItem&, const CardItem&) = default;
};

class CardCore {
 public:
  using Event = std::function<void(CardCore& sender)>;

  // owner: the component that owns the view, handed to the accessor as a reference only.
  explicit CardCore(const void* owner = nullptr);
  virtual ~CardCore();
  CardCore(const CardCore&) = delete;
  CardCore& operator=(const CardCore&) = delete;

  // --- Properties ------------------------------------------------------------------------
  // Handed to the accessor when it is created (set it before JobType).
  bool ANtUse = true;
  // Image file read and written by a file view. A load that fails sets it back to the name of
  // the image the view holds (the last one loaded or saved; "" when there is none).
  std::string FileName;
  // How a file view opens FileName to load it: for writing too, as the window loads a file (one
  // that may only be read is not loaded), or for reading only (a command-line read that writes
  // nothing back).
  card::OpenFor FileOpenFor = card::OpenFor::kReadingAndWriting;
  // Card device a card view opens when it reads the card (device/PortDevice.h): "direct", a ppdev
  // path, "virtual:" + image path, or a card reader ("memcarduino:", "dexdrive:", "ps3mca").
  std::string PortDevice = card::kDefaultPortDevice;
  // A card view reads back every frame it writes to the card (the accessor's Verify).
  bool VerifyWrites = true;
  // The view's copy of the nine link settings, handed to the card accessor.
  card::TLinkSettings LinkSettings;
  // Fired after each data frame / each block written by a transfer into this view.
  Event OnFlameLooped;
  Event OnBlockLooped;

  TJobType JobType() const { return jobType_; }
  // Replaces the accessor (even when the value does not change); items, tables and
  // ContentsAssigned stay as they are.
  void SetJobType(TJobType type);

  Tmko_MemInf& MemInf() { return *memInf_; }
  const Tmko_MemInf& MemInf() const { return *memInf_; }
  // Takes over the nine values; a card view then hands them to its accessor.
  void SetMemInf(const Tmko_MemInf& settings);

  // The directory frame (0: the card header, 1..15: an entry) the last read of the whole
  // directory of a card view could not read, after the retries the prompt allowed; a file view
  // never has one. While there is one, the tables are incomplete: LoadContents fails, and
  // CopySelectedFrom (with either view) and DeleteSelected refuse before reading or writing
  // anything. The mark lasts until the whole directory is read again (RebuildItems: a load, a
  // refresh); RefreshTitles keeps it.
  std::optional<std::uint8_t> UnreadDirFrame() const;
  // Whether the title frame of the save whose first block is entry could not be read (its
  // title is ""): the card is loaded and its saves may be copied from it, this one excepted,
  // but nothing is copied onto it or deleted from it until its directory is read in full again.
  bool TitleUnread(std::uint8_t entry) const;
  // A directory or title frame was not read: the card may not be written by a copy or delete.
  bool DirectoryIncomplete() const;
  // The frame of the entry's save's icon that the last rebuild could not read (the icon is
  // shown blank, with no frames), nullopt when it read whole.
  std::optional<card::TMko_Act::FramePlace> UnreadIconFrame(std::uint8_t entry) const;
  // The error box of a copy or delete refused because a directory it needs was not read in full.
  static constexpr const char* kDirectoryNotReadInFull =
      "The card's directory could not be read in full: read the card again (MemCard Access) "
      "before copying to it or deleting from it.";

  // True once the contents were loaded, or written by a copy, successfully.
  bool ContentsAssigned() const { return contentsAssigned_; }

  TViewStyle ViewStyle() const { return viewStyle_; }
  // Stores the style; captions follow at the next RebuildItems or RefreshTitles.
  void SetViewStyle(TViewStyle style);

  // --- Accessor --------------------------------------------------------------------------
  card::TMko_Act& Accessor() { return *accessor_; }
  const card::TMko_Act& Accessor() const { return *accessor_; }
  // The accessor as its back end; nullptr when the view is of the other kind.
  card::TMko_F_Ac* FileAccessor();
  const card::TMko_F_Ac* FileAccessor() const;
  card::TMko_M_Ac* CardAccessor();
  // A file view: its image begins with "MC". A card view: its card was read (ContentsAssigned).
  bool HasCard() const;

  // --- Items and tables (written only by RebuildItems) -----------------------------------
  const std::vector<CardItem>& Items() const { return items_; }
  // Every icon frame of every save shown: 32x32, each icon pixel doubled, opaque.
  const std::vector<platform::Bitmap>& IconImages() const { return iconImages_; }
  // Indexed by entry 1..15 (index 0 unused).
  const std::array<std::int32_t, card::kEntryCount + 1>& FrameCounts() const {
    return frameCounts_;
  }
  const std::array<std::int32_t, card::kEntryCount + 1>& FirstImages() const {
    return firstImages_;
  }
  const std::array<std::int32_t, card::kEntryCount + 1>& EntryItems() const { return entryItems_; }

  // --- Operations ------------------------------------------------------------------------
  // Loads the image file (file view) or reads the card (card view), then RebuildItems.
  // A failure shows "Assign Failed!!" and keeps the items shown.
  // decodeDirectory false: the items stay as they are (a card read in full right after, by a
  // copy that needs no directory of its source).
  bool LoadContents(bool decodeDirectory = true);
  // A card view, for a write of the whole card that needs nothing of what is on it (formatting
  // it): reads the card as LoadContents does, without decoding its directory, but takes any card
  // that answers, whatever its header frame holds (blank, never formatted, damaged). A card that
  // does not answer is refused as by LoadContents. The items stay as they are; ContentsAssigned
  // lets the card be written. A file view loads as LoadContents(false) does.
  bool LoadForWholeCardWrite();
  // File view: writes the image to FileName (I/O errors are raised as platform::IoError).
  // Card view: hands the link settings to the accessor; nothing is written.
  bool SaveContents();
  void Refresh();
  void RebuildItems();
  // Re-reads the directory and sets the captions of the first-block items again.
  void RefreshTitles();

  std::uint8_t ItemEntry(int item) const;
  void EntryTitle(std::uint8_t entry, std::string& title) const;
  std::uint32_t EntryLink(std::uint8_t entry) const;
  std::uint8_t ChainLength(std::uint8_t entry) const;
  std::uint8_t IconFrameCount(std::uint8_t entry) const;
  // Copies icon frame k (from 0) of the entry's save into bitmap (set to 32x32); does nothing
  // when k is not below IconFrameCount.
  void GetIconFrame(std::uint8_t entry, int k, platform::Bitmap& bitmap) const;
  void CaptureLinkSettings(const Tmko_MemInf& settings);

  // The caption rule for a first block: its title without trailing bytes of 0x20 and below,
  // cut to 8 bytes (never through a two-byte character) in large-icon style.
  std::string Caption(std::uint8_t entry) const;
  // The save's blocks in chain order, starting with entry (see the header comment).
  std::vector<std::uint8_t> Chain(std::uint8_t entry) const;
  // The selection rule of the list: given the selected state of every item, answers the states
  // with each save's blocks selected together (a continuation stays selected only with its
  // first block; a selected first block selects its chain).
  std::vector<bool> CoupleSelection(std::vector<bool> selected) const;

  // --- Transfers (this view is the target) ------------------------------------------------
  // errText: "" on success, otherwise the failure text for the retry prompt.
  void ReadBlock(std::uint8_t block, std::uint8_t frame, card::Frame& data, std::string& errText);
  // ReadBlock again as long as it fails and the retry prompt is answered Yes; false when it
  // was answered No.
  bool ReadBlockWithRetry(std::uint8_t block, std::uint8_t frame, card::Frame& data);
  // A write the card's BeforeWrite keeps from the card (the write history could not record it)
  // shows errText in the error box and is not offered again: WriteStopped is then true until the
  // next WriteBlock, and the transfers end there without the retry prompt.
  void WriteBlock(std::uint8_t block, std::uint8_t frame, const card::Frame& data,
                  std::string& errText);
  bool WriteStopped() const { return writeStopped_; }
  // Copies the save whose first block is entry (1..15) in source into the lowest free entries.
  // Refused with the box kDirectoryNotReadInFull, before anything is read or written, while this
  // view's directory is incomplete, while source's has an unread directory frame, or when the
  // save's own title was not read.
  bool CopySelectedFrom(CardCore& source, std::uint8_t entry);
  // The frames copies of the saves whose first blocks are entries (in that order, each by
  // CopySelectedFrom) write into this view, in the order they write them (a file view's header
  // first, then each save's data frames and its directory frames); the saves up to the first a
  // copy would refuse. Nothing is read or written: the write history reads these frames before
  // the first of them is written.
  std::vector<card::TMko_Act::FramePlace> FramesCopiesWrite(
      const CardCore& source, const std::vector<std::uint8_t>& entries) const;
  // Copies all 1024 frames of source, each where it lies, then rebuilds the items, or with
  // KeepItems leaves them as they were: for a command that ends with the copy and shows nothing
  // of the view (on a card, the rebuild reads its whole directory again).
  enum class AfterCopy : std::uint8_t { RebuildItems, KeepItems };
  bool CopyAllFrom(CardCore& source, AfterCopy after = AfterCopy::RebuildItems);
  // Marks the save whose first block is entry deleted (state 0xA0 | low bits, per block).
  // Refused as a copy onto the view is while its directory is incomplete.
  bool DeleteSelected(std::uint8_t entry);
  // The directory frames deletes of the saves whose first blocks are entries write, in order.
  std::vector<card::TMko_Act::FramePlace> FramesDeletesWrite(
      const std::vector<std::uint8_t>& entries) const;

 protected:
  virtual void FlameLooped();
  virtual void BlockLooped();
  // Lets the application handle pending events (the list: QCoreApplication::processEvents).
  virtual void ProcessPendingEvents() {}
  // The item model was replaced (also right after it was emptied at the start of a rebuild);
  // a list mirrors it and, when there are items, selects the first.
  virtual void ItemsChanged() {}
  // Captions of some items changed (RefreshTitles).
  virtual void CaptionsChanged() {}
  // ViewStyle changed.
  virtual void ViewStyleChanged() {}

 private:
  // anyAnsweringCard: a card view takes a card whose header frame is not "MC".
  bool Load(bool decodeDirectory, bool anyAnsweringCard);
  // Runs one frame operation until it succeeds or the retry prompt is answered No.
  bool WithRetry(const std::function<void(std::string&)>& operation);
  // Item showing entry in the current model, -1 when it has none.
  int ItemOf(std::uint8_t entry) const;

  const void* owner_;
  std::unique_ptr<card::TMko_Act> accessor_;
  std::unique_ptr<Tmko_MemInf> memInf_;
  TJobType jobType_ = jtFile;
  bool contentsAssigned_ = false;
  bool writeStopped_ = false;  // the last WriteBlock was kept from the card (WriteStopped)
  std::string heldFileName_;   // file the image of a file view was last loaded from or saved to
  TViewStyle viewStyle_ = vsIcon;

  std::vector<CardItem> items_;
  std::vector<platform::Bitmap> iconImages_;
  std::array<std::int32_t, card::kEntryCount + 1> frameCounts_{};
  std::array<std::int32_t, card::kEntryCount + 1> firstImages_{};
  std::array<std::int32_t, card::kEntryCount> itemEntries_{};
  std::array<std::int32_t, card::kEntryCount + 1> entryItems_{};
  // Entries whose first block made an item in the last rebuild (their FirstImages and
  // FrameCounts are current).
  std::array<bool, card::kEntryCount + 1> shownHeads_{};
  // The icon frame each first block's save could not read in the last rebuild.
  std::array<std::optional<card::TMko_Act::FramePlace>, card::kEntryCount + 1> unreadIcons_{};
};

}  // namespace core
