#pragma once
// The two cards the transfer tests move saves between, whatever way they reach the card (the
// card view, the readers' models, mekoru-cli, the write history).
#include "support/CardBuilder.h"

namespace testsupport {

// On the card: a one-block save with two icon frames at entry 1, a two-block save at 3-4.
inline CardBuilder OnTheCard() {
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "ON THE CARD", .iconFrames = 2, .dataSeed = 2});
  b.AddSave({.entries = {3, 4}, .title = "TWO ON THE CARD", .iconFrames = 1, .dataSeed = 4});
  return b;
}

// In the file: a two-block save with three icon frames at entries 4 and 6.
inline CardBuilder InTheFile() {
  CardBuilder b;
  b.AddSave({.entries = {4, 6}, .title = "FROM THE FILE", .iconFrames = 3, .dataSeed = 6});
  return b;
}

// In the file as InTheFile, and a one-block save at entry 9.
inline CardBuilder InTheFileAndAnother() {
  CardBuilder b = InTheFile();
  b.AddSave({.entries = {9}, .title = "ALSO FROM THE FILE", .dataSeed = 9});
  return b;
}

}  // namespace testsupport
