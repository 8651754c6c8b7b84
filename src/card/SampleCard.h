#pragma once
// The sample card the program makes itself, for its demo and for trying the program out without
// a card: a freshly formatted card with five saves on it.
//
//   entry 1        "メコル　サンプル　カード"   one block, a still icon (a memory card)
//   entries 2-4    "冒険の記録　第三章　古城"   three blocks, a torch flickering in 3 frames
//   entry 5        "MEKORU DEMO - HEARTBEAT"    one block, a heart beating in 2 frames
//   entry 6        "ぱずる　ＳＴＡＧＥ　１２"   one block, a coin spinning in 3 frames
//   entry 7        "SPACE RUN  HI-SCORE 0042300" one block, a rocket whose flame flickers
//                                                in 2 frames
//   entries 8-15   free
//
// The titles are Shift-JIS bytes, zero padded. Each save's directory frames carry the usual
// states (0x51 first, 0x52 middle, 0x53 last block), size, next block and file name, with correct
// check bytes; its data frames hold bytes that depend only on the save. The image is the same,
// byte for byte, on every call.
#include "layout/CardLayout.h"

namespace card {

inline constexpr int kSampleSaveCount = 5;

CardImage MakeSampleCard();

}  // namespace card
