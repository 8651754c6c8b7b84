#include "core/CardCore.h"

#include <algorithm>
#include <span>
#include <utility>

#include "card/CardFormat.h"
#include "card/TMko_Act.h"
#include "card/TMko_F_Ac.h"
#include "card/TMko_M_Ac.h"
#include "core/Tmko_MemInf.h"
#include "platform/Messages.h"
#include "platform/SjisText.h"

namespace core {

namespace {

constexpr int kIconSize = 32;                 // an icon image: 16x16 icon pixels, each doubled
constexpr std::size_t kLargeIconCaption = 8;  // bytes of a caption in large-icon style
constexpr const char* kLinkCaption = "(Link)";
constexpr const char* kRetrySuffix = ". Retry This Flame ?";

bool ValidEntry(int entry) { return entry >= 1 && entry <= card::kEntryCount; }

// The accessor's 16x16 icon frame drawn over a 32x32 image, each pixel doubled.
// Whatever the frame does not cover stays black.
platform::Bitmap DoubledIcon(const platform::Bitmap& icon) {
  platform::Bitmap image;
  image.SetSize(kIconSize, kIconSize);  // black
  const std::size_t width =
      std::min<std::size_t>(static_cast<std::size_t>(icon.Width()), kIconSize / 2);
  for (int y = 0; y < kIconSize; ++y) {
    const std::span<const platform::Bitmap::Rgb> from = icon.Row(y / 2);
    if (from.empty()) break;
    const std::span<platform::Bitmap::Rgb> to = image.Row(y);
    for (std::size_t x = 0; x < 2 * width; ++x) to[x] = from[x / 2];
  }
  return image;
}

platform::Bitmap BlankIcon() {
  platform::Bitmap image;
  image.SetSize(kIconSize, kIconSize);  // black
  return image;
}

}  // namespace

CardCore::CardCore(const void* owner)
    : owner_(owner), memInf_(std::make_unique<Tmko_MemInf>(this)) {
  SetJobType(jtFile);
}

CardCore::~CardCore() = default;

// --- Properties --------------------------------------------------------------------------

void CardCore::SetJobType(TJobType type) {
  accessor_.reset();
  jobType_ = type;
  if (type == jtMemCard) {
    auto memCard = std::make_unique<card::TMko_M_Ac>(owner_, ANtUse);
    // A directory, title or icon frame that failed is read again as often as the retry prompt
    // says so.
    memCard->RetryRead = [](const std::string& errText) {
      return platform::messages().Retry(errText + kRetrySuffix);
    };
    // A reader's greeting may take seconds: the events go on meanwhile.
    memCard->WhileOpening = [this] { ProcessPendingEvents(); };
    accessor_ = std::move(memCard);
  } else
    accessor_ = std::make_unique<card::TMko_F_Ac>(owner_, ANtUse);
}

void CardCore::SetMemInf(const Tmko_MemInf& settings) {
  memInf_->Assign(settings);
  if (jobType_ == jtMemCard) {
    CaptureLinkSettings(*memInf_);
    CardAccessor()->ApplyLinkSettings(LinkSettings);
  }
}

void CardCore::SetViewStyle(TViewStyle style) {
  viewStyle_ = style;
  ViewStyleChanged();
}

card::TMko_F_Ac* CardCore::FileAccessor() {
  return jobType_ == jtFile ? static_cast<card::TMko_F_Ac*>(accessor_.get()) : nullptr;
}

const card::TMko_F_Ac* CardCore::FileAccessor() const {
  return jobType_ == jtFile ? static_cast<const card::TMko_F_Ac*>(accessor_.get()) : nullptr;
}

card::TMko_M_Ac* CardCore::CardAccessor() {
  return jobType_ == jtMemCard ? static_cast<card::TMko_M_Ac*>(accessor_.get()) : nullptr;
}

bool CardCore::HasCard() const {
  if (const card::TMko_F_Ac* file = FileAccessor()) return file->HasCard();
  return contentsAssigned_;
}

// --- Loading and items ---------------------------------------------------------------------

bool CardCore::LoadContents(bool decodeDirectory) { return Load(decodeDirectory, false); }

bool CardCore::LoadForWholeCardWrite() { return Load(false, true); }

bool CardCore::Load(bool decodeDirectory, bool anyAnsweringCard) {
  contentsAssigned_ = false;
  bool ok = false;
  if (card::TMko_F_Ac* file = FileAccessor()) {
    ok = file->LoadImageFile(FileName, FileOpenFor);
  } else {
    CaptureLinkSettings(*memInf_);
    card::TMko_M_Ac* memCard = CardAccessor();
    memCard->PortDevice = PortDevice;
    memCard->Verify = VerifyWrites;
    ok = memCard->LoadCard(LinkSettings, anyAnsweringCard ? card::TMko_M_Ac::Takes::AnyAnsweringCard
                                                          : card::TMko_M_Ac::Takes::FormattedCard);
  }
  if (ok) {
    if (jobType_ == jtFile) heldFileName_ = FileName;
    contentsAssigned_ = true;
    if (decodeDirectory) {
      RebuildItems();
      // A card whose directory could not be read in full is not taken: nothing may be written
      // on the strength of it.
      if (UnreadDirFrame()) {
        contentsAssigned_ = false;
        ok = false;
      }
    }
  }
  if (!ok) {
    // The view still holds what it held before: its file name goes back to that image's name,
    // so that saving the view never offers the name of the file that failed to load.
    if (jobType_ == jtFile) FileName = heldFileName_;
    platform::messages().Error("Assign Failed!!");
  }
  return ok;
}

bool CardCore::SaveContents() {
  if (card::TMko_F_Ac* file = FileAccessor()) {
    const bool saved = file->SaveImageFile(FileName);
    if (saved) heldFileName_ = FileName;
    return saved;
  }
  CaptureLinkSettings(*memInf_);
  CardAccessor()->ApplyLinkSettings(LinkSettings);
  return true;
}

void CardCore::Refresh() { RebuildItems(); }

void CardCore::RebuildItems() {
  const bool memCard = jobType_ == jtMemCard;
  items_.clear();
  iconImages_.clear();
  shownHeads_.fill(false);
  unreadIcons_.fill(std::nullopt);
  ItemsChanged();

  // The whole directory is decoded first, so that a continuation listed before its first block
  // is already marked when its turn comes. It is read in full here, so what an earlier read
  // could not read is forgotten: this read finds it again or has it now.
  accessor_->ForgetUnreadFrames();
  accessor_->ClearDirEntries();
  // The broken-frame list first: it may name the directory's own frames and the titles'.
  accessor_->ReadBrokenFrameList();
  if (memCard) ProcessPendingEvents();
  // After a directory frame that could not be read, the rest would be read into tables no one
  // may use.
  for (std::uint8_t e = 1; e <= card::kEntryCount && !UnreadDirFrame(); ++e) {
    accessor_->ReadDirEntry(e);
    if (memCard) ProcessPendingEvents();
  }

  const card::TBlockinf& tables = accessor_->BlockInf;
  int imageCounter = 0;
  std::vector<std::pair<std::size_t, std::uint8_t>> deferred;  // (item, its first block)
  for (std::uint8_t e = 1; e <= card::kEntryCount; ++e) {
    const std::uint32_t link = tables.Links[e];
    CardItem item;
    item.entry = e;
    if (card::IsFirstBlock(link)) {
      const std::uint8_t n = accessor_->LoadIconStrip(e);
      frameCounts_[e] = n;
      unreadIcons_[e] = accessor_->UnreadIconFrame();
      if (n == 0) {
        // A save without icon frames still shows, with a blank image and no animation.
        iconImages_.push_back(BlankIcon());
      } else {
        for (std::uint8_t k = 1; k <= n; ++k) {
          accessor_->SelectIconFrame(k);
          iconImages_.push_back(DoubledIcon(accessor_->CurrentIcon));
        }
      }
      item.imageIndex = imageCounter;
      item.caption = Caption(e);
      firstImages_[e] = imageCounter;
      imageCounter += n == 0 ? 1 : n;
      shownHeads_[e] = true;
    } else if (card::IsContinuation(link)) {
      item.caption = kLinkCaption;
      const std::uint8_t h = card::LinkHead(link);
      if (h < e && ValidEntry(h) && shownHeads_[h])
        item.imageIndex = firstImages_[h];
      else
        deferred.emplace_back(items_.size(), h);
    } else {
      continue;
    }
    entryItems_[e] = static_cast<std::int32_t>(items_.size());
    itemEntries_[items_.size()] = e;
    items_.push_back(std::move(item));
    if (memCard) ProcessPendingEvents();
  }
  for (const auto& [index, h] : deferred)
    items_[index].imageIndex = ValidEntry(h) && shownHeads_[h] ? firstImages_[h] : -1;

  ItemsChanged();
}

void CardCore::RefreshTitles() {
  const bool memCard = jobType_ == jtMemCard;
  // The titles held are captioned in the new style first: the events let through while a card
  // is read again never show captions of the other style.
  for (CardItem& item : items_)
    if (card::IsFirstBlock(accessor_->BlockInf.Links[item.entry]))
      item.caption = Caption(item.entry);
  if (memCard) CaptionsChanged();
  accessor_->ClearDirEntries();
  for (CardItem& item : items_) {
    if (accessor_->ReadDirEntry(item.entry)) {
      if (card::IsFirstBlock(accessor_->BlockInf.Links[item.entry]))
        item.caption = Caption(item.entry);
      if (memCard) ProcessPendingEvents();
    }
  }
  CaptionsChanged();
}

std::string CardCore::Caption(std::uint8_t entry) const {
  if (!ValidEntry(entry)) return {};
  std::string caption = accessor_->BlockInf.Titles[entry];
  while (!caption.empty() && static_cast<unsigned char>(caption.back()) <= 0x20) caption.pop_back();
  if (viewStyle_ == vsIcon) caption = platform::CutShiftJis(caption, kLargeIconCaption);
  return caption;
}

// --- Entry queries -------------------------------------------------------------------------

std::uint8_t CardCore::ItemEntry(int item) const {
  if (item < 0 || item >= card::kEntryCount) return 0;
  return static_cast<std::uint8_t>(itemEntries_[static_cast<std::size_t>(item)]);
}

void CardCore::EntryTitle(std::uint8_t entry, std::string& title) const {
  title = ValidEntry(entry) ? accessor_->BlockInf.Titles[entry] : std::string();
}

std::uint32_t CardCore::EntryLink(std::uint8_t entry) const {
  return ValidEntry(entry) ? accessor_->BlockInf.Links[entry] : 0;
}

std::vector<std::uint8_t> CardCore::Chain(std::uint8_t entry) const {
  std::vector<std::uint8_t> chain;
  if (!ValidEntry(entry)) return chain;
  const card::TBlockinf& tables = accessor_->BlockInf;
  const std::uint32_t start = tables.Links[entry];
  const std::uint8_t head = card::IsContinuation(start) ? card::LinkHead(start) : entry;
  std::array<bool, card::kEntryCount + 1> visited{};
  chain.push_back(entry);
  visited[entry] = true;
  std::uint8_t current = entry;
  while (chain.size() < static_cast<std::size_t>(card::kEntryCount)) {
    const std::uint8_t next = card::LinkNext(tables.Links[current]);
    if (next == card::kNextEnd) break;
    const int e = next + 1;
    if (!ValidEntry(e) || visited[static_cast<std::size_t>(e)]) break;
    // Only a block marked as a continuation of this save belongs to it; anything else (a free
    // entry, another save) means the chain is damaged here.
    const std::uint32_t link = tables.Links[static_cast<std::size_t>(e)];
    if (!card::IsContinuation(link) || card::LinkHead(link) != head) break;
    current = static_cast<std::uint8_t>(e);
    chain.push_back(current);
    visited[current] = true;
  }
  return chain;
}

std::uint8_t CardCore::ChainLength(std::uint8_t entry) const {
  return static_cast<std::uint8_t>(Chain(entry).size());
}

std::uint8_t CardCore::IconFrameCount(std::uint8_t entry) const {
  if (!ValidEntry(entry)) return 0;
  const std::uint32_t link = accessor_->BlockInf.Links[entry];
  const std::uint8_t h = card::IsContinuation(link) ? card::LinkHead(link) : entry;
  if (!ValidEntry(h) || !shownHeads_[h]) return 0;
  return static_cast<std::uint8_t>(frameCounts_[h]);
}

void CardCore::GetIconFrame(std::uint8_t entry, int k, platform::Bitmap& bitmap) const {
  if (k < 0 || k >= IconFrameCount(entry)) return;
  const std::uint32_t link = accessor_->BlockInf.Links[entry];
  const std::uint8_t h = card::IsContinuation(link) ? card::LinkHead(link) : entry;
  const std::size_t index = static_cast<std::size_t>(firstImages_[h]) + static_cast<std::size_t>(k);
  if (firstImages_[h] < 0 || index >= iconImages_.size()) return;
  bitmap.SetSize(kIconSize, kIconSize);
  bitmap.CopyRect(0, 0, iconImages_[index], 0, 0, kIconSize, kIconSize);
}

void CardCore::CaptureLinkSettings(const Tmko_MemInf& settings) {
  LinkSettings.state_io = settings.state_io();
  LinkSettings.data_io = settings.data_io();
  LinkSettings.busy_bit = settings.busy_bit();
  LinkSettings.ack_bit = settings.ack_bit();
  LinkSettings.wait_c = settings.wait_c();
  LinkSettings.dos_v = settings.dos_v();
  LinkSettings.ack_use = settings.ack_use();
  LinkSettings.Mode_Change = settings.Mode_Change();
  LinkSettings.EF_Check = settings.EF_Check();
}

// --- Selection -----------------------------------------------------------------------------

int CardCore::ItemOf(std::uint8_t entry) const {
  if (!ValidEntry(entry)) return -1;
  const std::int32_t item = entryItems_[entry];
  if (item < 0 || static_cast<std::size_t>(item) >= items_.size()) return -1;
  return items_[static_cast<std::size_t>(item)].entry == entry ? item : -1;
}

std::vector<bool> CardCore::CoupleSelection(std::vector<bool> selected) const {
  selected.resize(items_.size(), false);
  const card::TBlockinf& tables = accessor_->BlockInf;
  // Every selection the rule makes is itself a change that the rule handles again, so it is
  // applied until the states settle (bounded by the number of items).
  for (std::size_t pass = 0; pass <= items_.size(); ++pass) {
    const std::vector<bool> before = selected;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const std::uint8_t e = items_[i].entry;
      const std::uint32_t link = tables.Links[e];
      if (selected[i] && card::IsContinuation(link)) {
        const int head = ItemOf(card::LinkHead(link));
        if (head < 0 || !selected[static_cast<std::size_t>(head)]) selected[i] = false;
      }
      if (selected[i] && card::IsFirstBlock(link) && card::LinkNext(link) != card::kNextEnd) {
        const std::vector<std::uint8_t> chain = Chain(e);
        for (std::size_t c = 1; c < chain.size(); ++c) {
          const int item = ItemOf(chain[c]);
          if (item >= 0) selected[static_cast<std::size_t>(item)] = true;
        }
      }
    }
    if (selected == before) break;
  }
  return selected;
}

