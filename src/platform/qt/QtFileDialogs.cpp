#include "platform/qt/QtFileDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>

#include <algorithm>
#include <vector>

namespace platform {
namespace {

QString PathFromBytes(const std::string& path) { return QFile::decodeName(path.c_str()); }
std::string PathToBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The masks the dialog lists files by for each filter, in filter order. The mask "*.*" stands
// for every file, as it does on the platform these filters come from; here a name would need a
// dot to match it, so it lists by "*" instead (the filter's caption stays as given).
std::vector<QStringList> ListingMasks(const std::string& filter) {
  std::vector<QStringList> masks;
  for (const FileFilter& entry : ParseFileFilter(filter)) {
    QStringList list =
        QString::fromStdString(entry.masks).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& mask : list) {
      mask = mask.trimmed();
      if (mask == QLatin1String("*.*")) mask = QStringLiteral("*");
    }
    masks.push_back(list);
  }
  return masks;
}

// Lists the files of the chosen filter by its listing masks. The dialog sets its own masks
// from the filter's caption whenever a filter is chosen (by the user or selectNameFilter); the
// listing masks are put in after that, once the choice has been handled.
void ListEveryFileForStarDotStar(QFileDialog& dialog, const std::string& filter) {
  const std::vector<QStringList> masks = ListingMasks(filter);
  const bool anyStarDotStar = std::any_of(masks.begin(), masks.end(), [](const QStringList& list) {
    return list.contains(QStringLiteral("*"));
  });
  auto* model = dialog.findChild<QFileSystemModel*>();
  auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  if (!anyStarDotStar || model == nullptr || types == nullptr) return;
  const auto apply = [model, types, masks] {
    const int index = types->currentIndex();
    if (index >= 0 && static_cast<std::size_t>(index) < masks.size() &&
        masks[static_cast<std::size_t>(index)].contains(QStringLiteral("*")))
      model->setNameFilters(masks[static_cast<std::size_t>(index)]);
  };
  QObject::connect(types, &QComboBox::currentIndexChanged, model, apply, Qt::QueuedConnection);
  apply();
}

void PrepareDialog(QFileDialog& dialog, const std::string& filter) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const QStringList filters = QtNameFilters(filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  ListEveryFileForStarDotStar(dialog, filter);
}

// Shows the directory of start, offering the file start names when it is not a directory.
void StartAt(QFileDialog& dialog, const QString& start) {
  if (start.isEmpty()) return;
  const QFileInfo info(start);
  if (info.isDir()) {
    dialog.setDirectory(start);
  } else {
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
  }
}

}  // namespace

QStringList QtNameFilters(const std::string& filter) {
  QStringList out;
  for (const FileFilter& entry : ParseFileFilter(filter)) {
    const QString description = QString::fromStdString(entry.description).trimmed();
    QString masks = QString::fromStdString(entry.masks);
    masks.replace(QLatin1Char(';'), QLatin1Char(' '));
    masks = masks.simplified();
    const QString suffix = QLatin1Char('(') + masks + QLatin1Char(')');
    out << (description.endsWith(suffix) ? description : description + QLatin1Char(' ') + suffix);
  }
  return out;
}

std::optional<std::string> QtFileDialogs::OpenFile(const std::string& title,
                                                   const std::string& filter,
                                                   const std::string& start) {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(title.empty() ? QFileDialog::tr("Open") : QString::fromStdString(title));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  PrepareDialog(dialog, filter);
  StartAt(dialog, PathFromBytes(start));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return PathToBytes(dialog.selectedFiles().front());
}

std::optional<std::string> QtFileDialogs::SaveFile(const std::string& title,
                                                   const std::string& filter,
                                                   const std::string& defaultName,
                                                   const std::string& dir, int* chosenFilterIndex) {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(title.empty() ? QFileDialog::tr("Save As") : QString::fromStdString(title));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  PrepareDialog(dialog, filter);
  const QString name = PathFromBytes(defaultName);
  if (!dir.empty()) dialog.setDirectory(PathFromBytes(dir));
  if (!name.isEmpty()) {
    if (QFileInfo(name).isAbsolute()) {
      StartAt(dialog, name);
    } else {
      dialog.selectFile(name);
    }
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  if (chosenFilterIndex)
    *chosenFilterIndex =
        static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter()));
  return PathToBytes(dialog.selectedFiles().front());
}

}  // namespace platform
