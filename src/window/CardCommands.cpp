// The window routines the two card pages share: counting, copying and deleting the selected
// saves of a view, the open and save dialogs of an image file, and the focus mark on a view's
// first save.
#include <QCoreApplication>
#include <QItemSelectionModel>

#include <filesystem>
#include <functional>
#include <vector>

#include "core/WriteHistory.h"
#include "layout/CardLayout.h"
#include "platform/AppPaths.h"
#include "platform/FileDialogs.h"
#include "view/TMko_ListView.h"
#include "window/CardPages.h"
#include "window/CommandGuards.h"
#include "window/Tmko_m.h"

namespace gui {
namespace {

// The write history's reading first of the frames a write onto the card will replace (inside
// the busy state): each frame read steps the card page's bars through step, once through, and
// they are set back to 0 before the write steps them again.
using FramePlace = core::HistoryRecorder::FramePlace;
bool ReadFirst(core::HistoryRecorder& recorder, CardPages& pages,
               const std::vector<FramePlace>& frames,
               const std::function<void(const FramePlace&)>& step) {
  std::size_t read = 0;
  const auto frameDone = [&] {
    step(frames[read++]);
    QCoreApplication::processEvents();
  };
  const bool go = core::ReadFirstAsking(recorder, &frames, frameDone);
  if (read > 0) pages.ClearProgress(0);
  return go;
}

}  // namespace

int Tmko_m::CountSelectedBlocks(const TMko_ListView& view) const {
  if (view.count() == 0) return 0;
  int blocks = 0;
  for (const std::uint8_t entry : view.SelectedFirstBlocks()) blocks += view.ChainLength(entry);
  return blocks;
}

bool Tmko_m::CopySelection(TMko_ListView& target, TMko_ListView& source) {
  if (source.count() == 0) return false;
  const WorkScope work(*this);
  // The saves are taken as selected when the copy starts; the pages are disabled meanwhile.
  const std::vector<std::uint8_t> saves = source.SelectedFirstBlocks();
  // A copy onto the card is recorded in the write history (a copy into a file view is written
  // by File Save).
  const auto recorder = &target == Mko_ListView1() ? RecordCommand("copy", &target) : nullptr;
  // The busy state is left on every way out, so that an error reaching the event loop does not
  // leave the window disabled and unclosable.
  const bool copied = [&] {
    const BusyScope busy(*this, BusyKind::Transfer);
    // The bars step as the copy steps them: each data frame, each block (not the directory).
    const auto step = [&target](const FramePlace& place) {
      if (place.block == 0) return;
      if (target.OnFlameLooped) target.OnFlameLooped(target);
      if (place.frame + 1 == card::kFramesPerBlock && target.OnBlockLooped)
        target.OnBlockLooped(target);
    };
    if (recorder && !ReadFirst(*recorder, *pages_, target.FramesCopiesWrite(source, saves), step))
      return false;
    bool ok = true;
    for (const std::uint8_t entry : saves) {
      if (!ok) break;
      ok = target.CopySelectedFrom(source, entry);
    }
    return ok;
  }();
  if (recorder)
    recorder->Finish((copied ? "copied " : "failed part way: copying ") +
                     std::to_string(saves.size()) + " save(s) onto the card");
  return copied;
}

bool Tmko_m::DeleteSelection(TMko_ListView& view) {
  if (view.count() == 0) return false;
  const WorkScope work(*this);
  const std::vector<std::uint8_t> saves = view.SelectedFirstBlocks();
  const bool cardList = &view == Mko_ListView1();
  const auto recorder = cardList ? RecordCommand("delete", &view) : nullptr;
  const bool deleted = [&] {
    const BusyScope busy(*this, BusyKind::Transfer);
    // The block bar steps once for each directory frame read first.
    if (recorder && !ReadFirst(*recorder, *pages_, view.FramesDeletesWrite(saves),
                               [this](const FramePlace&) { pages_->ListBlockLooped(0); }))
      return false;
    bool ok = true;
    for (const std::uint8_t entry : saves) {
      if (ok) ok = view.DeleteSelected(entry);
      // The card's block bar steps once per selected save, also for one skipped after a failure.
      if (cardList) pages_->ListBlockLooped(0);
    }
    view.Refresh();
    return ok;
  }();
  if (recorder)
    recorder->Finish((deleted ? "deleted " : "failed part way: deleting ") +
                     std::to_string(saves.size()) + " save(s) on the card");
  return deleted;
}

bool Tmko_m::SaveViewFile(TMko_ListView& view) {
  std::optional<std::string> chosen =
      platform::fileDialogs().SaveFile({}, kSaveFilter, view.FileName, {}, nullptr);
  if (!chosen) return false;
  // A name without an extension gets ".ps", whichever filter was selected.
  if (std::filesystem::path(*chosen).extension().empty()) *chosen += ".ps";
  view.FileName = *chosen;
  // A file saved over is recorded in the write history first.
  const auto recorder = std::filesystem::exists(*chosen) ? RecordCommand("save", nullptr) : nullptr;
  // A save that failed left the file as it was (it is written whole, in one step): its entry
  // goes, and the failure goes on to the error box.
  const auto finish = [&recorder, &chosen](bool saved) {
    if (!recorder) return;
    if (!saved) recorder->DropFilesLeftAsTheyWere();
    recorder->Finish(saved ? "saved the file view over " + *chosen : "failed");
  };
  bool saved = false;
  try {
    saved = view.SaveContents();
  } catch (...) {
    finish(false);
    throw;
  }
  finish(saved);
  return saved;
}

std::unique_ptr<core::HistoryRecorder> Tmko_m::RecordCommand(const std::string& command,
                                                             core::CardCore* card) const {
  return core::RecordCommand(command, card, platform::SettingsFileForReading(settings_.Location()));
}

void Tmko_m::FocusFirstSave(TMko_ListView& view) {
  for (int i = 0; i < view.count(); ++i) {
    if (!card::IsFirstBlock(view.EntryLink(view.ItemEntry(i)))) continue;
    view.selectionModel()->setCurrentIndex(view.model()->index(i, 0),
                                           QItemSelectionModel::NoUpdate);
    return;
  }
}

std::optional<std::string> Tmko_m::ExecuteOpenDialog1() {
  std::optional<std::string> chosen =
      platform::fileDialogs().OpenFile({}, kOpenFilter, openDialog1File_);
  if (chosen) openDialog1File_ = *chosen;
  return chosen;
}

}  // namespace gui
