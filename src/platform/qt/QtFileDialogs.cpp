#include "platform/qt/QtFileDialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace platform {
namespace {

QString PathFromBytes(const std::string& path) { return QFile::decodeName(path.c_str()); }
std::string PathToBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

void PrepareDialog(QFileDialog& dialog, const std::string& filter) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const QStringList filters = QtNameFilters(filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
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
                                                   const std::string& dir,
                                                   int* chosenFilterIndex) {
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
    *chosenFilterIndex = static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter()));
  return PathToBytes(dialog.selectedFiles().front());
}

}  // namespace platform
