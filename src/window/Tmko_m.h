#pragma once
// The main window: four pages stacked in one place (the memory card and file page M_F, the
// file and file page F_F, the search page FileSeach and the Option page), switched by the tab
// strip TabSet1 at the bottom; the menus; the busy state of long operations; the 250 ms icon
// animation of the current page's two card views; help and the About box; the settings file
// read at start and written at close.
//
// Ownership: the window owns its pages (Qt parent), and through them the four card views
// Mko_ListView1 (the card) to Mko_ListView4. The help window lives as long as the main window;
// the About box only while it is shown. The Select Function dialog is made by the program's
// start with the window as its parent, and is referred to here without further ownership.
//
// Page state: exactly one page is visible and enabled at a time, except in the busy state,
// where all four panels are disabled and the current one stays visible. ShowPage is the only
// way back from the busy state to one enabled page. The busy state is marked by TabSet1 being
// disabled; the window cannot be closed while it lasts.
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <cstdint>
#include <string>

#include "platform/AppPaths.h"
#include "window/Settings.h"

class QAction;
class QMenu;
class QTabBar;
class QTimer;
class TMko_ListView;

namespace gui {

class FilePage;
class HelpWindow;
class MemCardPage;
class OptionPage;
class TImage;

// What the program's start hands to the window.
struct StartOptions {
  // Where the settings file and the help file are looked for.
  platform::PathEnvironment location = platform::PathEnvironment::FromProcess();
  // The first command-line argument: a card image file loaded into Mko_ListView2 ("" none).
  std::string imageFile;
};

// How a long operation enters and leaves the busy state; the steps are the same, their order
// differs.
enum class BusyKind {
  Transfer,  // copies and deletes: Timer1 stopped, hourglass, then tab strip and pages
  AllCopy,   // All Copy: tab strip and pages, then Timer1 stopped and hourglass
  Search,    // Search Start: tab strip and pages, hourglass; Timer1 keeps running
};

class Tmko_m : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kPageCount = 4;
  static constexpr int kTimerInterval = 250;
  // Help context of each page, by page number.
  static constexpr std::array<int, kPageCount> kPageHelp{12, 21, 23, 24};

  explicit Tmko_m(StartOptions options = {}, QWidget* parent = nullptr);
  ~Tmko_m() override;

  // --- Pages and controls ----------------------------------------------------------------
  MemCardPage* M_F;
  FilePage* F_F;
  // The search page. TODO(search page): replaced by its own panel class; its default focus
  // control is the child named "Edit2".
  QWidget* FileSeach;
  OptionPage* Option;
  QTabBar* TabSet1;
  QTimer* Timer1;

  TMko_ListView* Mko_ListView1() const;
  TMko_ListView* Mko_ListView2() const;
  TMko_ListView* Mko_ListView3() const;
  TMko_ListView* Mko_ListView4() const;
  // The panel of page n (0..3), nullptr for any other n.
  QWidget* Page(int n) const;
  // The control page n focuses when it has no remembered control.
  QWidget* DefaultFocus(int n) const;

  // --- Menus (objectNames as the item names) ---------------------------------------------
  QMenu* FileF1;             // "File(&F)"
  QMenu* MemCardPSFile2;     //   "MemCard&&PSFile"
  QAction* MemCardAccess1;   //     "MemCard Access"  Ctrl+A
  QAction* FileOpen1;        //     "File Open"       Ctrl+O
  QAction* FileSave1;        //     "File Save"       Ctrl+S
  QMenu* PsFilePsFile2;      //   "PsFile&&PsFile"
  QAction* FileOpen11;       //     "File Open 1"
  QAction* FileOpen21;       //     "File Open 2"
  QAction* FileSave11;       //     "File Save 1"
  QAction* FileSave21;       //     "File Save 2"
  QAction* Exit1;            //   "Exit(&X)"        Ctrl+X
  QMenu* EditE1;             // "Edit(&E)"
  QAction* Copy5;            //   "Copy"            Ctrl+C
  QAction* Delete5;          //   "Delete"          Ctrl+D
  QMenu* Menu1;              // "View(&V)"
  QAction* MemCardPSFile1;   //   "MemCard&&PSFile" Ctrl+M
  QAction* PsFilePsFile1;    //   "PsFile&&PsFile"  Ctrl+P
  QAction* PsFileSeach1;     //   "PsFile Search"   Ctrl+E
  QAction* Option1;          //   "Option"          Ctrl+T
  QAction* ShowIcon5;        //   "Show Icon", checked; prepared by Menu1Click
  QMenu* Help1;              // "Help(&H)"
  QAction* NowPage1;         //   "Now Page"        Ctrl+N
  QAction* HelpH1;           //   "Help Contents"
  QAction* AboutMekoru1;     //   "About Mekoru"
  // The "Show Icon" items of the four lists' popup menus (checked: large icons). The window
  // creates them so that the View menu can mirror them; the popup menus take them in.
  std::array<QAction*, kPageCount> ShowIcon{};  // ShowIcon1 .. ShowIcon4

