#pragma once
// The card accessor: the one object through which a card view reaches a card, whether the
// physical card on the parallel port (TMko_M_Ac) or a card image in memory (TMko_F_Ac). It holds
// the per-entry tables of the card, the decoded icon frames of one save and the icon frame
// currently chosen. Each back end implements the four virtual operations on its own medium;
// the directory and icon decoding rules themselves live here, once, over FetchFrame.
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "card/CardFormat.h"
#include "layout/CardLayout.h"
#include "platform/Bitmap.h"

namespace card {

class TMko_Act {
 public:
  // owner: the component that owns the view; kept as a reference only, never used.
  // ntUse: the view's ANtUse flag (only the card back end looks at it).
  TMko_Act(const void* owner, bool ntUse);
  virtual ~TMko_Act();
  TMko_Act(const TMko_Act&) = delete;
  TMko_Act& operator=(const TMko_Act&) = delete;

  // Decodes entry 1..15 into BlockInf. True when the header reads "MC" and the entry is valid.
  virtual bool ReadDirEntry(std::uint8_t entry) = 0;
  // Titles := "", Links := 0 for every entry. Always true.
  virtual bool ClearDirEntries() = 0;
  // Decodes the icon of the save entry belongs to into IconStrip and selects frame 1. Answers
  // the number of icon frames, 0 when there are none or a check failed.
  virtual std::uint8_t LoadIconStrip(std::uint8_t entry) = 0;
  // Copies icon frame (1-based) of IconStrip into CurrentIcon.
  virtual bool SelectIconFrame(std::uint8_t frame) = 0;

  // What the decoding since the last ForgetUnreadFrames could not read: the medium did not
  // deliver the frame, also after every retry allowed. ClearDirEntries keeps these marks, so
  // that a partial re-read (the titles of the items shown) does not hide a read that failed; only
  // a new read of the whole directory (ForgetUnreadFrames, then every entry) clears them.
  //
  // The directory frame (0 for the card header, 1..15 for an entry, 16..35 for the broken-frame
  // list) that a ReadDirEntry or ReadBrokenFrameList could not read (the first one): the tables
  // are then incomplete and must not be used to place or find a save.
  std::optional<std::uint8_t> UnreadDirFrame() const { return unreadDirFrame_; }
  // Whether the title frame (entry, 0) of the save whose first block is entry could not be
  // read: its title is left "" (no bytes that did not come through are taken), and the tables
  // may not be used to place a save beside it (its title cannot be compared).
  bool TitleUnread(std::uint8_t entry) const;
  bool AnyTitleUnread() const { return unreadTitles_.any(); }
  // Directory frames and title frames are both part of the directory as a whole.
  bool DirectoryIncomplete() const { return unreadDirFrame_ || AnyTitleUnread(); }
  void ForgetUnreadFrames();
  // The frame the last LoadIconStrip could not read (the card's header frame, the save's title
  // frame or one of its icon frames), nullopt when every frame came through. A frame that is
  // not read leaves the icon blank (IconCount 0) and touches nothing else.
  struct FramePlace {
    std::uint8_t block = 0;
    std::uint8_t frame = 0;
    friend bool operator==(const FramePlace&, const FramePlace&) = default;
  };
  std::optional<FramePlace> UnreadIconFrame() const { return unreadIconFrame_; }

  // The card's broken-frame list as the back end knows it (card/CardFormat.h): the frames it
  // names are read and written at their replacements while FollowBrokenFrames is set, as the
  // console does; a copy of the whole card clears it to take every frame where it lies. The
  // image back end reads the list where it lies in its image; the card back end knows the list
  // ReadBrokenFrameList last read (none before the first, nor after LoadCard).
  virtual BrokenFrames BrokenFrameList() const { return {}; }
  bool FollowBrokenFrames = true;
  // Reads the card's broken-frame list afresh, before a read of the whole directory (the list
  // may name directory and title frames): the card back end reads block 0's frames 16..35, one
  // transfer each, and records a list frame it could not read, also after every retry allowed,
  // as an unread directory frame (UnreadDirFrame 16..35; the list is then taken as naming
  // nothing). The image back end has nothing to read.
  virtual void ReadBrokenFrameList() {}

  platform::Bitmap IconStrip;
  std::uint8_t IconCount = 0;
  TBlockinf BlockInf;
  platform::Bitmap CurrentIcon;
  const void* Owner = nullptr;

 protected:
  // Frame (block, frame) as the medium holds it, whether the medium delivered it or not.
  virtual Frame FetchFrame(std::uint8_t block, std::uint8_t frame) = 0;
  // Frame (block, frame) for the directory, title and icon decoding: false when the medium could
  // not deliver it (data is then not to be used). By default every frame FetchFrame gives is
  // good; the card back end checks its transfers and reads a failed one again as its retry rule
  // allows.
  virtual bool FetchCheckedFrame(std::uint8_t block, std::uint8_t frame, Frame& data);
  // Records that directory frame `frame` could not be read (the first one since the clear).
  void NoteUnreadDirFrame(std::uint8_t frame);
  // Forgets the frame the last icon decoding did not read (LoadIconStrip begins with it), and
  // records the one this decoding did not read (the first one).
  void ForgetUnreadIconFrame() { unreadIconFrame_.reset(); }
  void NoteUnreadIconFrame(std::uint8_t block, std::uint8_t frame);

  // The shared rules, called by the back ends after their own header and entry checks.
  // Directory decoding of entry (1..15): fetches (0, e); if it is a first block, (e, 0) for
  // the title; if it has a next block, (0, e) again and then (0, c) for each chain step.
  // continuationTitle is the back end's title for the continuation blocks it marks. Damaged
  // chains (next 15..254, loops) end the walk, a count above 15 counts as 15; nothing outside
  // 1..15 is touched. A directory frame that cannot be read ends the decoding of the entry
  // and is recorded (UnreadDirFrame); a title frame that cannot be read leaves the title "" and
  // is recorded (TitleUnread), the chain is still walked.
  void DecodeDirEntry(std::uint8_t entry, const std::string& continuationTitle);
  // Icon decoding of the save whose first block is head: fetches (head, 0) and the icon frames
  // (head, 1..n), fills IconStrip and IconCount. Answers IconCount. A frame that cannot be read
  // is recorded (UnreadIconFrame) and leaves the strip empty, IconCount 0.
  std::uint8_t DecodeIconStrip(std::uint8_t head);
  // ClearDirEntries for both back ends (the marks of frames not read stay).
  void ClearTables();
  // SelectIconFrame's rules with the back end's messages.
  bool SelectFrame(std::uint8_t frame, const char* noStripMessage, const char* rangeMessage);

 private:
  std::optional<std::uint8_t> unreadDirFrame_;
  std::bitset<kEntryCount + 1> unreadTitles_;
  std::optional<FramePlace> unreadIconFrame_;
};

// Every frame of accessor where it lies while it lives (FollowBrokenFrames cleared), as it was
// after: the write history reads, and puts back, the frames at the places the writes went to.
class FramesWhereTheyLie {
 public:
  explicit FramesWhereTheyLie(TMko_Act& accessor)
      : accessor_(accessor), was_(accessor.FollowBrokenFrames) {
    accessor_.FollowBrokenFrames = false;
  }
  ~FramesWhereTheyLie() { accessor_.FollowBrokenFrames = was_; }
  FramesWhereTheyLie(const FramesWhereTheyLie&) = delete;
  FramesWhereTheyLie& operator=(const FramesWhereTheyLie&) = delete;

 private:
  TMko_Act& accessor_;
  bool was_;
};

}  // namespace card
