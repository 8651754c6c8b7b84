#include "support/DamageCorpus.h"

namespace testsupport {

namespace {

using K = card::FindingKind;

void FlipByte(CardBuilder& b, int block, int frame, int offset, std::uint8_t mask) {
  const std::size_t at = card::FrameOffset(block, frame) + static_cast<std::size_t>(offset);
  b.SetByte(at, static_cast<std::uint8_t>(b.Image()[at] ^ mask));
}

}  // namespace

CardBuilder Healthy() {
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "ONE BLOCK", .iconFrames = 1, .dataSeed = 1});
  b.AddSave({.entries = {2, 3, 4}, .title = "THREE BLOCKS", .iconFrames = 3, .dataSeed = 2});
  b.AddSave({.entries = {5, 6}, .title = "TWO BLOCKS", .iconFrames = 2, .dataSeed = 5});
  b.AddSave({.entries = {8}, .title = "ALSO ONE BLOCK", .iconFrames = 1, .dataSeed = 8});
  b.AddSave({.entries = {10, 11}, .title = "DELETED", .deleted = true, .dataSeed = 10});
  return b;
}

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> rows = {
      {"check byte of a save's entry", K::kCheckByte, 2,
       [](CardBuilder& b) { FlipByte(b, 0, 2, card::kDirChecksum, 0x5A); }},
      {"check byte of a free entry, a byte off", K::kCheckByte, 13,
       [](CardBuilder& b) { b.SetDirByte(13, 0x40, 0x99, false); }},
      {"header without MC", K::kHeaderDamaged, 0, [](CardBuilder& b) { b.SetHeader('M', 'X'); }},
      {"header check byte", K::kHeaderDamaged, 0,
       [](CardBuilder& b) { FlipByte(b, 0, 0, card::kDirChecksum, 0x01); }},
      {"chain loop", K::kChainLoop, 3, [](CardBuilder& b) { b.SetDirNext(3, 1); }},
      {"chain into itself", K::kChainLoop, 5, [](CardBuilder& b) { b.SetDirNext(5, 4); }},
      {"chain off the card", K::kChainOffCard, 2, [](CardBuilder& b) { b.SetDirNext(2, 0x20); }},
      {"chain into a free block", K::kChainIntoFree, 5,
       [](CardBuilder& b) { b.SetDirNext(5, 11); }},
      {"chain into a deleted block", K::kChainIntoFree, 3,
       [](CardBuilder& b) { b.SetDirNext(3, 10); }},
      {"chain into another save", K::kChainIntoSave, 5, [](CardBuilder& b) { b.SetDirNext(5, 7); }},
      {"two saves share a block", K::kSharedBlock, 6, [](CardBuilder& b) { b.SetDirNext(3, 5); }},
      {"block marked used that no chain reaches", K::kUnreachedBlock, 11,
       [](CardBuilder& b) { b.SetDirState(11, 0x53); }},
      {"size field longer than the chain", K::kSizeMismatch, 2,
       [](CardBuilder& b) { b.SetBlockCount(2, 5); }},
      {"size field shorter than the chain", K::kSizeMismatch, 5,
       [](CardBuilder& b) { b.SetBlockCount(5, 1); }},
      {"size field not of whole blocks", K::kSizeMismatch, 1,
       [](CardBuilder& b) { b.SetDirByte(1, card::kDirSize, 0x10); }},
      {"middle block marked last", K::kStateMismatch, 3,
       [](CardBuilder& b) { b.SetDirState(3, 0x53); }},
      {"continuation without a first block", K::kContinuationWithoutFirst, 6,
       [](CardBuilder& b) { b.SetDirState(5, 0xA0); }},
      {"first block whose title frame is not a save's", K::kNotASave, 8,
       [](CardBuilder& b) { b.SetByte(card::FrameOffset(8, 0), 0x00); }},
      {"state byte of no kind", K::kUnknownState, 12,
       [](CardBuilder& b) { b.SetDirState(12, 0x00); }},
      {"state byte of a middle block spoilt", K::kUnknownState, 3,
       [](CardBuilder& b) { b.SetDirState(3, 0x00); }},
      {"chain cut short by a next byte of 0xFF", K::kSizeMismatch, 2,
       [](CardBuilder& b) { b.SetDirNext(3, 0xFF); }},
  };
  return rows;
}

CardBuilder Damaged(const Damage& damage) {
  CardBuilder b = Healthy();
  damage.apply(b);
  return b;
}

}  // namespace testsupport
