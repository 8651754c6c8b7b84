// The File and Edit menus, the popup menus of the four card lists, the Show Icon items and the
// shortcut rule of the main menu.
//
// Shortcuts: a main menu item's shortcut stays on its QAction, so the menu shows it, but it is
// live only inside the menus (WidgetShortcut). Pressed anywhere in the window it reaches a
// QShortcut of the window instead, and both ways lead to RunShortcut, which runs the opening
// handlers of the menus above the item first and then the item only when it and every menu
// on the way are enabled. (Left to Qt, a shortcut would trigger its item without any opening
// handler, and the item of a disabled QAction not at all, even where its opening handler
// would enable it.)
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

#include "view/TMko_ListView.h"
#include "window/CardPages.h"
#include "window/HelpContext.h"
#include "window/Tmko_m.h"

namespace gui {
namespace {

// A command from a menu, shortcut or popup waits for nothing: while a card read, load or
// transfer runs, or the window is in the busy state, it does nothing.
bool Refused(const Tmko_m& window) { return window.Working() || window.Busy(); }

bool AnySelected(const TMko_ListView& list) { return !list.selectedItems().isEmpty(); }

// The menu an item (or a submenu's action) was put in; nullptr for the menu bar's menus.
QMenu* ParentMenu(const QAction* action) {
  for (QObject* owner : action->associatedObjects())
    if (auto* menu = qobject_cast<QMenu*>(owner)) return menu;
  return nullptr;
}

// Hands the shortcut events of the main menu's items (live while a menu has the focus) to
// RunShortcut as well.
class ShortcutRouter final : public QObject {
 public:
  explicit ShortcutRouter(Tmko_m& window) : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("ShortcutRouter"));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Shortcut) {
      if (auto* item = qobject_cast<QAction*>(watched)) {
        window_.RunShortcut(item);
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  Tmko_m& window_;
};

// The menu shortcuts work wherever the focus is in the window, an open menu of the window
// included, and come before the keys of the window's own controls. Watching the whole
// application (keys go to the focused control, or to the open menu):
// - a text box claims Ctrl+X, Ctrl+C, Ctrl+A, Ctrl+E and others for its editing through a
//   shortcut override, which would keep the window's shortcuts from ever seeing them: the
//   override of these keys is turned down for every control of the window;
// - while one of the window's menus is open, no shortcut of the window is live (the open menu
//   counts as the active window) and the menu drops the key: the key closes the open menus
//   and then runs its item through RunShortcut, once.
class ShortcutPrecedence final : public QObject {
 public:
  ShortcutPrecedence(Tmko_m& window, const std::vector<QAction*>& items)
      : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("ShortcutPrecedence"));
    for (QAction* item : items) items_.push_back({item->shortcut(), item});
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::ShortcutOverride && widget->window() == &window_ &&
        ItemOf(*static_cast<QKeyEvent*>(event)) != nullptr) {
      event->ignore();
      return true;
    }
    if (event->type() == QEvent::KeyPress && qobject_cast<QMenu*>(widget) != nullptr &&
        OfTheWindow(*widget)) {
      if (QAction* item = ItemOf(*static_cast<QKeyEvent*>(event))) {
        while (QWidget* open = QApplication::activePopupWidget()) {
          if (!open->close()) break;
        }
        // Run from the event loop, once the menus have gone.
        QTimer::singleShot(0, &window_, [window = &window_, item = QPointer<QAction>(item)] {
          if (item) window->RunShortcut(item);
        });
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QAction* ItemOf(const QKeyEvent& key) const {
    const QKeySequence pressed(key.keyCombination());
    for (const auto& [sequence, item] : items_)
      if (sequence == pressed) return item;
    return nullptr;
  }
  // A menu of the window: its parents lead to the window.
  bool OfTheWindow(const QWidget& menu) const {
    for (const QWidget* w = &menu; w != nullptr; w = w->parentWidget())
      if (w == &window_) return true;
    return false;
  }

  Tmko_m& window_;
  std::vector<std::pair<QKeySequence, QAction*>> items_;
};

// Every item of the menu and its submenus that has a shortcut.
void ShortcutItems(const QMenu* menu, std::vector<QAction*>& items) {
  for (QAction* action : menu->actions()) {
    if (auto* submenu = action->menu<QMenu*>()) {
      ShortcutItems(submenu, items);
    } else if (!action->shortcut().isEmpty()) {
      items.push_back(action);
    }
  }
}

QAction* AddItem(QMenu* menu, const char* name, const char* caption) {
  QAction* action = menu->addAction(QString::fromLatin1(caption));
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

void AddSeparator(QMenu* menu, const char* name) {
  menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

// Show Icon of one list.
void SwitchShowIcon(Tmko_m& window, QAction* item, TMko_ListView& list) {
  if (Refused(window)) return;
  // For the card list the captions are read from the card again.
  const Tmko_m::WorkScope work(window);
  item->setChecked(!item->isChecked());
  list.SetViewStyle(item->isChecked() ? core::vsIcon : core::vsReport);
  list.RefreshTitles();
}

// Popup menu opening: Copy and Delete offered when the list has a selected item.
void OfferCopyAndDelete(const Tmko_m::PopupItems& items, const TMko_ListView& list) {
  items.Copy->setEnabled(false);
  items.Delete->setEnabled(false);
  if (list.count() == 0) return;
  if (AnySelected(list)) {
    items.Copy->setEnabled(true);
    items.Delete->setEnabled(true);
  }
}

// A right click in a list that does not have the focus gives it the focus, running its Enter
// handler, before the popup menu opens. Where the window is not the active one the focus
// cannot move now, so the Enter handler is run here.
void FocusForPopup(TMko_ListView& list, const std::function<void()>& enter) {
  if (list.window()->focusWidget() == &list) return;
  list.setFocus(Qt::MouseFocusReason);
  if (QApplication::focusWidget() != &list) enter();
}

}  // namespace

QMenu* Tmko_m::PopupMenu(int index) const { return pages_->PopupMenu(index); }

void Tmko_m::BuildCardMenus() {
  // --- File and Edit menus ---------------------------------------------------------------
  connect(MemCardPSFile2, &QMenu::aboutToShow, this, &Tmko_m::MemCardPSFile2Click);
  connect(PsFilePsFile2, &QMenu::aboutToShow, this, &Tmko_m::PsFilePsFile2Click);
  connect(EditE1, &QMenu::aboutToShow, this, &Tmko_m::EditE1Click);
  connect(MemCardAccess1, &QAction::triggered, this, &Tmko_m::MemCardAccess1Click);
  connect(FileOpen1, &QAction::triggered, this, &Tmko_m::FileOpen1Click);
  connect(FileSave1, &QAction::triggered, this, &Tmko_m::FileSave1Click);
  connect(FileOpen11, &QAction::triggered, this, &Tmko_m::FileOpen11Click);
  connect(FileOpen21, &QAction::triggered, this, &Tmko_m::FileOpen21Click);
  connect(FileSave11, &QAction::triggered, this, &Tmko_m::FileSave11Click);
  connect(FileSave21, &QAction::triggered, this, &Tmko_m::FileSave21Click);
  connect(Copy5, &QAction::triggered, this, &Tmko_m::Copy5Click);
  connect(Delete5, &QAction::triggered, this, &Tmko_m::Delete5Click);

  // --- Popup menus ---------------------------------------------------------------------------
  // One table per list's menu (PopupMenu1..4), its rows in menu order: an item, run by a card
  // page command or a handler of the window and kept in Popup[i] at its place; a separator; or
  // the list's Show Icon item (ShowIcon[i], made with the main menu so that the View menu can
  // mirror it).
  using Place = QAction* PopupItems::*;
  enum class Kind { Item, Separator, ShowIcon };
  struct PopupRow {
    Kind kind;
    const char* name;
    const char* caption = nullptr;   // items only
    Place place = nullptr;           // items only: where Popup[i] keeps the item
    void (*run)(Tmko_m&) = nullptr;  // items only: the window's handler, or else
    CardCommand command{};           //   the card page command that runs the item
  };
  const auto item = [](const char* name, const char* caption, Place place, CardCommand command) {
    return PopupRow{Kind::Item, name, caption, place, nullptr, command};
  };
  const auto separator = [](const char* name) { return PopupRow{Kind::Separator, name}; };
  const auto iconItem = [](const char* name) { return PopupRow{Kind::ShowIcon, name}; };
  const auto exitItem = [](const char* name) {
    return PopupRow{Kind::Item, name, "Exit", &PopupItems::Exit,
                    [](Tmko_m& w) { w.ExitX1Click(); }};
  };
  using C = CardCommand;
  const std::array<std::vector<PopupRow>, kPageCount> popupRows{{
      {{Kind::Item, "MemAcc1", "Mem Acc", &PopupItems::MemAcc, [](Tmko_m& w) { w.MemAcc1Click(); }},
       separator("N2"),
       item("Copy1", "Copy", &PopupItems::Copy, C::CopyCardToFile),
       item("AllCopy1", "All Copy", &PopupItems::AllCopy, C::AllCopy),
       item("Delete1", "Delete", &PopupItems::Delete, C::Delete),
       separator("N3"),
       iconItem("ShowIcon1"),
       separator("N12"),
       exitItem("Exit2")},
      {item("FileOpen2", "File Open", &PopupItems::FileOpen, C::FileOpen),
       item("FileSave2", "File Save", &PopupItems::FileSave, C::FileSave), separator("N4"),
       item("Copy2", "Copy", &PopupItems::Copy, C::CopyFileToCard),
       item("AllCopy2", "All Copy", &PopupItems::AllCopy, C::AllCopy),
       item("Delete2", "Delete", &PopupItems::Delete, C::Delete), separator("N5"),
       iconItem("ShowIcon2"), separator("N13"), exitItem("Exit3")},
      {item("FileOpen3", "File Open", &PopupItems::FileOpen, C::FileOpen1),
       item("FileSave3", "File Save", &PopupItems::FileSave, C::FileSave1), separator("N6"),
       item("Copy3", "Copy", &PopupItems::Copy, C::Copy1To2),
       item("Delete3", "Delete", &PopupItems::Delete, C::DeleteFile), separator("N7"),
       iconItem("ShowIcon3"), separator("N10"), exitItem("Exit4")},
      {item("FileOpen4", "File Open", &PopupItems::FileOpen, C::FileOpen2),
       item("FileSave4", "File Save", &PopupItems::FileSave, C::FileSave2), separator("N8"),
       item("Copy4", "Copy", &PopupItems::Copy, C::Copy2To1),
       item("Delete4", "Delete", &PopupItems::Delete, C::DeleteFile), separator("N9"),
       iconItem("ShowIcon4"), separator("N11"), exitItem("Exit5")},
  }};
  for (std::size_t i = 0; i < popupRows.size(); ++i) {
    QMenu* menu = PopupMenu(static_cast<int>(i));
    for (const PopupRow& row : popupRows[i]) {
      switch (row.kind) {
        case Kind::Item: {
          QAction* action = AddItem(menu, row.name, row.caption);
          Popup[i].*row.place = action;
          connect(action, &QAction::triggered, this, [this, run = row.run, command = row.command] {
            if (run != nullptr) {
              run(*this);
            } else {
              pages_->Run(command);
            }
          });
          break;
        }
        case Kind::Separator:
          AddSeparator(menu, row.name);
          break;
        case Kind::ShowIcon:
          menu->addAction(ShowIcon[i]);
          break;
      }
    }
  }

  const std::array<void (Tmko_m::*)(), kPageCount> popupOpening{
      &Tmko_m::PopupMenu1Popup, &Tmko_m::PopupMenu2Popup, &Tmko_m::PopupMenu3Popup,
      &Tmko_m::PopupMenu4Popup};
  const std::array<TMko_ListView*, kPageCount> lists{Mko_ListView1(), Mko_ListView2(),
                                                     Mko_ListView3(), Mko_ListView4()};
  for (std::size_t i = 0; i < lists.size(); ++i) {
    QMenu* popup = PopupMenu(static_cast<int>(i));
    TMko_ListView* list = lists[i];
    connect(popup, &QMenu::aboutToShow, this, popupOpening[i]);
    // One way for all four lists: the list takes the focus first, then its menu opens.
    disconnect(list, &QWidget::customContextMenuRequested, nullptr, nullptr);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, popup,
            [this, popup, list, index = static_cast<int>(i)](const QPoint& at) {
              FocusForPopup(*list, [this, index] { pages_->EnterList(index); });
              popup->popup(list->viewport()->mapToGlobal(at));
            });
  }

  // --- Show Icon ---------------------------------------------------------------------------
  // The items are checkable, so Qt has inverted the check mark by the time triggered arrives;
  // the handlers do the inverting themselves (and ShowIcon5Click leaves its own mark alone).
  const std::array<void (Tmko_m::*)(), kPageCount> showIcon{
      &Tmko_m::ShowIcon1Click, &Tmko_m::ShowIcon2Click, &Tmko_m::ShowIcon3Click,
      &Tmko_m::ShowIcon4Click};
  for (std::size_t i = 0; i < ShowIcon.size(); ++i) {
    QAction* item = ShowIcon[i];
    connect(item, &QAction::triggered, this, [this, item, click = showIcon[i]] {
      item->setChecked(!item->isChecked());
      (this->*click)();
    });
  }
  connect(ShowIcon5, &QAction::triggered, this, [this] {
    ShowIcon5->setChecked(!ShowIcon5->isChecked());
    ShowIcon5Click();
  });

  // --- Shortcuts ---------------------------------------------------------------------------
  std::vector<QAction*> items;
  for (QAction* top : menuBar()->actions())
    if (auto* topMenu = top->menu<QMenu*>()) ShortcutItems(topMenu, items);
  auto* router = new ShortcutRouter(*this);
  for (QAction* item : items) {
    item->setShortcutContext(Qt::WidgetShortcut);
    item->installEventFilter(router);
    auto* key = new QShortcut(item->shortcut(), this);
    key->setObjectName(QStringLiteral("Key_") + item->objectName());
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, [this, item] { RunShortcut(item); });
    connect(key, &QShortcut::activatedAmbiguously, this, [this, item] { RunShortcut(item); });
  }
  new ShortcutPrecedence(*this, items);

  // --- Drag and drop -----------------------------------------------------------------------
  const std::array<bool (Tmko_m::*)(const QString&) const, kPageCount> dragOver{
      &Tmko_m::Mko_ListView1DragOver, &Tmko_m::Mko_ListView2DragOver,
      &Tmko_m::Mko_ListView3DragOver, &Tmko_m::Mko_ListView4DragOver};
  const std::array<void (Tmko_m::*)(const QString&), kPageCount> dragDrop{
      &Tmko_m::Mko_ListView1DragDrop, &Tmko_m::Mko_ListView2DragDrop,
      &Tmko_m::Mko_ListView3DragDrop, &Tmko_m::Mko_ListView4DragDrop};
  for (std::size_t i = 0; i < lists.size(); ++i) {
    lists[i]->OnDragOver = [this, over = dragOver[i]](TMko_ListView&, const QString& source) {
      return (this->*over)(source);
    };
    lists[i]->OnDragDrop = [this, drop = dragDrop[i]](TMko_ListView&, const QString& source) {
      (this->*drop)(source);
    };
  }
}

// --- Shortcut rule -----------------------------------------------------------------------

void Tmko_m::RunShortcut(QAction* item) {
  std::vector<QMenu*> menus;  // from the item's own menu up to the menu bar
  for (QMenu* menu = ParentMenu(item); menu != nullptr; menu = ParentMenu(menu->menuAction()))
    menus.push_back(menu);
  for (auto it = menus.rbegin(); it != menus.rend(); ++it) {
    QMenu* menu = *it;
    if (!menu->menuAction()->isEnabled()) return;
    if (menu == MemCardPSFile2) {
      MemCardPSFile2Click();
    } else if (menu == PsFilePsFile2) {
      PsFilePsFile2Click();
    } else if (menu == EditE1) {
      EditE1Click();
    } else if (menu == Menu1) {
      Menu1Click();
    }
    if (!menu->menuAction()->isEnabled()) return;
  }
  if (item->isEnabled()) item->trigger();
}

// --- File menu ---------------------------------------------------------------------------

void Tmko_m::MemCardPSFile2Click() {
  FileSave1->setEnabled(pages_->Offered(CardCommand::FileSave));
}

void Tmko_m::PsFilePsFile2Click() {
  FileSave11->setEnabled(pages_->Offered(CardCommand::FileSave1));
  FileSave21->setEnabled(pages_->Offered(CardCommand::FileSave2));
}

void Tmko_m::RunFileCommand(int page, CardCommand command, int enteredList) {
  if (Refused(*this)) return;
  SelectTab(page);
  pages_->Run(command);
  if (enteredList >= 0) pages_->EnterList(enteredList);
}

void Tmko_m::MemCardAccess1Click() { RunFileCommand(0, CardCommand::MemCardAccess); }
void Tmko_m::FileOpen1Click() { RunFileCommand(0, CardCommand::FileOpen, 1); }
void Tmko_m::FileSave1Click() { RunFileCommand(0, CardCommand::FileSave); }
void Tmko_m::FileOpen11Click() { RunFileCommand(1, CardCommand::FileOpen1, 2); }
void Tmko_m::FileOpen21Click() { RunFileCommand(1, CardCommand::FileOpen2, 3); }
void Tmko_m::FileSave11Click() { RunFileCommand(1, CardCommand::FileSave1); }
void Tmko_m::FileSave21Click() { RunFileCommand(1, CardCommand::FileSave2); }

// --- Edit menu ---------------------------------------------------------------------------

void Tmko_m::EditE1Click() {
  Copy5->setEnabled(false);
  Delete5->setEnabled(false);
  const auto offerBoth = [this] {
    Copy5->setEnabled(true);
    Delete5->setEnabled(true);
  };
  switch (TabSet1->currentIndex()) {
    case 0: {
      const TMko_ListView& card = *Mko_ListView1();
      const TMko_ListView& file = *Mko_ListView2();
      if (pages_->Offered(CardCommand::CopyCardToFile)) {
        if (card.count() == 0) return;
        if (AnySelected(card)) offerBoth();
      }
      if (pages_->Offered(CardCommand::CopyFileToCard)) {
        if (file.count() == 0) return;
        if (AnySelected(file)) offerBoth();
      }
      // The file list while the card has not been read: Delete, not Copy.
      if (!Delete5->isEnabled() && pages_->Offered(CardCommand::Delete) && file.count() > 0 &&
          AnySelected(file))
        Delete5->setEnabled(true);
      break;
    }
    case 1: {
      const TMko_ListView& one = *Mko_ListView3();
      const TMko_ListView& two = *Mko_ListView4();
      if (pages_->Offered(CardCommand::Copy1To2)) {
        if (one.count() == 0) return;
        if (AnySelected(one)) offerBoth();
      }
      if (pages_->Offered(CardCommand::Copy2To1) && two.count() > 0 && AnySelected(two))
        offerBoth();
      break;
    }
    default:
      break;
  }
}

void Tmko_m::Copy5Click() {
  if (Refused(*this)) return;
  // The two copy buttons of a page are never enabled together: one copy at most.
  switch (TabSet1->currentIndex()) {
    case 0:
      if (pages_->Offered(CardCommand::CopyCardToFile)) {
        pages_->Run(CardCommand::CopyCardToFile);
      } else if (pages_->Offered(CardCommand::CopyFileToCard)) {
        pages_->Run(CardCommand::CopyFileToCard);
      }
      break;
    case 1:
      if (pages_->Offered(CardCommand::Copy1To2)) {
        pages_->Run(CardCommand::Copy1To2);
      } else if (pages_->Offered(CardCommand::Copy2To1)) {
        pages_->Run(CardCommand::Copy2To1);
      }
      break;
    default:
      break;
  }
}

void Tmko_m::Delete5Click() {
  if (Refused(*this)) return;
  switch (TabSet1->currentIndex()) {
    case 0:
      pages_->Run(CardCommand::Delete);
      break;
    case 1:
      pages_->Run(CardCommand::DeleteFile);
      break;
    default:
      break;
  }
}

// --- Popup menus -------------------------------------------------------------------------

void Tmko_m::MemAcc1Click() {
  if (Refused(*this)) return;
  pages_->Run(CardCommand::MemCardAccess);
  pages_->ClickList(0);
}

void Tmko_m::PopupMenu1Popup() {
  Popup[0].AllCopy->setEnabled(pages_->Offered(CardCommand::AllCopy));
  OfferCopyAndDelete(Popup[0], *Mko_ListView1());
}

void Tmko_m::PopupMenu2Popup() {
  Popup[1].AllCopy->setEnabled(pages_->Offered(CardCommand::AllCopy));
  OfferCopyAndDelete(Popup[1], *Mko_ListView2());
  // No copy into the card before it has been read.
  if (!pages_->Offered(CardCommand::CopyFileToCard)) Popup[1].Copy->setEnabled(false);
}

void Tmko_m::PopupMenu3Popup() { OfferCopyAndDelete(Popup[2], *Mko_ListView3()); }
void Tmko_m::PopupMenu4Popup() { OfferCopyAndDelete(Popup[3], *Mko_ListView4()); }

// --- Show Icon -----------------------------------------------------------------------------

void Tmko_m::ShowIcon1Click() { SwitchShowIcon(*this, ShowIcon[0], *Mko_ListView1()); }
void Tmko_m::ShowIcon2Click() { SwitchShowIcon(*this, ShowIcon[1], *Mko_ListView2()); }
void Tmko_m::ShowIcon3Click() { SwitchShowIcon(*this, ShowIcon[2], *Mko_ListView3()); }
void Tmko_m::ShowIcon4Click() { SwitchShowIcon(*this, ShowIcon[3], *Mko_ListView4()); }

void Tmko_m::ShowIcon5Click() {
  switch (TabSet1->currentIndex()) {
    case 0:
      if (pages_->Offered(CardCommand::CopyCardToFile) && Mko_ListView1()->ContentsAssigned()) {
        ShowIcon1Click();
      } else if ((pages_->Offered(CardCommand::CopyFileToCard) &&
                  Mko_ListView2()->ContentsAssigned()) ||
                 (!Mko_ListView1()->ContentsAssigned() && pages_->Offered(CardCommand::Delete))) {
        ShowIcon2Click();
      }
      break;
    case 1:
      if (pages_->Offered(CardCommand::Copy1To2)) {
        ShowIcon3Click();
      } else if (pages_->Offered(CardCommand::Copy2To1)) {
        ShowIcon4Click();
      }
      break;
    default:
      break;
  }
}

}  // namespace gui