// --- Transfers -----------------------------------------------------------------------------

void CardCore::FlameLooped() {
  if (OnFlameLooped) OnFlameLooped(*this);
}

void CardCore::BlockLooped() {
  if (OnBlockLooped) OnBlockLooped(*this);
}

bool CardCore::WithRetry(const std::function<void(std::string&)>& operation) {
  for (;;) {
    std::string errText;
    writeStopped_ = false;
    operation(errText);
    if (errText.empty()) return true;
    if (writeStopped_ || !platform::messages().Retry(errText + kRetrySuffix)) return false;
  }
}

void CardCore::ReadBlock(std::uint8_t block, std::uint8_t frame, card::Frame& data,
                         std::string& errText) {
  errText = "False";
  if (card::TMko_F_Ac* file = FileAccessor()) {
    if (file->ReadBlockFrame(block, frame, data)) errText.clear();
  } else {
    CardAccessor()->ReadBlockFrame(block, frame, data, errText);
  }
}

bool CardCore::ReadBlockWithRetry(std::uint8_t block, std::uint8_t frame, card::Frame& data) {
  return WithRetry([&](std::string& err) { ReadBlock(block, frame, data, err); });
}

void CardCore::WriteBlock(std::uint8_t block, std::uint8_t frame, const card::Frame& data,
                          std::string& errText) {
  errText = "False";
  writeStopped_ = false;
  const card::Frame copy = data;
  if (card::TMko_F_Ac* file = FileAccessor()) {
    if (file->WriteBlockFrame(block, frame, copy)) errText.clear();
  } else if (contentsAssigned_) {
    card::TMko_M_Ac* accessor = CardAccessor();
    accessor->WriteBlockFrame(block, frame, copy, errText);
    writeStopped_ = accessor->WriteStopped();
    if (writeStopped_) platform::messages().Error(errText);
  } else {
    platform::messages().Error("MemCard is not Assgined!!");
  }
}

