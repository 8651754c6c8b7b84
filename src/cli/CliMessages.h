#pragma once
// The message service of mekoru-cli. Every box the window would show goes to standard error as
// one line with the box's own text; nothing is ever asked of the user:
//   - error, information and plain boxes: the text;
//   - a confirmation: answered with --yes (Yes when it was given), the answer after the text;
//   - the retry prompt: answered Yes at most `retries` times for the same frame, then No; the
//     answer follows the text, "<text> -> Yes (retry 2 of 3)" or "<text> -> No".
//
// Which frame a prompt is about is not part of the prompt, so the count follows the transfer
// through the target view's events:
//   - BeginOperation (called before each save copied or deleted, and before a whole-card copy)
//     starts a new count.
//   - FrameDone (OnFlameLooped: a data frame written) starts a new count when the transfer has
//     got further than ever before in the current block. A whole-card copy steps back one frame
//     after each Yes (except at the start of a block) and copies that frame again before the
//     failed one, so in that mode a Yes moves the position back by one and the copy made again
//     does not count as getting further.
//   - BlockDone (OnBlockLooped) starts a new count.
// Frames that fire no event (a copy's header and directory frames, the directory frames of a
// delete) therefore share one count per save. Every count is bounded, so no transfer retries
// without end.
#include <optional>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace cli {

class Console;

class CliMessages final : public platform::Messages {
 public:
  enum class Mode {
    Forward,   // copying or deleting saves: a failed frame is tried again where it failed
    StepBack,  // copying a whole card: a Yes steps back one frame within the block
  };

  CliMessages(Console& console, int retries, bool yes)
      : console_(console), retries_(retries), yes_(yes) {}

  bool Show(platform::BoxKind kind, const std::string& text) override;

  void BeginOperation(Mode mode);
  void FrameDone();
  void BlockDone();

  // Whether a retry prompt was answered No since BeginOperation: the operation then stopped in
  // the middle of its transfer.
  bool GaveUp() const { return gaveUp_; }
  // Data frames done in the current block, as the transfer stands.
  int FramesDoneInBlock() const { return position_; }

  // From Hold on, the texts of error, information and plain boxes are kept instead of written
  // (questions are still answered and written), until Release hands them out and ends the hold:
  // the texts of a file that is refused then go on the one line that names the file and why.
  void Hold() { held_.emplace(); }
  std::vector<std::string> Release();

 private:
  Console& console_;
  const int retries_;
  const bool yes_;
  Mode mode_ = Mode::Forward;
  int count_ = 0;     // Yes answers given for the current frame
  int position_ = 0;  // data frames done in the current block, as the transfer stands
  int furthest_ = 0;  // the most data frames the current block has had done
  bool gaveUp_ = false;
  std::optional<std::vector<std::string>> held_;
};

}  // namespace cli
