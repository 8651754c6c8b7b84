#include "pages/MemCardPage.h"

#include <QLabel>
#include <QPushButton>

#include "pages/PageLayout.h"
#include "view/widgets/TMko_ListView.h"
#include "window/HelpContext.h"
#include "window/TImage.h"
#include "window/TProgressBar.h"
#include "window/TRadioGroup.h"

namespace gui {

MemCardPage::MemCardPage(Tmko_m& window, QWidget* parent) : QWidget(parent), window_(window) {
  using namespace layout;
  setObjectName(QStringLiteral("M_F"));
  resize(kPageWidth, kPageHeight);

  Label2 = Label(this, "Label2", QStringLiteral("PS MemoryCard(&C)"), 8, 8, 0);
  Image1 = Image(this, "Image1", 16, 24, 32, 32);
  Label4 = TextLabel(this, "Label4", 56, 40, 417);
  Mko_ListView1 = ListView(this, "Mko_ListView1", 8, 56, kHelpContext);
  // ANtUse before JobType: the card accessor is created with it.
  Mko_ListView1->ANtUse = false;
  Mko_ListView1->SetJobType(view::jtMemCard);
  Label2->setBuddy(Mko_ListView1);

  Label3 = Label(this, "Label3", QStringLiteral("PS File Data(&I)"), 8, 208, 0);
  Label27 = TextLabel(this, "Label27", 96, 208, 377);
  Image2 = Image(this, "Image2", 16, 224, 31, 31);
  Label5 = TextLabel(this, "Label5", 56, 240, 417);
  Mko_ListView2 = ListView(this, "Mko_ListView2", 8, 256, kHelpContext);
  Label3->setBuddy(Mko_ListView2);

  MemCard_Acc = Button(this, "MemCard_Acc", QStringLiteral("MemCard Access(&M)"), 8, true, kHelpContext);
  File_Open = Button(this, "File_Open", QStringLiteral("File Open(&O)"), 64, true, kHelpContext);
  File_Save = Button(this, "File_Save", QStringLiteral("File Save(&S)"), 120, false, kHelpContext);
  MtoF = Button(this, "MtoF", QStringLiteral("Copy M→F(&D)"), 176, false, kHelpContext);
  FtoM = Button(this, "FtoM", QStringLiteral("Copy F→M(&U)"), 232, false, kHelpContext);
  alcopyb = Button(this, "alcopyb", QStringLiteral("All Copy(&A)"), 288, false, kHelpContext);
  Delb = Button(this, "Delb", QStringLiteral("Delete(&L)"), 344, false, kHelpContext);

  ProBar1 = ProgressBar(this, "ProBar1", 8, 398, 0);
  ProBar2 = ProgressBar(this, "ProBar2", 320, 398, 64);

  SetTabChain({MemCard_Acc, Mko_ListView1, Mko_ListView2, File_Open, File_Save, MtoF, FtoM,
               alcopyb, Delb});
}

QWidget* MemCardPage::DefaultFocus() const { return MemCard_Acc; }

void MemCardPage::LoadPageFileData() {
  // TODO(memory card page): the load of the file view (disable FtoM, stop Timer1,
  // Mko_ListView2->LoadContents(), then on success Label27, the active control and
  // FocusFirstSave; start Timer1) comes with the page's commands.
}

}  // namespace gui