  // --- Window state ----------------------------------------------------------------------
  // Per page, the control that had the focus when the page was last left (none at start).
  std::array<QPointer<QWidget>, kPageCount> PageFocus{};
  // Entry (1..15, 0 none) shown beside Mko_ListView1..4 (ShownEntry[0] is ShownEntry1), set
  // by the pages' change handlers, and the animation frame counters, advanced only by the tick.
  std::array<int, kPageCount> ShownEntry{};           // ShownEntry1 .. ShownEntry4
  std::array<std::int32_t, kPageCount> ShownFrame{};  // ShownFrame1 .. ShownFrame4

  // --- Routines --------------------------------------------------------------------------
  // Brings page n to front: loads the Option page from the card view's settings, remembers
  // the focused control for the page the tab strip shows, then shows and enables page n only,
  // focuses its remembered (or default) control and enables the Edit menu on pages 0 and 1.
  // n outside 0..3: only the first two steps.
  void ShowPage(int n);
  void EnterBusy(BusyKind kind);
  void LeaveBusy(BusyKind kind);
  // The busy state is on (TabSet1 disabled).
  bool Busy() const;
  // Application-wide pointer: hourglass or arrow.
  static void SetHourglass();
  static void SetArrow();

  // Loads Mko_ListView2 from its FileName (the memory card page's load routine).
  void LoadPageFileData();

  // The Select Function dialog, created after the window; its position is written to the
  // settings file at close (not owned).
  void SetSelectFunctionDialog(QWidget* dialog) { selfunc_win_ = dialog; }
  QWidget* SelectFunctionDialog() const { return selfunc_win_; }

  HelpWindow& Help() const { return *help_; }
  const Settings& SettingsFile() const { return settings_; }

  // --- Handlers --------------------------------------------------------------------------
  void TabSet1Change(int newIndex);
  void Timer1Timer();
  void Menu1Click();
  void MemCardPSFile1Click();
  void PsFilePsFile1Click();
  void PsFileSeach1Click();
  void Option1Click();
  void ExitX1Click();
  void NowPage1Click();
  void HelpH1Click();
  void AboutMekoru1Click();
  // F1: the help topic of the focused control's context chain.
  void ShowControlHelp();

 protected:
  // The close sequence (FormClose).
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void FormCreate(const StartOptions& options);
  // Sets the tab index as the View menu's page items do (ShowPage runs only on a change).
  void SelectTab(int index);
  // One view of the animation tick: view, its shown entry and frame counter, its picture.
  void AnimateView(TMko_ListView& view, int shownEntry, std::int32_t& frame, TImage& picture);
  // The control the window counts as focused (see EnterBusy).
  QWidget* ActiveControl() const;

  Settings settings_;
  HelpWindow* help_;
  QPointer<QWidget> selfunc_win_;
  QPoint selFormRead_;
  // The page the tab strip shows: during the tab strip's change event still the page being
  // left.
  int shownTab_ = 0;
  // The focused control when the busy state began (disabling the pages takes the focus away).
  QPointer<QWidget> busyFocus_;
};

}  // namespace gui
