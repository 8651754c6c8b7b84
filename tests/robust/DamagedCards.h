/*
 * Describes broken card images as named recipes, grouped into families, and builds no image until
 * a recipe's File() is called. Most recipes copy one of two prepared cards, BaseCard or FullCard,
 * change a few directory fields and let Raw turn the result into bytes; the rest fill, cut or
 * lengthen byte vectors directly. Entries are numbered 1 to 15, but a next byte counts from 0, so
 * the value 2 leads to entry 3. The input is fixed, even for the random images, so a failing card
 * can be found again by its name.
 */
#pragma once
// Damaged card image files, by family, built with the test card builder: every directory state
// value, next bytes that name no entry, loops, chains longer than a card, block counts 0 and
// 255, icon flags 0x00 and 0xFF, filled images, truncated files and "PSV" files cut short. The
// robustness tests run each through every operation; the fuzz seed generator starts the fuzz
// targets from them.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/CardBuilder.h"

namespace robust {

// A damaged file, made when it is asked for (a family lists its cards cheaply; the tests that
// are not run never build them).
struct DamagedCard {
  std::string name;
  std::function<std::vector<std::uint8_t>()> make;
  // Runs the recipe anew on each call, so a caller that needs the bytes more than once should keep
  // them.
  std::vector<std::uint8_t> File() const { return make(); }
};

struct DamagedFamily {
  std::string name;
  std::vector<DamagedCard> cards;
};

inline std::string Hex(unsigned v) {
  // Two digits at least, so 5 gives 0x05 and the names line up. A byte value needs five characters
  // with the final zero, and snprintf keeps larger values within the buffer.
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", v);
  return text;
}

// Four saves: entry 1 (one block), entries 3 -> 4 -> 5, entry 7 (a Shift-JIS title), entries
// 9 -> 2 (a chain that runs backwards). Entries 6, 8 and 10..15 are free.
inline testsupport::CardBuilder BaseCard() {
  // Built once, on first use, then handed out by value. Each recipe changes its own copy, so no
  // damage carries over from one card to the next.
  static const testsupport::CardBuilder base = [] {
    testsupport::CardBuilder b;
    b.AddSave({.entries = {1}, .title = "ALPHA ONE BLOCK", .iconFrames = 1, .dataSeed = 1});
    b.AddSave(
        {.entries = {3, 4, 5}, .title = "BRAVO THREE BLOCKS", .iconFrames = 3, .dataSeed = 3});
    b.AddSave({.entries = {7},
               .title = "\x83\x4A\x81\x5B\x83\x68 CHARLIE",
               .iconFrames = 2,
               .dataSeed = 7});
    // The listed order is the chain order: the head is entry 9 and the chain goes on at the lower
    // entry 2.
    b.AddSave({.entries = {9, 2}, .title = "DELTA RUNS BACKWARDS", .iconFrames = 1, .dataSeed = 9});
    return b;
  }();
  return base;
}

// One save over all 15 entries, in a scrambled order.
inline testsupport::CardBuilder FullCard() {
  static const testsupport::CardBuilder full = [] {
    testsupport::CardBuilder b;
    // The recipes below rely on this order: 4 is the head, 1 is third and 10 is last. Changing it
    // means changing the entry numbers they use.
    b.AddSave({.entries = {4, 9, 1, 15, 2, 8, 3, 14, 5, 11, 6, 13, 7, 12, 10},
               .title = "FIFTEEN BLOCKS",
               .iconFrames = 3,
               .dataSeed = 15});
    return b;
  }();
  return full;
}

// Takes a function rather than a finished builder, so that even copying and changing the card
// waits until the bytes are wanted.
inline DamagedCard Raw(std::string name, std::function<testsupport::CardBuilder()> build) {
  return {std::move(name), [build = std::move(build)] { return build().RawBytes(); }};
}

inline std::vector<std::uint8_t> Filled(std::uint8_t value, bool header) {
  // 131072 bytes is a whole raw image, 16 blocks of 8192. With header set, just the first two
  // bytes are changed and the rest of the first block keeps the fill value.
  std::vector<std::uint8_t> bytes(131072, value);
  if (header) {
    bytes[0] = 'M';
    bytes[1] = 'C';
  }
  return bytes;
}

inline std::vector<DamagedFamily> DamagedFamilies() {
  using testsupport::CardBuilder;
  std::vector<DamagedFamily> all;

  DamagedFamily states{"every directory state", {}};
  // The counter is wider than a byte on purpose: a uint8_t would wrap from 0xFF to 0 and the loop
  // would never end. Three cards for each of 256 values make 768.
  for (unsigned v = 0; v <= 0xFF; ++v) {
    const auto s = static_cast<std::uint8_t>(v);
    // The recipe holds its own copy of s, since it runs long after the loop has moved on. Entries
    // 3, 4 and 6 stand for the three roles an entry can have: head, continuation and free.
    states.cards.push_back(Raw("head 3 state " + Hex(v), [=] {
      return testsupport::CardBuilder(BaseCard().SetDirState(3, s));
    }));
    states.cards.push_back(Raw("continuation 4 state " + Hex(v), [=] {
      return testsupport::CardBuilder(BaseCard().SetDirState(4, s));
    }));
    states.cards.push_back(Raw("free entry 6 state " + Hex(v), [=] {
      return testsupport::CardBuilder(BaseCard().SetDirState(6, s));
    }));
  }
  all.push_back(std::move(states));

  DamagedFamily nexts{"next bytes naming no entry", {}};
  // A next byte n names entry n + 1, so 0x00 to 0x0E name entries 1 to 15 and 0x0F is the first
  // that names none. The range stops at 0xFE and leaves out 0xFF.
  for (unsigned v = 0x0F; v <= 0xFE; ++v) {
    const auto n = static_cast<std::uint8_t>(v);
    nexts.cards.push_back(Raw("head 3 next " + Hex(v), [=] {
      return testsupport::CardBuilder(BaseCard().SetDirNext(3, n));
    }));
    nexts.cards.push_back(Raw("continuation 4 next " + Hex(v), [=] {
      return testsupport::CardBuilder(BaseCard().SetDirNext(4, n));
    }));
    // Entry 9 heads a chain of two, so here the bad byte cuts off the last entry, while at entry 3
    // it cuts off two.
    nexts.cards.push_back(Raw("head 9 next " + Hex(v), [=] {
      return testsupport::CardBuilder(BaseCard().SetDirNext(9, n));
    }));
  }
  all.push_back(std::move(nexts));

  DamagedFamily loops{"loops", {}};
  // The last entry's next byte 2 names entry 3, giving 3, 4, 5, 3 and so on.
  loops.cards.push_back(Raw("3-4-5 back to 3",
                            [=] { return testsupport::CardBuilder(BaseCard().SetDirNext(5, 2)); }));
  // The loop closes behind the head, so a check that looks only for a return to the first entry
  // never sees it.
  loops.cards.push_back(Raw("3-4-5 back to 4",
                            [=] { return testsupport::CardBuilder(BaseCard().SetDirNext(5, 3)); }));
  loops.cards.push_back(Raw("head 3 names itself",
                            [=] { return testsupport::CardBuilder(BaseCard().SetDirNext(3, 2)); }));
  loops.cards.push_back(Raw("continuation 4 names itself",
                            [=] { return testsupport::CardBuilder(BaseCard().SetDirNext(4, 3)); }));
  loops.cards.push_back(
      Raw("9-2 back to 9", [=] { return testsupport::CardBuilder(BaseCard().SetDirNext(2, 8)); }));
  // The count gives no help in stopping: a walk led by it alone would go round the three entries
  // 85 times.
  loops.cards.push_back(Raw("3-4-5 back to 3, 255 blocks", [=] {
    return testsupport::CardBuilder(BaseCard().SetDirNext(5, 2).SetBlockCount(3, 255));
  }));
  // Entry 7 now leads to 4, which save 3 also uses, so two saves claim the same block. The count
  // of 2 covers 7 and 4, though the links run on to 5.
  loops.cards.push_back(Raw("7 shares continuation 4", [=] {
    return testsupport::CardBuilder(BaseCard().SetDirNext(7, 3).SetBlockCount(7, 2));
  }));
  // The links give 3, 4, 5, 1 and end there, since entry 1 is a save of one block. The count of 5
  // claims one block more than the chain has.
  loops.cards.push_back(Raw("5 runs into head 1", [=] {
    return testsupport::CardBuilder(BaseCard().SetDirNext(5, 0).SetBlockCount(3, 5));
  }));
  // The count is raised to 4 so that it takes in the free entry as well; with the old count a
  // reader could stop before reaching it.
  loops.cards.push_back(Raw("5 runs into free 6", [=] {
    return testsupport::CardBuilder(BaseCard().SetDirNext(5, 5).SetBlockCount(3, 4));
  }));
  loops.cards.push_back(Raw("5 runs into head 7", [=] {
    return testsupport::CardBuilder(BaseCard().SetDirNext(5, 6).SetBlockCount(3, 4));
  }));
  // Joins the other chain at entry 4, behind its head, so 1, 4, 5 fits the count of 3 while save 3
  // still owns two of those blocks.
  loops.cards.push_back(Raw("head 1 runs into chain 3", [=] {
    return testsupport::CardBuilder(BaseCard().SetDirNext(1, 3).SetBlockCount(1, 3));
  }));
  all.push_back(std::move(loops));

  DamagedFamily longChains{"chains longer than 15", {}};
  // An undamaged card with the longest chain the directory can hold, to set beside the broken ones
  // that follow.
  longChains.cards.push_back(
      Raw("15 blocks, sound", [=] { return testsupport::CardBuilder(FullCard()); }));
  // Entry 10 ends the chain and the value 3 names its head, entry 4, so the loop runs through all
  // 15 entries.
  longChains.cards.push_back(Raw("15 blocks, last back to the head", [=] {
    return testsupport::CardBuilder(FullCard().SetDirNext(10, 3));
  }));
  // The value 0 names entry 1, third in the chain, so entries 4 and 9 lie outside the loop of the
  // other 13.
  longChains.cards.push_back(Raw("15 blocks, last into the middle", [=] {
    return testsupport::CardBuilder(FullCard().SetDirNext(10, 0));
  }));
  // The links stay sound and only the head's count is wrong, from one more than the card has
  // entries up to the largest value a byte holds.
  for (const unsigned count : {16u, 20u, 64u, 255u})
    longChains.cards.push_back(Raw("15 blocks, count " + std::to_string(count), [=] {
      return testsupport::CardBuilder(
          FullCard().SetBlockCount(4, static_cast<std::uint8_t>(count)));
    }));
  longChains.cards.push_back(Raw("15 blocks looping, count 255", [=] {
    return testsupport::CardBuilder(FullCard().SetDirNext(10, 3).SetBlockCount(4, 255));
  }));
  all.push_back(std::move(longChains));

  DamagedFamily counts{"block counts", {}};
  // The three heads have chains of one, three and two blocks. Count 1 is right for entry 1 and
  // count 2 for entry 9, so those two cards are sound; the other counts disagree with the links.
  for (const int entry : {1, 3, 9})
    for (const unsigned count : {0u, 1u, 2u, 4u, 15u, 16u, 255u})
      counts.cards.push_back(
          Raw("head " + std::to_string(entry) + " count " + std::to_string(count), [=] {
            return testsupport::CardBuilder(
                BaseCard().SetBlockCount(entry, static_cast<std::uint8_t>(count)));
          }));
  all.push_back(std::move(counts));

  DamagedFamily icons{"icon flags", {}};
  for (const unsigned flag : {0x00u, 0xFFu, 0x0Fu, 0xF0u, 0x10u, 0x1Fu}) {
    icons.cards.push_back(Raw("icon flag " + Hex(flag), [flag] {
      // Starts from an empty builder because the flag is given when a save is added. The third
      // save sets iconFrames instead, so an ordinary save sits beside the two flagged ones.
      CardBuilder b;
      b.AddSave({.entries = {1},
                 .title = "FLAGGED ONE",
                 .iconFlag = static_cast<std::uint8_t>(flag),
                 .dataSeed = 1});
      b.AddSave({.entries = {2, 3},
                 .title = "FLAGGED TWO",
                 .iconFlag = static_cast<std::uint8_t>(flag),
                 .dataSeed = 2});
      b.AddSave({.entries = {4}, .title = "PLAIN THREE", .iconFrames = 2, .dataSeed = 4});
      return b;
    }));
  }
  all.push_back(std::move(icons));

  DamagedFamily fills{"filled images", {}};
  fills.cards.push_back({"all 0xFF", [] { return Filled(0xFF, false); }});
  fills.cards.push_back({"all 0xFF behind a header", [] { return Filled(0xFF, true); }});
  fills.cards.push_back({"all 0xFF, every entry a head", [] {
                           std::vector<std::uint8_t> heads = Filled(0xFF, true);
                           // Directory entries are 128 bytes long and entry e starts at e * 128,
                           // so entry 1 is at 128 and entry 15 at 1920. The first byte is the
                           // state, and 0x51 marks a head.
                           for (int e = 1; e <= 15; ++e)
                             heads[static_cast<std::size_t>(e) * 128] = 0x51;
                           return heads;
                         }});
  fills.cards.push_back({"all 0xFF, every head names the next", [] {
                           std::vector<std::uint8_t> heads = Filled(0xFF, true);
                           // Byte 8 of an entry is its next byte. e % 15 names the following
                           // entry: 1 gives 1, which is entry 2, and 15 gives 0, which is entry 1.
                           // All 15 heads form one ring.
                           for (int e = 1; e <= 15; ++e) {
                             heads[static_cast<std::size_t>(e) * 128] = 0x51;
                             heads[static_cast<std::size_t>(e) * 128 + 8] =
                                 static_cast<std::uint8_t>(e % 15);
                           }
                           return heads;
                         }});
  fills.cards.push_back({"all zero", [] { return Filled(0x00, false); }});
  fills.cards.push_back({"all zero behind a header", [] { return Filled(0x00, true); }});
  for (const bool heads : {false, true}) {
    fills.cards.push_back(
        {heads ? "random bytes, odd entries heads" : "random bytes behind a header", [heads] {
           // A fixed seed makes the same noise on every run, as the standard fixes this
           // generator's output. The cast keeps the low eight bits of each number.
           std::mt19937 random(12345);
           std::vector<std::uint8_t> noise(131072);
           for (auto& b : noise) b = static_cast<std::uint8_t>(random());
           noise[0] = 'M';
           noise[1] = 'C';
           // With the third byte set to 0, the noise cannot begin with MCV, the signature that a
           // card in the PSV family uses.
           noise[2] = 0;
           if (heads)
             for (int e = 1; e <= 15; e += 2) noise[static_cast<std::size_t>(e) * 128] = 0x51;
           return noise;
         }});
  }
  all.push_back(std::move(fills));

  // Takes the bytes by value and shortens its own copy. The recipes capture this lambda by value
  // too, because they run after the function has returned and its locals are gone.
  const auto cut = [](std::vector<std::uint8_t> bytes, std::size_t n) {
    bytes.resize(n);
    return bytes;
  };
  DamagedFamily truncated{"truncated files", {}};
  // The sizes sit at edges: nothing at all, within and just past the two-byte header, one byte
  // short of 128, exactly one block, and one byte short of a whole image.
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                              std::size_t{127}, std::size_t{8192}, std::size_t{131071}})
    truncated.cards.push_back(
        {"raw cut at " + std::to_string(n), [=] { return cut(BaseCard().RawBytes(), n); }});
  truncated.cards.push_back({"raw with 300 bytes more", [] {
                               std::vector<std::uint8_t> longer = BaseCard().RawBytes();
                               // The added bytes are 0xEE, not zero, so they stand out from
                               // padding.
                               longer.resize(longer.size() + 300, 0xEE);
                               return longer;
                             }});
  all.push_back(std::move(truncated));

  DamagedFamily psv{"PSV files", {}};
  psv.cards.push_back({"PSV whole", [] { return BaseCard().PsvBytes(); }});
  // The card image starts at byte 256 of these files, so the cuts fall before, at and just after
  // its start, then after its first block and one byte before its end.
  for (const std::size_t n :
       {std::size_t{3}, std::size_t{4}, std::size_t{100}, std::size_t{255}, std::size_t{256},
        std::size_t{257}, std::size_t{256 + 8192}, std::size_t{256 + 131071}})
    psv.cards.push_back(
        {"PSV cut at " + std::to_string(n), [=] { return cut(BaseCard().PsvBytes(), n); }});
  // The same card under another three-letter signature, so that the signature is all that differs
  // from the whole PSV file.
  psv.cards.push_back({"PSX single save", [] { return BaseCard().PsvBytes("PSX"); }});
  psv.cards.push_back({"third byte V, not PSV", [] { return BaseCard().PsvBytes("MCV"); }});
  psv.cards.push_back({"PSV with a trailer", [] {
                         return BaseCard().PsvBytes("PSV", std::vector<std::uint8_t>(500, 0x5A));
                       }});
  psv.cards.push_back({"PSV holding no card", [] { return CardBuilder::Blank().PsvBytes(); }});
  all.push_back(std::move(psv));

  return all;
}

}  // namespace robust