std::optional<std::uint8_t> CardCore::UnreadDirFrame() const { return accessor_->UnreadDirFrame(); }

bool CardCore::TitleUnread(std::uint8_t entry) const { return accessor_->TitleUnread(entry); }

bool CardCore::DirectoryIncomplete() const { return accessor_->DirectoryIncomplete(); }

std::optional<card::TMko_Act::FramePlace> CardCore::UnreadIconFrame(std::uint8_t entry) const {
  if (!ValidEntry(entry)) return std::nullopt;
  const std::uint32_t link = accessor_->BlockInf.Links[entry];
  const std::uint8_t h = card::IsContinuation(link) ? card::LinkHead(link) : entry;
  return ValidEntry(h) && shownHeads_[h] ? unreadIcons_[h] : std::nullopt;
}

bool CardCore::CopySelectedFrom(CardCore& source, std::uint8_t entry) {
  // Tables read from an incomplete directory could place the save over another one, and a title
  // that was not read cannot be compared with the titles already there.
  if (DirectoryIncomplete() || source.UnreadDirFrame() ||
      (ValidEntry(entry) && source.TitleUnread(entry))) {
    platform::messages().Error(kDirectoryNotReadInFull);
    return false;
  }
  if (!ValidEntry(entry) || !card::IsFirstBlock(source.EntryLink(entry))) return false;
  const std::vector<std::uint8_t> sources = source.Chain(entry);
  const std::size_t need = sources.size();

  const std::string& title = source.Accessor().BlockInf.Titles[entry];
  const card::TBlockinf& tables = accessor_->BlockInf;
  std::vector<std::uint8_t> freeEntries;
  for (std::uint8_t k = 1; k <= card::kEntryCount; ++k) {
    if (title == tables.Titles[k]) {
      platform::messages().Error("same file already exist ");
      return false;
    }
    if (tables.Links[k] == 0) freeEntries.push_back(k);
  }
  if (freeEntries.size() < need) {
    platform::messages().Error("not enough free block ");
    return false;
  }
  const std::vector<std::uint8_t> targets(freeEntries.begin(),
                                          freeEntries.begin() + static_cast<std::ptrdiff_t>(need));

  if (card::TMko_F_Ac* file = FileAccessor()) {
    card::Frame header{};
    if (!WithRetry([&](std::string& err) { source.ReadBlock(0, 0, header, err); })) return false;
    // An image that holds no card becomes a freshly formatted one before anything goes into
    // it, so the directory entries the save does not use read as free.
    if (!file->HasCard()) card::FormatCard(file->Image.Bytes());
    if (!WithRetry([&](std::string& err) { WriteBlock(0, 0, header, err); })) return false;
  }

  // The save's directory frames, relinked for their new places, are read before anything of
  // the save is written, and written after all of its data: a copy that ends early (a frame
  // given up, a pulled card, a killed program) leaves no directory frame that makes the target
  // entries look used, so they stay free for the next try.
  std::vector<card::Frame> dirs(need);
  for (std::size_t i = 0; i < need; ++i) {
    if (!WithRetry([&](std::string& e) { source.ReadBlock(0, sources[i], dirs[i], e); }))
      return false;
    const std::uint8_t next =
        i + 1 < need ? static_cast<std::uint8_t>(targets[i + 1] - 1) : card::kNextEnd;
    card::PatchDirByte(dirs[i], card::kDirNext, next);
  }

  for (std::size_t i = 0; i < need; ++i) {
    for (std::uint8_t f = 0; f < card::kFramesPerBlock; ++f) {
      card::Frame data{};
      if (!WithRetry([&](std::string& e) { source.ReadBlock(sources[i], f, data, e); }))
        return false;
      if (!WithRetry([&](std::string& e) { WriteBlock(targets[i], f, data, e); })) return false;
      FlameLooped();
    }
    BlockLooped();
  }

  // Last block first, the first block last: only its frame (state 0x51) makes the save one, and
  // by then every frame its chain leads through is in place.
  for (std::size_t i = need; i-- > 0;) {
    if (!WithRetry([&](std::string& e) { WriteBlock(0, targets[i], dirs[i], e); })) return false;
  }

  contentsAssigned_ = true;
  RebuildItems();
  return true;
}

