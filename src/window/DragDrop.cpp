// Drag and drop between the two lists of a card page. A list takes a drop only from the other
// list of its page, recognised by its name; the card list only once the card has been read.
// A drop runs the page's copy command into the list it fell on, whatever the enabled state of
// the page's copy buttons; the command copies the source's selected saves.
#include <QString>

#include "view/TMko_ListView.h"
#include "window/CardPages.h"
#include "window/Tmko_m.h"

namespace gui {
namespace {

// No drop while a card read, load or transfer runs, or in the busy state.
bool DropsRefused(const Tmko_m& window) { return window.Working() || window.Busy(); }

}  // namespace

bool Tmko_m::Mko_ListView1DragOver(const QString& source) const {
  return !DropsRefused(*this) && source == QLatin1String("Mko_ListView2") &&
         Mko_ListView1()->ContentsAssigned();
}

bool Tmko_m::Mko_ListView2DragOver(const QString& source) const {
  return !DropsRefused(*this) && source == QLatin1String("Mko_ListView1");
}

bool Tmko_m::Mko_ListView3DragOver(const QString& source) const {
  return !DropsRefused(*this) && source == QLatin1String("Mko_ListView4");
}

bool Tmko_m::Mko_ListView4DragOver(const QString& source) const {
  return !DropsRefused(*this) && source == QLatin1String("Mko_ListView3");
}

// The drop's command runs after the drag has ended (see TMko_ListView), so the rules are asked
// once more: the state may have changed meanwhile.
void Tmko_m::Mko_ListView1DragDrop(const QString& source) {
  if (Mko_ListView1DragOver(source)) pages_->Run(CardCommand::CopyFileToCard);
}

void Tmko_m::Mko_ListView2DragDrop(const QString& source) {
  if (Mko_ListView2DragOver(source)) pages_->Run(CardCommand::CopyCardToFile);
}

void Tmko_m::Mko_ListView3DragDrop(const QString& source) {
  if (Mko_ListView3DragOver(source)) pages_->Run(CardCommand::Copy2To1);
}

void Tmko_m::Mko_ListView4DragDrop(const QString& source) {
  if (Mko_ListView4DragOver(source)) pages_->Run(CardCommand::Copy1To2);
}

}  // namespace gui
