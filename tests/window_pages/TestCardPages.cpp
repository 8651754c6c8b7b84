// The windows of test_window_pages are made with the program's card pages.
#include "pages/MainPages.h"
#include "support/MainWindowFixtures.h"

namespace windowtest {

gui::CardPagesFactory TestCardPages() { return gui::MakeCardPages; }

}  // namespace windowtest
