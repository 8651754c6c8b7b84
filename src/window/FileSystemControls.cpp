#include "window/FileSystemControls.h"

#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/DirectoryWalk.h"

namespace gui {
namespace {

namespace fs = std::filesystem;

constexpr int kPathRole = Qt::UserRole;

QString Shown(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}
std::string Bytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

// path made absolute and lexically clean, without a trailing "/" (but for the root).
std::string CleanDirectory(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
  if (ec) p = fs::path(path);
  std::string clean = p.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean.empty() ? std::string("/") : clean;
}

std::string CurrentDirectory() {
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  return ec ? std::string("/") : current.string();
}

// Whether dir is root or lies below it.
bool IsWithin(const std::string& dir, const std::string& root) {
  if (root == "/") return !dir.empty() && dir.front() == '/';
  return dir == root || (dir.size() > root.size() && dir.compare(0, root.size(), root) == 0 &&
                         dir[root.size()] == '/');
}

// The subdirectories of dir (links to directories included, hidden names not), sorted without
// regard to case; none when dir cannot be read.
std::vector<std::string> Subdirectories(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    std::error_code statError;
    if (it->is_directory(statError)) names.push_back(name);
  }
  platform::SortFileList(names);
  return names;
}

// Only a regular file (links followed) can hold a card image. A FIFO, socket or device node whose
// name matches the mask is left out: reading one can wait for ever, and opening some devices
// for writing, as the loader does, acts on the device.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The mount points as last read by TDriveComboBox::MountPoints (empty until then).
std::vector<std::string>& LastMountPoints() {
  static std::vector<std::string> roots;
  return roots;
}

const std::vector<std::string>& KnownMountPoints() {
  if (LastMountPoints().empty()) TDriveComboBox::MountPoints();
  return LastMountPoints();
}

}  // namespace

// --- TDirectoryListBox ---------------------------------------------------------------------

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(false);
  setIndentation(12);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  connect(this, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item) { Activated(item); });
  // Nothing links to the list yet: the directory is taken, its tree built once it is wanted.
  startDirectory_ = CurrentDirectory();
  directory_ = CleanDirectory(startDirectory_);
}

const std::string& TDirectoryListBox::Drive() const {
  if (!drive_) drive_ = TDriveComboBox::DriveOf(startDirectory_);
  return *drive_;
}

void TDirectoryListBox::drawBranches(QPainter* /*painter*/, const QRect& /*rect*/,
                                     const QModelIndex& /*index*/) const {}

void TDirectoryListBox::showEvent(QShowEvent* event) {
  if (!built_) Rebuild();
  QTreeWidget::showEvent(event);
}

void TDirectoryListBox::changeEvent(QEvent* event) {
  QTreeWidget::changeEvent(event);
  // The next rebuild takes the icons of the new style.
  if (event->type() == QEvent::StyleChange) {
    openIcon_ = QIcon();
    closedIcon_ = QIcon();
  }
}

void TDirectoryListBox::SetDirectory(const std::string& path) {
  const std::string dir = CleanDirectory(path);
  if (dir == directory_) {
    if (!built_) Rebuild();
    return;
  }
  directory_ = dir;
  Rebuild();
  if (fileList_ != nullptr) fileList_->SetDirectory(directory_);
  ShowInLabel();
  emit Change();
}

void TDirectoryListBox::SetDrive(const std::string& root) {
  drive_ = CleanDirectory(root);
  if (directory_ == *drive_) {
    Rebuild();
    return;
  }
  SetDirectory(*drive_);
}

void TDirectoryListBox::SetFileList(TFileListBox* list) {
  fileList_ = list;
  if (fileList_ != nullptr) fileList_->SetDirectoryLater(directory_);
}

void TDirectoryListBox::SetDirLabel(QLabel* label) {
  dirLabel_ = label;
  ShowInLabel();
}

void TDirectoryListBox::ShowInLabel() {
  if (dirLabel_ == nullptr) return;
  const QString text = Shown(directory_);
  const int room = dirLabel_->width();
  // A path too long for the caption loses its middle, as a minimised file name does.
  dirLabel_->setText(
      room > 0 ? QFontMetrics(dirLabel_->font()).elidedText(text, Qt::ElideMiddle, room) : text);
}