std::vector<card::TMko_Act::FramePlace> CardCore::FramesCopiesWrite(
    const CardCore& source, const std::vector<std::uint8_t>& entries) const {
  std::vector<card::TMko_Act::FramePlace> frames;
  if (DirectoryIncomplete() || source.UnreadDirFrame()) return frames;
  // The tables as each copy before leaves them: its title on its first entry, its entries used.
  std::array<std::string, card::kEntryCount + 1> titles = accessor_->BlockInf.Titles;
  std::array<bool, card::kEntryCount + 1> used{};
  for (std::uint8_t k = 1; k <= card::kEntryCount; ++k) used[k] = accessor_->BlockInf.Links[k] != 0;
  if (FileAccessor()) frames.push_back({0, 0});
  for (const std::uint8_t entry : entries) {
    if (!ValidEntry(entry) || source.TitleUnread(entry) ||
        !card::IsFirstBlock(source.EntryLink(entry)))
      break;
    const std::string& title = source.Accessor().BlockInf.Titles[entry];
    std::vector<std::uint8_t> targets;
    bool sameTitle = false;
    for (std::uint8_t k = 1; k <= card::kEntryCount; ++k) {
      sameTitle = sameTitle || title == titles[k];
      if (!used[k]) targets.push_back(k);
    }
    const std::size_t need = source.Chain(entry).size();
    if (sameTitle || targets.size() < need) break;
    targets.resize(need);
    for (const std::uint8_t t : targets)
      for (std::uint8_t f = 0; f < card::kFramesPerBlock; ++f) frames.push_back({t, f});
    for (std::size_t i = need; i-- > 0;) frames.push_back({0, targets[i]});
    titles[targets[0]] = title;
    for (const std::uint8_t t : targets) used[t] = true;
  }
  return frames;
}

