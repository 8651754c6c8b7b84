#include "core/CardCheck.h"

#include <algorithm>
#include <bitset>
#include <iterator>

#include "card/CardFormat.h"
#include "platform/Convert.h"

namespace card {

namespace {

constexpr int kCardFrames = kBlockCount * kFramesPerBlock;

using Frames = std::array<Frame, kEntryCount + 1>;

bool IsContinuationState(std::uint8_t s) { return s == kStateMiddle || s == kStateLast; }
bool IsKnownState(std::uint8_t s) {
  return s == kStateFirst || IsContinuationState(s) || (s >= kStateFree && s <= kStateDeletedLast);
}
bool PointsOn(std::uint8_t s) {
  return s == kStateFirst || IsContinuationState(s) ||
         (s >= kStateDeletedFirst && s <= kStateDeletedLast);
}

std::uint32_t Le32(const Frame& f, int at) {
  const auto i = static_cast<std::size_t>(at);
  return static_cast<std::uint32_t>(f[i] | f[i + 1] << 8 | f[i + 2] << 16) |
         static_cast<std::uint32_t>(f[i + 3]) << 24;
}
void PutLe32(Frame& f, int at, std::uint32_t value) {
  for (std::size_t k = 0; k < 4; ++k)
    f[static_cast<std::size_t>(at) + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

bool IsSaveTitle(const std::optional<Frame>& title) {
  return !title || ((*title)[0] == 'S' && (*title)[1] == 'C');
}

// The state a deleted block takes: 0xA0 with the low bits it had (those of a save's states
// give 0xA1, 0xA2, 0xA3); a state of no save's block becomes free.
std::uint8_t DeletedState(std::uint8_t s) {
  const std::uint8_t low = s & 0x0F;
  return static_cast<std::uint8_t>(kStateFree | (low <= 3 ? low : 0));
}

std::string Hex(std::uint32_t value) { return "0x" + platform::IntToHex(value, 2); }

// How the walk along a save's chain ended.
enum class End : std::uint8_t { kWhole, kOffCard, kLoop, kIntoFree, kIntoSave, kShared };

struct Chain {
  int head = 0;
  bool isSave = true;  // its title frame is a save's
  std::vector<int> blocks;
  End end = End::kWhole;
  int target = 0;  // the block (or, off the card, the next byte) the last block's next names
  bool done = false;
};

struct Walk {
  std::vector<Chain> chains;                 // one per first block, in entry order
  std::array<int, kEntryCount + 1> owner{};  // block -> the head whose chain holds it

  bool Loose(const Frames& dir, int b) const {
    return owner[static_cast<std::size_t>(b)] == 0 && IsContinuationState(dir[b][kDirState]);
  }
};

// Walks every first block's chain, one step of each in turn, so that a block two chains reach
// goes to the one that reaches it in fewer steps (the lower entry on a tie). The saves walk
// first; a first block whose title frame is not a save's takes only what they left.
Walk WalkChains(const Frames& dir, const std::array<bool, kEntryCount + 1>& isSave) {
  Walk w;
  for (int e = 1; e <= kEntryCount; ++e) {
    if (dir[e][kDirState] != kStateFirst) continue;
    Chain c;
    c.head = e;
    c.isSave = isSave[static_cast<std::size_t>(e)];
    c.blocks.push_back(e);
    w.owner[static_cast<std::size_t>(e)] = e;
    w.chains.push_back(c);
  }
  for (const bool saves : {true, false}) {
    bool walking = true;
    while (walking) {
      walking = false;
      for (Chain& c : w.chains) {
        if (c.done || c.isSave != saves) continue;
        walking = true;
        const std::uint8_t next = dir[c.blocks.back()][kDirNext];
        c.done = true;
        if (next == kNextEnd) continue;
        if (next >= kEntryCount) {
          c.end = End::kOffCard;
          c.target = next;
          continue;
        }
        const int b = next + 1;
        c.target = b;
        const std::uint8_t s = dir[b][kDirState];
        if (std::find(c.blocks.begin(), c.blocks.end(), b) != c.blocks.end())
          c.end = End::kLoop;
        else if (s == kStateFirst)
          c.end = End::kIntoSave;
        else if (!IsContinuationState(s))
          c.end = End::kIntoFree;
        else if (w.owner[static_cast<std::size_t>(b)] != 0)
          c.end = End::kShared;
        else {
          w.owner[static_cast<std::size_t>(b)] = c.head;
          c.blocks.push_back(b);
          c.done = false;
        }
      }
    }
  }
  return w;
}

std::array<bool, kEntryCount + 1> SaveTitles(const Directory& d) {
  std::array<bool, kEntryCount + 1> isSave{};
  for (int e = 1; e <= kEntryCount; ++e)
    isSave[static_cast<std::size_t>(e)] = IsSaveTitle(d.titles[static_cast<std::size_t>(e)]);
  return isSave;
}

std::uint8_t ExpectedState(const Chain& c, std::size_t i) {
  if (i == 0) return kStateFirst;
  return i + 1 == c.blocks.size() ? kStateLast : kStateMiddle;
}

// The entry (other than b) whose next names block b while it holds, or held, a save's block.
int PointerTo(const Frames& dir, int b) {
  for (int e = 1; e <= kEntryCount; ++e)
    if (e != b && PointsOn(dir[e][kDirState]) && dir[e][kDirNext] == b - 1) return e;
  return 0;
}

// A run of loose continuation blocks: the first is one no loose block points to.
struct Fragment {
  std::vector<int> blocks;
  bool whole = false;  // its last block ends the chain (next 0xFF)
};

std::vector<Fragment> LooseRuns(const Frames& dir, const Walk& w) {
  std::vector<Fragment> runs;
  for (int s = 1; s <= kEntryCount; ++s) {
    if (!w.Loose(dir, s)) continue;
    bool pointedAt = false;
    for (int e = 1; e <= kEntryCount; ++e)
      pointedAt = pointedAt || (e != s && w.Loose(dir, e) && dir[e][kDirNext] == s - 1);
    if (pointedAt) continue;
    Fragment f;
    f.blocks.push_back(s);
    for (;;) {
      const std::uint8_t next = dir[f.blocks.back()][kDirNext];
      if (next == kNextEnd) {
        f.whole = true;
        break;
      }
      const int b = next + 1;
      if (next >= kEntryCount || !w.Loose(dir, b) ||
          std::find(f.blocks.begin(), f.blocks.end(), b) != f.blocks.end())
        break;
      f.blocks.push_back(b);
    }
    runs.push_back(f);
  }
  return runs;
}

// Findings in the order of their places: the directory's, entry by entry (the header first),
// then the frames', frame by frame; each place's own in the order they were found.
void SortByPlace(std::vector<Finding>& findings) {
  const auto key = [](const Finding& f) {
    return f.block >= 0 ? kEntryCount + 1 + FrameAddress(f.block, f.frame) : f.entry;
  };
  std::stable_sort(findings.begin(), findings.end(),
                   [&key](const Finding& a, const Finding& b) { return key(a) < key(b); });
}

std::string BlockList(const std::vector<int>& blocks) {
  std::string text;
  for (const int b : blocks) text += (text.empty() ? "" : ", ") + std::to_string(b);
  return text;
}

}  // namespace

Severity SeverityOf(FindingKind kind) {
  switch (kind) {
    case FindingKind::kDeletedWhole:
    case FindingKind::kFrameReplaced:
    case FindingKind::kUnreadFrame:
      return Severity::kNote;
    default:
      return Severity::kError;
  }
}

const char* KindName(FindingKind kind) {
  switch (kind) {
    case FindingKind::kCheckByte:
      return "check-byte";
    case FindingKind::kHeaderDamaged:
      return "header-damaged";
    case FindingKind::kChainOffCard:
      return "chain-off-card";
    case FindingKind::kChainLoop:
      return "chain-loop";
    case FindingKind::kChainIntoFree:
      return "chain-into-free-block";
    case FindingKind::kChainIntoSave:
      return "chain-into-other-save";
    case FindingKind::kSharedBlock:
      return "shared-block";
    case FindingKind::kSizeMismatch:
      return "size-mismatch";
    case FindingKind::kStateMismatch:
      return "state-mismatch";
    case FindingKind::kUnreachedBlock:
      return "unreached-block";
    case FindingKind::kContinuationWithoutFirst:
      return "continuation-without-first";
    case FindingKind::kNotASave:
      return "not-a-save";
    case FindingKind::kUnknownState:
      return "unknown-state";
    case FindingKind::kDeletedWhole:
      return "deleted-save-whole";
    case FindingKind::kFrameReplaced:
      return "frame-replaced";
    case FindingKind::kUnreadFrame:
      return "unread-frame";
  }
  return "?";
}

std::string Place(const Finding& f) {
  if (f.block >= 0)
    return "block " + std::to_string(f.block) + ", frame " + std::to_string(f.frame);
  if (f.entry == 0) return "the header frame";
  return "entry " + std::to_string(f.entry);
}

std::string Describe(const Finding& f) {
  const auto number = [](const std::optional<std::uint32_t>& v) {
    return v ? std::to_string(*v) : std::string("?");
  };
  const auto hex = [](const std::optional<std::uint32_t>& v) {
    return v ? Hex(*v) : std::string("?");
  };
  const std::string other = std::to_string(f.other);
  switch (f.kind) {
    case FindingKind::kCheckByte:
      return "the check byte is " + hex(f.found) + "; it should be " + hex(f.expected);
    case FindingKind::kHeaderDamaged:
      return f.found ? "the check byte is " + hex(f.found) + "; it should be " + hex(f.expected)
                     : "it does not begin with \"MC\"";
    case FindingKind::kChainOffCard:
      return "its next block index " + hex(f.found) + " names no block of the card";
    case FindingKind::kChainLoop:
      return "its chain loops back to block " + other;
    case FindingKind::kChainIntoFree:
      return "its chain leads to block " + other + ", which holds no save's block (state " +
             hex(f.found) + ")";
    case FindingKind::kChainIntoSave:
      return "its chain leads to block " + other + ", the first block of another save";
    case FindingKind::kSharedBlock:
      return "two saves share this block: the one at entry " + number(f.expected) +
             " and the one at entry " + number(f.found);
    case FindingKind::kSizeMismatch:
      return "its size field says " + number(f.found) + " bytes; its chain holds " +
             number(f.expected) + " (" + std::to_string(f.expected.value_or(0) / kBlockSize) +
             " block(s))";
    case FindingKind::kStateMismatch:
      return "its state is " + hex(f.found) + "; its place in the chain asks for " +
             hex(f.expected);
    case FindingKind::kUnreachedBlock:
      return "it is marked as a save's block, but no save's chain reaches it (block " + other +
             " points to it)";
    case FindingKind::kContinuationWithoutFirst:
      return "a continuation block without a first block: nothing points to it";
    case FindingKind::kNotASave:
      return "its title frame does not begin with \"SC\": it is not a save's first block";
    case FindingKind::kUnknownState:
      return "its state byte " + hex(f.found) + " is none a directory holds";
    case FindingKind::kDeletedWhole:
      return "a deleted save whose " + number(f.found) +
             " block(s) are still whole: it can be brought back (undelete)";
    case FindingKind::kFrameReplaced:
      return "replaced through the broken-frame list (block 0, frame " + number(f.found) + ")";
    case FindingKind::kUnreadFrame:
      return "the frame could not be read";
  }
  return "?";
}

int CheckReport::Count(Severity severity) const {
  return static_cast<int>(std::count_if(findings.begin(), findings.end(), [&](const Finding& f) {
    return SeverityOf(f.kind) == severity;
  }));
}

std::vector<Finding> CheckDirectory(const Directory& d) {
  const Frames& dir = d.frames;
  std::vector<Finding> out;
  const auto add = [&out](Finding f) { out.push_back(f); };

  const Frame& header = dir[0];
  if (header[0] != kHeaderMagic0 || header[1] != kHeaderMagic1)
    add({.kind = FindingKind::kHeaderDamaged});
  else if (header[kDirChecksum] != FrameChecksum(header))
    add({.kind = FindingKind::kHeaderDamaged,
         .expected = FrameChecksum(header),
         .found = header[kDirChecksum]});

  for (int e = 1; e <= kEntryCount; ++e) {
    const Frame& f = dir[e];
    if (f[kDirChecksum] != FrameChecksum(f))
      add({.kind = FindingKind::kCheckByte,
           .entry = e,
           .expected = FrameChecksum(f),
           .found = f[kDirChecksum]});
    if (!IsKnownState(f[kDirState]))
      add({.kind = FindingKind::kUnknownState, .entry = e, .found = f[kDirState]});
  }

  const Walk w = WalkChains(dir, SaveTitles(d));
  for (const Chain& c : w.chains) {
    if (!c.isSave) add({.kind = FindingKind::kNotASave, .entry = c.head});
    const int last = c.blocks.back();
    switch (c.end) {
      case End::kWhole: {
        const auto bytes = static_cast<std::uint32_t>(c.blocks.size() * kBlockSize);
        if (Le32(dir[c.head], kDirSize) != bytes)
          add({.kind = FindingKind::kSizeMismatch,
               .entry = c.head,
               .expected = bytes,
               .found = Le32(dir[c.head], kDirSize)});
        for (std::size_t i = 1; i < c.blocks.size(); ++i) {
          const std::uint8_t s = dir[c.blocks[i]][kDirState];
          if (s != ExpectedState(c, i))
            add({.kind = FindingKind::kStateMismatch,
                 .entry = c.blocks[i],
                 .expected = ExpectedState(c, i),
                 .found = s});
        }
        break;
      }
      case End::kOffCard:
        add({.kind = FindingKind::kChainOffCard,
             .entry = last,
             .found = static_cast<std::uint32_t>(c.target)});
        break;
      case End::kLoop:
        add({.kind = FindingKind::kChainLoop, .entry = last, .other = c.target});
        break;
      case End::kIntoFree:
        add({.kind = FindingKind::kChainIntoFree,
             .entry = last,
             .other = c.target,
             .found = dir[c.target][kDirState]});
        break;
      case End::kIntoSave:
        add({.kind = FindingKind::kChainIntoSave, .entry = last, .other = c.target});
        break;
      case End::kShared:
        add({.kind = FindingKind::kSharedBlock,
             .entry = c.target,
             .expected = static_cast<std::uint32_t>(w.owner[static_cast<std::size_t>(c.target)]),
             .found = static_cast<std::uint32_t>(c.head)});
        break;
    }
  }

  for (int b = 1; b <= kEntryCount; ++b) {
    if (!w.Loose(dir, b)) continue;
    const int from = PointerTo(dir, b);
    if (from == 0)
      add({.kind = FindingKind::kContinuationWithoutFirst, .entry = b});
    else
      add({.kind = FindingKind::kUnreachedBlock, .entry = b, .other = from});
  }

  const auto title = [&d](std::uint8_t e) {
    const std::optional<Frame>& t = d.titles[e];
    if (!t) return std::string();
    std::string text(reinterpret_cast<const char*>(t->data()) + kTitleText, kTitleLength);
    return text.substr(0, text.find('\0'));
  };
  for (std::uint8_t e = 1; e <= kEntryCount; ++e) {
    if (dir[e][kDirState] != kStateDeletedFirst) continue;
    const UndeletePlan plan = PlanUndelete(dir, e, title);
    if (plan.refusal.empty())
      add({.kind = FindingKind::kDeletedWhole,
           .entry = e,
           .found = static_cast<std::uint32_t>(plan.writes.size())});
  }
  SortByPlace(out);
  return out;
}

CheckReport CheckCard(const FrameSource& read, bool deep) {
  CheckReport report;
  std::bitset<kCardFrames> seen;
  const auto fetch = [&](int block, int frame) {
    seen.set(static_cast<std::size_t>(FrameAddress(block, frame)));
    std::optional<Frame> data = read(block, frame);
    if (!data)
      report.findings.push_back(
          {.kind = FindingKind::kUnreadFrame, .block = block, .frame = frame});
    return data;
  };
  for (int f = 0; f <= kEntryCount; ++f) {
    const std::optional<Frame> data = read(0, f);
    if (!data) {
      report.unreadDirFrame = f;
      return report;
    }
    seen.set(static_cast<std::size_t>(f));
    report.directory.frames[static_cast<std::size_t>(f)] = *data;
  }
  // The broken-frame list, read as the console reads it: the saves' frames it names are read at
  // their replacements. Block 0 itself is checked as it lies.
  BrokenFrames list;
  for (int f = kBrokenListFirst; f <= kBrokenListLast; ++f)
    if (const std::optional<Frame> slot = fetch(0, f)) list.SetSlot(f - kBrokenListFirst, *slot);
  const auto fetchSaveFrame = [&](int block, int frame) {
    const auto [b, f] =
        list.Where(static_cast<std::uint8_t>(block), static_cast<std::uint8_t>(frame));
    return fetch(b, f);
  };
  for (int e = 1; e <= kEntryCount; ++e) {
    const std::uint8_t s = report.directory.frames[static_cast<std::size_t>(e)][kDirState];
    if (s == kStateFirst || s == kStateDeletedFirst)
      report.directory.titles[static_cast<std::size_t>(e)] = fetchSaveFrame(e, 0);
  }
  std::vector<Finding> unread = std::move(report.findings);
  report.findings = CheckDirectory(report.directory);

  for (const BrokenFrames::Replacement& r : list.Replacements())
    report.findings.push_back(
        {.kind = FindingKind::kFrameReplaced,
         .block = r.block,
         .frame = r.frame,
         .found = static_cast<std::uint32_t>(kBrokenListFirst + r.replacement -
                                             BrokenFrames::kReplacementFirst)});
  if (deep)
    for (int b = 0; b < kBlockCount; ++b)
      for (int f = 0; f < kFramesPerBlock; ++f)
        if (!seen.test(FrameAddress(b, f))) fetch(b, f);
  std::move(unread.begin(), unread.end(), std::back_inserter(report.findings));
  SortByPlace(report.findings);
  return report;
}

CheckReport CheckImage(const CardImage& image, bool deep) {
  return CheckCard(
      [&image](int block, int frame) -> std::optional<Frame> {
        return GetFrame(image, block, frame);
      },
      deep);
}

RepairPlan PlanRepair(const Directory& d) {
  RepairPlan plan;
  Frames dir = d.frames;
  const auto state = [&dir](int e) -> std::uint8_t& { return dir[e][kDirState]; };
  const auto step = [&plan](std::string text) { plan.steps.push_back(std::move(text)); };

  if (dir[0][0] != kHeaderMagic0 || dir[0][1] != kHeaderMagic1) {
    dir[0][0] = kHeaderMagic0;
    dir[0][1] = kHeaderMagic1;
    step("the header frame: \"MC\" written back at its start");
  }

  Walk w = WalkChains(dir, SaveTitles(d));
  std::vector<Fragment> runs = LooseRuns(dir, w);
  std::vector<bool> taken(runs.size(), false);
  const auto deleteChain = [&](const Chain& c, const std::string& why) {
    for (const int b : c.blocks) state(b) = DeletedState(state(b));
    step("the save at entry " + std::to_string(c.head) + " is marked deleted with its block(s) " +
         BlockList(c.blocks) + ": " + why);
  };

  for (Chain& c : w.chains) {
    if (!c.isSave) {
      deleteChain(c, "its title frame is not a save's");
      continue;
    }
    const std::uint32_t size = Le32(dir[c.head], kDirSize);
    const int last = c.blocks.back();
    const int wanted = size % kBlockSize == 0 ? static_cast<int>(size / kBlockSize) : 0;
    const int need = wanted - static_cast<int>(c.blocks.size());
    // The chain goes on where it broke off, or where its last block's state says it goes on.
    const bool goesOn = c.end != End::kWhole || c.blocks.size() == 1 || state(last) == kStateMiddle;
    // A chain stopped by a block whose state byte was spoilt (a state no directory holds) goes
    // on as its next bytes say, when they lead through blocks no save holds to an end at the
    // length the size field asks for. A free or a deleted save's block is never taken so.
    bool wentOn = false;
    if (c.end == End::kIntoFree && !IsKnownState(state(c.target))) {
      std::vector<int> more;
      for (int b = c.target;;) {
        const std::uint8_t s = state(b);
        if (w.owner[static_cast<std::size_t>(b)] != 0 || s == kStateFirst ||
            (s >= kStateFree && s <= (kStateFree | 3)) ||
            std::find(more.begin(), more.end(), b) != more.end()) {
          more.clear();
          break;
        }
        more.push_back(b);
        const std::uint8_t next = dir[b][kDirNext];
        if (next == kNextEnd) break;
        if (next >= kEntryCount) {
          more.clear();
          break;
        }
        b = next + 1;
      }
      if (!more.empty() && static_cast<int>(more.size()) == need) {
        for (const int b : more) {
          c.blocks.push_back(b);
          w.owner[static_cast<std::size_t>(b)] = c.head;
        }
        c.end = End::kWhole;
        wentOn = true;
        step("the save at entry " + std::to_string(c.head) + " goes on through block(s) " +
             BlockList(more) + " as its next bytes and its size field say");
      }
    }
    if (!wentOn && need > 0 && goesOn) {
      std::size_t match = runs.size();
      int matches = 0;
      for (std::size_t k = 0; k < runs.size(); ++k)
        if (!taken[k] && runs[k].whole && static_cast<int>(runs[k].blocks.size()) == need &&
            std::all_of(runs[k].blocks.begin(), runs[k].blocks.end(),
                        [&w](int b) { return w.owner[static_cast<std::size_t>(b)] == 0; })) {
          match = k;
          ++matches;
        }
      if (matches == 1) {
        const Fragment& run = runs[match];
        taken[match] = true;
        dir[last][kDirNext] = static_cast<std::uint8_t>(run.blocks.front() - 1);
        dir[last][kDirNext + 1] = 0x00;
        for (const int b : run.blocks) {
          c.blocks.push_back(b);
          w.owner[static_cast<std::size_t>(b)] = c.head;
        }
        c.end = End::kWhole;
        step("entry " + std::to_string(last) + ": next block set to " +
             std::to_string(run.blocks.front()) + ", joining the loose block(s) " +
             BlockList(run.blocks) + " to the save at entry " + std::to_string(c.head) +
             " as its size field asks");
      }
    }
    if (c.end != End::kWhole) {
      deleteChain(c, "its chain cannot be made whole");
      continue;
    }
    const auto bytes = static_cast<std::uint32_t>(c.blocks.size() * kBlockSize);
    if (size != bytes) {
      PutLe32(dir[c.head], kDirSize, bytes);
      step("entry " + std::to_string(c.head) + ": size field " + std::to_string(size) + " -> " +
           std::to_string(bytes) + " (its chain of " + std::to_string(c.blocks.size()) +
           " block(s))");
    }
    for (std::size_t i = 1; i < c.blocks.size(); ++i) {
      std::uint8_t& s = state(c.blocks[i]);
      if (s == ExpectedState(c, i)) continue;
      step("entry " + std::to_string(c.blocks[i]) + ": state " + Hex(s) + " -> " +
           Hex(ExpectedState(c, i)) + " (its place in the chain of the save at entry " +
           std::to_string(c.head) + ")");
      s = ExpectedState(c, i);
    }
  }

  for (int b = 1; b <= kEntryCount; ++b) {
    std::uint8_t& s = state(b);
    if (w.Loose(dir, b)) {
      step("entry " + std::to_string(b) + ": state " + Hex(s) + " -> " + Hex(DeletedState(s)) +
           " (a save's block that no chain reaches, marked deleted)");
      s = DeletedState(s);
    } else if (!IsKnownState(s)) {
      step("entry " + std::to_string(b) + ": state " + Hex(s) + " -> " + Hex(DeletedState(s)) +
           " (a state no directory holds)");
      s = DeletedState(s);
    }
  }

  for (int f = 0; f <= kEntryCount; ++f) {
    Frame& frame = dir[static_cast<std::size_t>(f)];
    const std::uint8_t right = FrameChecksum(frame);
    if (frame[kDirChecksum] == right) continue;
    Frame original = d.frames[static_cast<std::size_t>(f)];
    original[kDirChecksum] = right;
    Frame mended = frame;
    mended[kDirChecksum] = right;
    const bool onlyCheckByte = original == mended;
    if (onlyCheckByte)
      step((f == 0 ? std::string("the header frame") : "entry " + std::to_string(f)) +
           ": check byte " + Hex(frame[kDirChecksum]) + " -> " + Hex(right));
    frame[kDirChecksum] = right;
  }

  for (int f = 0; f <= kEntryCount; ++f)
    if (dir[static_cast<std::size_t>(f)] != d.frames[static_cast<std::size_t>(f)])
      plan.writes.push_back(
          {f, d.frames[static_cast<std::size_t>(f)], dir[static_cast<std::size_t>(f)]});
  return plan;
}

std::optional<CapacityFrame> CapacityTestFrame(const Directory& d) {
  for (int b = 1; b < kMirrorBlocks; ++b)
    if (d.frames[static_cast<std::size_t>(b)][kDirState] == kStateFree)
      return CapacityFrame{b, kFramesPerBlock - 1};
  return std::nullopt;
}

Frame CapacityMarker(const Frame& lower, const Frame& upper) {
  // Three masks give three markers that differ from each other: one of them differs from upper.
  for (const std::uint8_t mask : {std::uint8_t{0x5A}, std::uint8_t{0xA5}, std::uint8_t{0x3C}}) {
    Frame marker = lower;
    for (std::uint8_t& b : marker) b = static_cast<std::uint8_t>(b ^ mask);
    if (marker != upper) return marker;
  }
  return lower;  // not reached
}

}  // namespace card