void TDirectoryListBox::Rebuild() {
  built_ = true;
  clear();
  // The tree starts at the drive's root when the directory lies on that drive, else at "/".
  const std::string root = IsWithin(directory_, Drive()) ? Drive() : std::string("/");
  if (openIcon_.isNull()) openIcon_ = style()->standardIcon(QStyle::SP_DirOpenIcon);
  if (closedIcon_.isNull()) closedIcon_ = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const QIcon& open = openIcon_;
  const QIcon& closed = closedIcon_;

  const auto add = [&](QTreeWidgetItem* parent, const std::string& path, const QString& text,
                       const QIcon& icon) {
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setIcon(0, icon);
    item->setData(0, kPathRole, QByteArray::fromStdString(path));
    return item;
  };

  QTreeWidgetItem* current = add(nullptr, root, Shown(root), open);
  std::string path = root;
  if (directory_.size() > root.size()) {
    std::string rest = directory_.substr(root == "/" ? 1 : root.size() + 1);
    std::size_t start = 0;
    while (start < rest.size()) {
      std::size_t end = rest.find('/', start);
      if (end == std::string::npos) end = rest.size();
      const std::string name = rest.substr(start, end - start);
      if (path != "/") path += '/';
      path += name;
      current = add(current, path, Shown(name), open);
      start = end + 1;
    }
  }
  for (const std::string& name : Subdirectories(directory_)) {
    add(current, directory_ == "/" ? "/" + name : directory_ + "/" + name, Shown(name), closed);
  }
  expandAll();
  setCurrentItem(current);
  scrollToItem(current);
}

void TDirectoryListBox::Activated(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  SetDirectory(item->data(0, kPathRole).toByteArray().toStdString());
}

// --- TDriveComboBox -------------------------------------------------------------------------

TDriveComboBox::TDriveComboBox(QWidget* parent)
    : QComboBox(parent), startDirectory_(CurrentDirectory()) {
  connect(this, &QComboBox::currentIndexChanged, this, &TDriveComboBox::Chosen);
}

void TDriveComboBox::EnsureFilled() {
  if (filled_) return;
  filled_ = true;
  Fill(DriveOf(startDirectory_), KnownMountPoints());
}

void TDriveComboBox::showEvent(QShowEvent* event) {
  EnsureFilled();
  QComboBox::showEvent(event);
}

std::vector<std::string> TDriveComboBox::MountPoints() {
  std::vector<std::string> roots{"/"};
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const std::string root = CleanDirectory(Bytes(volume.rootPath()));
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  std::sort(roots.begin() + 1, roots.end());
  LastMountPoints() = roots;
  return roots;
}

std::string TDriveComboBox::DriveOf(const std::string& path) {
  const std::string dir = CleanDirectory(path);
  std::string best = "/";
  for (const std::string& root : KnownMountPoints()) {
    if (IsWithin(dir, root) && root.size() > best.size()) best = root;
  }
  return best;
}

void TDriveComboBox::Fill(const std::string& current, const std::vector<std::string>& roots) {
  const QSignalBlocker quiet(this);
  clear();
  for (const std::string& root : roots) addItem(Shown(root), QByteArray::fromStdString(root));
  int index = findData(QByteArray::fromStdString(current));
  if (index < 0) {
    addItem(Shown(current), QByteArray::fromStdString(current));
    index = count() - 1;
  }
  setCurrentIndex(index);
}

std::string TDriveComboBox::Drive() const {
  // Until the list is filled, the drive it will start on.
  if (!filled_) return DriveOf(startDirectory_);
  return currentData().toByteArray().toStdString();
}

void TDriveComboBox::SetDrive(const std::string& root) {
  EnsureFilled();
  const std::string clean = CleanDirectory(root);
  int index = findData(QByteArray::fromStdString(clean));
  if (index < 0) {
    addItem(Shown(clean), QByteArray::fromStdString(clean));
    index = count() - 1;
  }
  setCurrentIndex(index);
}

