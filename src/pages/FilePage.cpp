#include "pages/FilePage.h"

#include <QLabel>
#include <QPushButton>

#include "pages/PageLayout.h"
#include "view/widgets/TMko_ListView.h"
#include "window/HelpContext.h"
#include "window/TImage.h"
#include "window/TProgressBar.h"
#include "window/TRadioGroup.h"

namespace gui {

FilePage::FilePage(Tmko_m& window, QWidget* parent) : QWidget(parent), window_(window) {
  using namespace layout;
  setObjectName(QStringLiteral("F_F"));
  resize(kPageWidth, kPageHeight);
  SetHelpContext(this, kHelpContext);

  Label13 = Label(this, "Label13", QStringLiteral("PS FileData 1 (&1)"), 8, 8, 0);
  Label25 = TextLabel(this, "Label25", 104, 8, 369);
  Image4 = Image(this, "Image4", 16, 24, 32, 32);
  Label14 = TextLabel(this, "Label14", 56, 40, 417);
  Mko_ListView3 = ListView(this, "Mko_ListView3", 8, 56, kHelpContext);
  Label13->setBuddy(Mko_ListView3);

  Label16 = Label(this, "Label16", QStringLiteral("PS File Data 2 (&2)"), 8, 208, 0);
  Label26 = TextLabel(this, "Label26", 104, 208, 369);
  Image5 = Image(this, "Image5", 16, 224, 31, 31);
  Label15 = TextLabel(this, "Label15", 56, 240, 417);
  Mko_ListView4 = ListView(this, "Mko_ListView4", 8, 256, kHelpContext);
  Label16->setBuddy(Mko_ListView4);

  Button8 = Button(this, "Button8", QStringLiteral("File Open 1(&O)"), 8, true, kHelpContext);
  Button2 = Button(this, "Button2", QStringLiteral("File Open 2(&P)"), 64, true, kHelpContext);
  Button9 = Button(this, "Button9", QStringLiteral("File Save 1(&S)"), 120, false, kHelpContext);
  Button5 = Button(this, "Button5", QStringLiteral("File Save 2(&A)"), 176, false, kHelpContext);
  Button4 = Button(this, "Button4", QStringLiteral("Copy 1→2(&D)"), 232, false, kHelpContext);
  Button3 = Button(this, "Button3", QStringLiteral("Copy 2→1(&U)"), 288, false, kHelpContext);
  Button6 = Button(this, "Button6", QStringLiteral("Delete(&L)"), 344, false, kHelpContext);

  ProgressBar1 = ProgressBar(this, "ProgressBar1", 8, 398, 100);
  ProgressBar2 = ProgressBar(this, "ProgressBar2", 320, 398, 64);

  SetTabChain({Mko_ListView3, Mko_ListView4, Button8, Button2, Button9, Button5, Button4, Button3,
               Button6});
}

QWidget* FilePage::DefaultFocus() const { return Button8; }

}  // namespace gui