bool CardCore::CopyAllFrom(CardCore& source, AfterCopy after) {
  const auto copyEveryFrame = [&] {
    // Every frame where it lies: the broken-frame list and its replacement frames as they are.
    const card::FramesWhereTheyLie here(Accessor());
    const card::FramesWhereTheyLie there(source.Accessor());
    for (std::uint8_t b = 0; b < card::kBlockCount; ++b) {
      int f = 0;
      while (f < card::kFramesPerBlock) {
        ProcessPendingEvents();
        const auto frame = static_cast<std::uint8_t>(f);
        card::Frame data{};
        std::string err;
        writeStopped_ = false;
        source.ReadBlock(b, frame, data, err);
        if (err.empty()) WriteBlock(b, frame, data, err);
        if (!err.empty()) {
          if (writeStopped_ || !platform::messages().Retry(err + kRetrySuffix)) return false;
          if (f > 0) --f;  // the frame before the failed one is copied again first
          continue;
        }
        FlameLooped();
        ++f;
      }
      BlockLooped();
    }
    return true;
  };
  if (!copyEveryFrame()) return false;
  if (after == AfterCopy::RebuildItems) RebuildItems();
  contentsAssigned_ = true;
  return true;
}

bool CardCore::DeleteSelected(std::uint8_t entry) {
  if (DirectoryIncomplete()) {
    platform::messages().Error(kDirectoryNotReadInFull);
    return false;
  }
  if (!ValidEntry(entry) || !card::IsFirstBlock(EntryLink(entry))) return false;
  for (const std::uint8_t block : Chain(entry)) {
    card::Frame dir{};
    if (!WithRetry([&](std::string& err) { ReadBlock(0, block, dir, err); })) return false;
    const auto state = card::DeletedStateOf(dir[card::kDirState]);
    card::PatchDirByte(dir, card::kDirState, state);
    if (!WithRetry([&](std::string& err) { WriteBlock(0, block, dir, err); })) return false;
  }
  return true;
}

std::vector<card::TMko_Act::FramePlace> CardCore::FramesDeletesWrite(
    const std::vector<std::uint8_t>& entries) const {
  std::vector<card::TMko_Act::FramePlace> frames;
  if (DirectoryIncomplete()) return frames;
  for (const std::uint8_t entry : entries) {
    if (!ValidEntry(entry) || !card::IsFirstBlock(EntryLink(entry))) break;
    for (const std::uint8_t block : Chain(entry)) frames.push_back({0, block});
  }
  return frames;
}

}  // namespace core