void TDriveComboBox::showPopup() {
  EnsureFilled();
  Fill(Drive(), MountPoints());
  QComboBox::showPopup();
}

void TDriveComboBox::Chosen(int index) {
  if (index < 0) return;
  if (dirList_ != nullptr) dirList_->SetDrive(Drive());
  emit Change();
}

// --- TFilterComboBox ------------------------------------------------------------------------

TFilterComboBox::TFilterComboBox(const QString& filter, QWidget* parent) : QComboBox(parent) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) addItem(parts.at(i), parts.at(i + 1));
  connect(this, &QComboBox::currentIndexChanged, this, &TFilterComboBox::Chosen);
}

QString TFilterComboBox::Mask() const { return currentData().toString(); }

void TFilterComboBox::Chosen(int index) {
  if (index < 0) return;
  if (fileList_ != nullptr) fileList_->SetMask(Bytes(Mask()));
  emit Change();
}

// --- TFileListBox ---------------------------------------------------------------------------

int TFileListBox::Rows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_;
}

QVariant TFileListBox::Rows::data(const QModelIndex& index, int role) const {
  const auto row = static_cast<std::size_t>(index.row());
  if (!index.isValid() || index.row() >= shown_ || row >= entries_.size() ||
      role != Qt::DisplayRole)
    return {};
  return Shown(entries_[row]);
}

void TFileListBox::Rows::Reset() {
  beginResetModel();
  shown_ = static_cast<int>(std::min<std::size_t>(entries_.size(), INT_MAX));
  endResetModel();
}

TFileListBox::TFileListBox(QWidget* parent) : QListView(parent) {
  rows_ = new Rows(entries_, this);
  setModel(rows_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(true);
}

void TFileListBox::SetDirectory(const std::string& dir) {
  if (dir == directory_) {
    ReadIfStale();
    return;
  }
  directory_ = dir;
  Update();
}

void TFileListBox::SetDirectoryLater(const std::string& dir) {
  if (dir == directory_) return;
  directory_ = dir;
  stale_ = true;
}

void TFileListBox::ReadIfStale() const {
  // Reading fills the shown list as well: the object itself was never const.
  if (stale_) const_cast<TFileListBox*>(this)->Update();
}

const std::vector<std::string>& TFileListBox::Entries() const {
  ReadIfStale();
  return entries_;
}

void TFileListBox::showEvent(QShowEvent* event) {
  ReadIfStale();
  QListView::showEvent(event);
}

void TFileListBox::SetMask(const std::string& mask) {
  if (mask == mask_) return;
  mask_ = mask;
  Update();
}

void TFileListBox::Update() {
  stale_ = false;
  entries_.clear();
  if (!directory_.empty()) {
    for (std::string& name : platform::ListMatchingFiles(directory_, mask_))
      if (IsRegularFile(platform::EntryPath(directory_, name))) entries_.push_back(std::move(name));
  }
  Show();
}

void TFileListBox::Clear() {
  stale_ = false;
  entries_.clear();
  Show();
}

void TFileListBox::AddEntries(const std::vector<std::string>& entries) {
  ReadIfStale();
  for (const std::string& entry : entries)
    if (IsRegularFile(platform::EntryPath(directory_, entry))) entries_.push_back(entry);
  platform::SortFileList(entries_);
  Show();
}

void TFileListBox::AddFoundEntries(std::vector<std::string> entries) {
  ReadIfStale();
  if (entries_.empty()) {
    entries_ = std::move(entries);
  } else {
    entries_.insert(entries_.end(), std::make_move_iterator(entries.begin()),
                    std::make_move_iterator(entries.end()));
  }
  platform::SortFileList(entries_);
  Show();
}

void TFileListBox::Show() { rows_->Reset(); }

int TFileListBox::count() const { return rows_->rowCount(); }

QString TFileListBox::Text(int row) const {
  return rows_->data(rows_->index(row), Qt::DisplayRole).toString();
}

}  // namespace gui
