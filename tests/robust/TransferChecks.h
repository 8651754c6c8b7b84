#pragma once
// The save transfers run with their effect checked: what each operation answers and every byte
// it writes are compared with what the transfer rules say it must do, worked out beforehand
// from the views' tables (the entries the operation chooses) and the cards' bytes.
//   - A copy of one save writes, on the target, only the directory frames and blocks of the
//     lowest free entries it took, and the header frame when the target is an image; each
//     block is the source block, each directory frame the source's with the next byte relinked
//     and the check byte patched. A refused copy writes nothing.
//   - A delete changes bytes 0 and 127 of the directory frames of the save's chain, nothing
//     else.
//   - A whole-card copy makes the target an exact copy.
//   - A frame the card's broken-frame list names is read and written at its replacement: the
//     rules above hold for the frames where they lie (Where), and the view shows the card as
//     the console sees it (AsSeen).
//   - The source of a copy never changes.
// A side is a view and a way to read the card it shows (the image of a file view, the virtual
// card's contents behind a card view).
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ReferenceCard.h"
#include "card/CardFormat.h"
#include "card/TMko_F_Ac.h"
#include "core/CardCore.h"

namespace robust {

struct Side {
  core::CardCore& view;
  std::function<std::unique_ptr<card::CardImage>()> card;
  std::string name;
};

inline Side FileSide(core::CardCore& v, std::string name) {
  return {v, [&v] { return std::make_unique<card::CardImage>(v.FileAccessor()->Image.Bytes()); },
          std::move(name)};
}

inline bool IsFileView(const core::CardCore& v) { return v.JobType() == core::jtFile; }

// Where frame (block, frame) of image lies: at its replacement when the broken-frame list names
// it.
inline std::pair<int, int> Where(const card::CardImage& image, int block, int frame) {
  return card::BrokenFrames::Of(image).Where(static_cast<std::uint8_t>(block),
                                             static_cast<std::uint8_t>(frame));
}
inline card::Frame FrameSeen(const card::CardImage& image, int block, int frame) {
  const auto [b, f] = Where(image, block, frame);
  return card::GetFrame(image, b, f);
}

// The card as the console sees it: every frame the broken-frame list names at its replacement.
inline std::unique_ptr<card::CardImage> AsSeen(const card::CardImage& image) {
  auto seen = std::make_unique<card::CardImage>(image);
  for (const auto& r : card::BrokenFrames::Of(image).Replacements())
    card::PutFrame(*seen, r.block, r.frame, card::GetFrame(image, 0, r.replacement));
  return seen;
}

// The view against its card, after an operation that rebuilt it.
inline void CheckShown(const Side& s, Findings& out, bool icons = false) {
  Findings here;
  CheckView(s.view, *AsSeen(*s.card()), IsFileView(s.view), icons, here);
  if (!here.Empty()) out.Add(s.name, ": ", here.Text());
}

inline bool CheckedCopySave(const Side& target, const Side& source, std::uint8_t entry,
                            Findings& out) {
  const auto targetBefore = target.card();
  const auto sourceBefore = source.card();
  const bool toFile = IsFileView(target.view);
  const bool hadCard = HasHeader(*targetBefore);

  const bool valid = IsEntry(entry) && card::IsFirstBlock(source.view.EntryLink(entry));
  const std::vector<std::uint8_t> chain =
      valid ? source.view.Chain(entry) : std::vector<std::uint8_t>{};
  std::string title;
  source.view.EntryTitle(entry, title);
  bool clash = false;
  std::vector<int> freeEntries;
  for (std::uint8_t k = 1; k <= 15; ++k) {
    std::string other;
    target.view.EntryTitle(k, other);
    clash = clash || other == title;
    if (target.view.EntryLink(k) == 0) freeEntries.push_back(k);
  }
  const bool writable = toFile || target.view.ContentsAssigned();
  const bool expect = valid && !clash && freeEntries.size() >= chain.size() && writable;

  const bool copied = target.view.CopySelectedFrom(source.view, entry);
  const std::string what =
      "copy of entry " + std::to_string(entry) + " from " + source.name + " to " + target.name;
  if (copied != expect)
    out.Add(what, copied ? ": went through against the rules" : ": refused against the rules");
  if (*source.card() != *sourceBefore) out.Add(what, ": the source changed");
  const auto after = target.card();
  if (!copied) {
    if (*after != *targetBefore) out.Add(what, ": a copy that failed wrote to its target");
    return false;
  }
  if (chain.empty() || chain.size() > 15) {
    out.Add(what, ": a chain of ", chain.size(), " blocks");
    return true;
  }

  std::set<std::pair<int, int>> allowed;
  if (toFile) allowed.emplace(0, 0);
  for (std::size_t i = 0; i < chain.size() && i < freeEntries.size(); ++i) {
    const int t = freeEntries[i];
    allowed.insert(Where(*after, 0, t));
    for (int f = 0; f < 64; ++f) {
      allowed.insert(Where(*after, t, f));
      if (FrameSeen(*after, t, f) != FrameSeen(*sourceBefore, chain[i], f))
        out.Add(what, ": frame ", f, " of block ", t, " is not frame ", f, " of source block ",
                int(chain[i]));
    }
    card::Frame dir = FrameSeen(*sourceBefore, 0, chain[i]);
    const std::uint8_t next =
        i + 1 < chain.size() ? static_cast<std::uint8_t>(freeEntries[i + 1] - 1) : 0xFF;
    dir[127] = static_cast<std::uint8_t>(dir[127] ^ dir[8] ^ next);
    dir[8] = next;
    if (FrameSeen(*after, 0, t) != dir)
      out.Add(what, ": directory frame ", t, " is not the relinked source frame");
  }
  if (toFile && card::GetFrame(*after, 0, 0) != card::GetFrame(*sourceBefore, 0, 0))
    out.Add(what, ": the header frame was not copied");
  // An image without a card header becomes a formatted card first: every frame may change.
  if (hadCard || !toFile) {
    for (int b = 0; b < 16; ++b)
      for (int f = 0; f < 64; ++f)
        if (allowed.count({b, f}) == 0 &&
            card::GetFrame(*after, b, f) != card::GetFrame(*targetBefore, b, f))
          out.Add(what, ": wrote frame ", f, " of block ", b, ", outside the entries it chose");
  }
  CheckShown(target, out);
  return true;
}

inline bool CheckedDelete(const Side& side, std::uint8_t entry, Findings& out) {
  const auto before = side.card();
  const bool valid = IsEntry(entry) && card::IsFirstBlock(side.view.EntryLink(entry));
  const std::vector<std::uint8_t> chain =
      valid ? side.view.Chain(entry) : std::vector<std::uint8_t>{};
  const bool writable = IsFileView(side.view) || side.view.ContentsAssigned();
  const bool deleted = side.view.DeleteSelected(entry);
  const std::string what = "delete of entry " + std::to_string(entry) + " on " + side.name;
  if (deleted != (valid && writable)) out.Add(what, ": answered ", deleted, " against the rules");
  auto expected = std::make_unique<card::CardImage>(*before);
  if (deleted) {
    for (const std::uint8_t b : chain) {
      card::Frame dir = FrameSeen(*expected, 0, b);
      const auto state = static_cast<std::uint8_t>(0xA0 | (dir[0] & 0x0F));
      dir[127] = static_cast<std::uint8_t>(dir[127] ^ dir[0] ^ state);
      dir[0] = state;
      const auto [at, f] = Where(*expected, 0, b);
      card::PutFrame(*expected, at, f, dir);
    }
  }
  const auto after = side.card();
  if (*after != *expected) {
    for (int b = 0; b < 16; ++b)
      for (int f = 0; f < 64; ++f)
        if (card::GetFrame(*after, b, f) != card::GetFrame(*expected, b, f))
          out.Add(what, ": frame ", f, " of block ", b, " is not what the delete must leave");
  }
  return deleted;
}

inline bool CheckedCopyAll(const Side& target, const Side& source, Findings& out) {
  const auto targetBefore = target.card();
  const auto sourceBefore = source.card();
  const bool expect =
      HasHeader(*sourceBefore) && (IsFileView(target.view) || target.view.ContentsAssigned());
  const bool copied = target.view.CopyAllFrom(source.view);
  const std::string what = "whole-card copy from " + source.name + " to " + target.name;
  if (copied != expect) out.Add(what, ": answered ", copied, " against the rules");
  if (*source.card() != *sourceBefore) out.Add(what, ": the source changed");
  const auto after = target.card();
  if (copied && *after != *sourceBefore) out.Add(what, ": the target is not an exact copy");
  if (!copied && *after != *targetBefore) out.Add(what, ": a copy that failed wrote to its target");
  if (copied) CheckShown(target, out);
  return copied;
}

// The entries of a view's first-block items, in item order.
inline std::vector<std::uint8_t> Heads(const core::CardCore& v) {
  std::vector<std::uint8_t> heads;
  for (const core::CardItem& item : v.Items())
    if (card::IsFirstBlock(v.EntryLink(item.entry))) heads.push_back(item.entry);
  return heads;
}

}  // namespace robust
