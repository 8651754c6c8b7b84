#pragma once
// What the two card pages need of the main window (Tmko_m implements it): the command guard and
// the busy state of long operations, the animation timer Timer1 and the entries it animates,
// the Select Function dialog, and the routines both pages share (counting, copying and deleting
// the selected saves of a list, the open and save dialogs of an image file, the focus mark on a
// list's first save). The pages hold the window by this interface only.
#include <memory>
#include <optional>
#include <string>

class QTimer;
class QWidget;
class TMko_ListView;

namespace core {
class CardCore;
class HistoryRecorder;
}  // namespace core

namespace gui {

// How a long operation enters and leaves the busy state; the steps are the same, their order
// differs.
enum class BusyKind {
  Transfer,  // copies and deletes: Timer1 stopped, hourglass, then tab strip and pages
  AllCopy,   // All Copy: tab strip and pages, then Timer1 stopped and hourglass
  Search,    // Search Start: tab strip and pages, hourglass; Timer1 keeps running
};

class CardWindow {
 public:
  CardWindow() = default;
  CardWindow(const CardWindow&) = delete;
  CardWindow& operator=(const CardWindow&) = delete;

  // --- Command guard ---------------------------------------------------------------------
  // True while a card read, file load, copy, All Copy or delete runs. The views let events
  // through during such work, and the busy state leaves menus, shortcuts, popup menus and
  // drops working, so every command handler checks this first and, while it holds, refuses
  // the command without any effect: the window never starts a second transfer or a load
  // inside the first.
  virtual bool Working() const = 0;
  // Marks the work of one command for its lifetime (scopes may nest).
  class WorkScope {
   public:
    explicit WorkScope(CardWindow& window) : window_(window) { window_.BeginWork(); }
    ~WorkScope() { window_.EndWork(); }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;

   private:
    CardWindow& window_;
  };

  // --- Busy state ------------------------------------------------------------------------
  virtual void EnterBusy(BusyKind kind) = 0;
  virtual void LeaveBusy(BusyKind kind) = 0;
  // The busy state is on.
  virtual bool Busy() const = 0;

  // --- Animation -------------------------------------------------------------------------
  // Timer1, whose tick animates the icons of the current page's shown saves.
  virtual QTimer& AnimationTimer() const = 0;
  // ShownEntry1..4 (list 0..3): the entry (1..15, 0 none) shown beside that list.
  virtual void SetShownEntry(int list, int entry) = 0;

  // The Select Function dialog (nullptr before the program's start has made it).
  virtual QWidget* SelectFunctionDialog() const = 0;

  // --- Routines shared by the two card pages ---------------------------------------------
  // They do not check Working(): the command handlers that call them do. The ones that
  // transfer (CopySelection, DeleteSelection) hold a WorkScope while they run.
  // The number of blocks the selected saves of view occupy (0 when it has no items).
  virtual int CountSelectedBlocks(const TMko_ListView& view) const = 0;
  // Copies the selected saves of source into target, one CopySelectedFrom per selected first
  // block in list order, inside the busy state (BusyKind::Transfer); stops at the first
  // failure. False when source has no items or a copy failed.
  virtual bool CopySelection(TMko_ListView& target, TMko_ListView& source) = 0;
  // Deletes the selected saves of view inside the busy state, stepping the card page's block
  // bar once per selected save when view is the card list, then rebuilds view once.
  virtual bool DeleteSelection(TMko_ListView& view) = 0;
  // Asks for a file name (SaveDialog1, offering view.FileName), appends ".ps" to a name without
  // an extension, sets view.FileName and writes the image. False when cancelled or not
  // written. A platform::IoError of the write is not caught here (it reaches the event loop).
  virtual bool SaveViewFile(TMko_ListView& view) = 0;
  // The recording of a write of the window in the write history of the settings file the
  // window reads (core::RecordCommand), hooked onto card when given; nullptr when the history
  // is off.
  virtual std::unique_ptr<core::HistoryRecorder> RecordCommand(const std::string& command,
                                                               core::CardCore* card) const = 0;
  // Gives the first first-block item of view the focus mark (selection unchanged).
  virtual void FocusFirstSave(TMko_ListView& view) = 0;
  // OpenDialog1, shared by the three open commands: shows the open dialog with the card image
  // filter, offering the last file chosen in it; answers the chosen path (nothing: cancelled).
  virtual std::optional<std::string> ExecuteOpenDialog1() = 0;

 protected:
  ~CardWindow() = default;

 private:
  // The start and end of one WorkScope.
  virtual void BeginWork() = 0;
  virtual void EndWork() = 0;
};

}  // namespace gui
