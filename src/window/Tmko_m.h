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
#include <memory>
#include <optional>
#include <string>

#include "platform/AppPaths.h"
#include "window/CardPages.h"
#include "window/CardWindow.h"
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
class SearchPage;
class TImage;

// What the program's start hands to the window.
struct StartOptions {
  // Where the settings file and the help file are looked for.
  platform::PathEnvironment location = platform::PathEnvironment::FromProcess();
  // The first command-line argument: a card image file loaded into Mko_ListView2 ("" none).
  std::string imageFile;
};

// The card pages see the window as a CardWindow (window/CardWindow.h).
class Tmko_m : public QMainWindow, public CardWindow {
  Q_OBJECT

 public:
  static constexpr int kPageCount = 4;
  static constexpr int kTimerInterval = 250;
  // Help context of each page, by page number.
  static constexpr std::array<int, kPageCount> kPageHelp{12, 21, 23, 24};

  // The card pages (pages 0 and 1) are made by makePages, before the Option page.
  Tmko_m(const StartOptions& options, const CardPagesFactory& makePages, QWidget* parent = nullptr);
  ~Tmko_m() override;

  // --- Pages and controls ----------------------------------------------------------------
  // The card pages, made by the factory handed to the constructor (pages/MainPages.h).
  MemCardPage* M_F = nullptr;
  FilePage* F_F = nullptr;
  // The search page (window/SearchPage.h), made the first time it is wanted: most runs never
  // show it, and it is the costliest page to make. Until then it counts as hidden and disabled,
  // like every page the tab strip does not show.
  SearchPage& FileSeach();
  bool SearchPageMade() const { return fileSeach_ != nullptr; }
  OptionPage* Option;
  QTabBar* TabSet1;
  QTimer* Timer1;

  TMko_ListView* Mko_ListView1() const;
  TMko_ListView* Mko_ListView2() const;
  TMko_ListView* Mko_ListView3() const;
  TMko_ListView* Mko_ListView4() const;
  // The panel of page n (0..3; the search page is made if need be), nullptr for any other n.
  QWidget* Page(int n);
  // The control page n focuses when it has no remembered control.
  QWidget* DefaultFocus(int n) const;

  // --- Menus (objectNames as the item names) ---------------------------------------------
  QMenu* FileF1;            // "File(&F)"
  QMenu* MemCardPSFile2;    //   "MemCard&&PSFile"
  QAction* MemCardAccess1;  //     "MemCard Access"  Ctrl+A
  QAction* FileOpen1;       //     "File Open"       Ctrl+O
  QAction* FileSave1;       //     "File Save"       Ctrl+S
  QMenu* PsFilePsFile2;     //   "PsFile&&PsFile"
  QAction* FileOpen11;      //     "File Open 1"
  QAction* FileOpen21;      //     "File Open 2"
  QAction* FileSave11;      //     "File Save 1"
  QAction* FileSave21;      //     "File Save 2"
  QAction* Exit1;           //   "Exit(&X)"        Ctrl+X
  QMenu* EditE1;            // "Edit(&E)"
  QAction* Copy5;           //   "Copy"            Ctrl+C
  QAction* Delete5;         //   "Delete"          Ctrl+D
  QMenu* Menu1;             // "View(&V)"
  QAction* MemCardPSFile1;  //   "MemCard&&PSFile" Ctrl+M
  QAction* PsFilePsFile1;   //   "PsFile&&PsFile"  Ctrl+P
  QAction* PsFileSeach1;    //   "PsFile Search"   Ctrl+E
  QAction* Option1;         //   "Option"          Ctrl+T
  QAction* ShowIcon5;       //   "Show Icon", checked; prepared by Menu1Click
  QMenu* Help1;             // "Help(&H)"
  QAction* NowPage1;        //   "Now Page"        Ctrl+N
  QAction* HelpH1;          //   "Help Contents"
  QAction* AboutMekoru1;    //   "About Mekoru"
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
  void EnterBusy(BusyKind kind) override;
  void LeaveBusy(BusyKind kind) override;
  // The busy state is on (TabSet1 disabled).
  bool Busy() const override;

  // --- Command guard (see CardWindow) ------------------------------------------------------
  bool Working() const override { return working_ != 0; }

  // Loads Mko_ListView2 from its FileName (the memory card page's load routine).
  void LoadPageFileData();
  // The card pages as the window sees them.
  CardPages& CardPageSet() const { return *pages_; }

  // --- Routines shared by the two card pages (see CardWindow; window/CardCommands.cpp) -------
  int CountSelectedBlocks(const TMko_ListView& view) const override;
  bool CopySelection(TMko_ListView& target, TMko_ListView& source) override;
  // The card page's block bar (M_F->ProBar1) steps through its block progress handler.
  bool DeleteSelection(TMko_ListView& view) override;
  bool SaveViewFile(TMko_ListView& view) override;
  std::unique_ptr<core::HistoryRecorder> RecordCommand(const std::string& command,
                                                       core::CardCore* card) const override;
  void FocusFirstSave(TMko_ListView& view) override;
  std::optional<std::string> ExecuteOpenDialog1() override;
  static constexpr char kOpenFilter[] =
      "PS Files (*.ps)|*.ps|PS Files (*.mko)|*.mko|PSX Files (*.psx)|*.psx|All Files(*.*)|*.*";
  static constexpr char kSaveFilter[] =
      "ps ﾌｧｲﾙ (*.ps)|*.ps|ps ﾌｧｲﾙ (*.mko)|*.mko|全てのﾌｧｲﾙ (*.*)|*.*";

