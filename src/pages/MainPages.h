#pragma once
// The main window's two card pages as the window sees them (window/CardPages.h): the memory
// card and file page M_F and the file and file page F_F, with the menus of their lists.
#include <QWidget>
#include <memory>

#include "window/CardPages.h"

namespace gui {

class CardWindow;

// Makes M_F and F_F in pageArea (in that order, so they come first in the tab order), both
// working with window. The factory to hand to the Tmko_m constructor.
std::unique_ptr<CardPages> MakeCardPages(CardWindow& window, QWidget* pageArea);

}  // namespace gui