  // --- File, Edit and popup menus, Show Icon, drag and drop (window/Menus.cpp) -----------
  // The rules read the card pages' state and run their commands through CardPages.
  // The menu commands are refused without any effect while the window is Working() or Busy().
  void MemCardPSFile2Click();  // "MemCard&&PSFile" submenu opening
  void MemCardAccess1Click();
  void FileOpen1Click();
  void FileSave1Click();
  void PsFilePsFile2Click();  // "PsFile&&PsFile" submenu opening
  void FileOpen11Click();
  void FileOpen21Click();
  void FileSave11Click();
  void FileSave21Click();
  void EditE1Click();  // Edit menu opening
  void Copy5Click();
  void Delete5Click();
  void MemAcc1Click();
  // Popup menu opening: set the items' enabled states.
  void PopupMenu1Popup();
  void PopupMenu2Popup();
  void PopupMenu3Popup();
  void PopupMenu4Popup();
  // Show Icon of Mko_ListView1..4 (invert the item's check mark, switch the list's style, set
  // its captions again) and of the View menu (acts on the active list's item).
  void ShowIcon1Click();
  void ShowIcon2Click();
  void ShowIcon3Click();
  void ShowIcon4Click();
  void ShowIcon5Click();
  // Whether a drag from the list named source may be dropped onto the list.
  bool Mko_ListView1DragOver(const QString& source) const;
  bool Mko_ListView2DragOver(const QString& source) const;
  bool Mko_ListView3DragOver(const QString& source) const;
  bool Mko_ListView4DragOver(const QString& source) const;
  // A drop from the list named source: runs the page's copy command into the list.
  void Mko_ListView1DragDrop(const QString& source);
  void Mko_ListView2DragDrop(const QString& source);
  void Mko_ListView3DragDrop(const QString& source);
  void Mko_ListView4DragDrop(const QString& source);
  // A main menu item reached by its shortcut: the opening handlers of the menus above it run
  // from the top down; a disabled menu on the way or a disabled item runs nothing.
  void RunShortcut(QAction* item);
  // Adds the File and Edit menu handlers, the popup menus' items, Show Icon, the shortcut rule
  // and the drag and drop of the card lists (window/Menus.cpp); the constructor runs it once,
  // after the pages and the main menu are made.
  void BuildCardMenus();

  // The items of the four lists' popup menus, PopupMenu1..PopupMenu4 by index (their Show
  // Icon items are ShowIcon[i]); an item a menu does not have stays nullptr.
  struct PopupItems {
    QAction* MemAcc = nullptr;    // PopupMenu1 only
    QAction* FileOpen = nullptr;  // PopupMenu2..4
    QAction* FileSave = nullptr;  // PopupMenu2..4
    QAction* Copy = nullptr;
    QAction* AllCopy = nullptr;  // PopupMenu1 and PopupMenu2
    QAction* Delete = nullptr;
    QAction* Exit = nullptr;
  };
  std::array<PopupItems, kPageCount> Popup{};
  QMenu* PopupMenu(int index) const;  // PopupMenu1..4 by index 0..3

  // Load Mko_ListView3 / Mko_ListView4 from their FileName (the file and file page's load
  // routines, pages/FilePage.cpp).
  void LoadFileData1();
  void LoadFileData2();

  // The Select Function dialog, created after the window; its position is written to the
  // settings file at close (not owned).
  void SetSelectFunctionDialog(QWidget* dialog) { selfunc_win_ = dialog; }
  QWidget* SelectFunctionDialog() const override { return selfunc_win_; }

  // Timer1 and ShownEntry, as the pages reach them.
  QTimer& AnimationTimer() const override { return *Timer1; }
  void SetShownEntry(int list, int entry) override {
    ShownEntry.at(static_cast<std::size_t>(list)) = entry;
  }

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
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BeginWork() override { ++working_; }
  void EndWork() override { --working_; }
  void BuildMenus();
  void FormCreate(const StartOptions& options);
  // Sets the tab index as the View menu's page items do (ShowPage runs only on a change).
  void SelectTab(int index);
  // A File menu command: refused while the window is Working() or Busy(); otherwise the tab
  // strip goes to page, the command runs, then the Enter handler of list enteredList (none: -1).
  void RunFileCommand(int page, CardCommand command, int enteredList = -1);
  // One view of the animation tick: view, its shown entry and frame counter, its picture.
  void AnimateView(TMko_ListView& view, int shownEntry, std::int32_t& frame, TImage& picture);
  // The control the window counts as focused (see EnterBusy).
  QWidget* ActiveControl() const;
  // The pages made so far, in page order.
  std::array<QWidget*, kPageCount> MadePages() const;

  Settings settings_;
  std::unique_ptr<CardPages> pages_;
  SearchPage* fileSeach_ = nullptr;
  HelpWindow* help_;
  QPointer<QWidget> selfunc_win_;
  // The page the tab strip shows: during the tab strip's change event still the page being
  // left.
  int shownTab_ = 0;
  // The position read from the settings and where the start placed the window, until the first
  // show has placed the whole frame (unless the window was moved in between).
  std::optional<QPoint> savedPosition_;
  QPoint placedPosition_;
  // The focused control when the busy state began (disabling the pages takes the focus away).
  QPointer<QWidget> busyFocus_;
  // Depth of the running WorkScopes (see Working).
  int working_ = 0;
  // The file last chosen in OpenDialog1 ("" before the first).
  std::string openDialog1File_;
};

}  // namespace gui
