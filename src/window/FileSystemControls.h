#pragma once
// The file-system browsing controls of the search page, linked the way a file-open panel is:
//
//   TDriveComboBox --drive--> TDirectoryListBox --directory--> TFileListBox <--mask--
//   TFilterComboBox
//                                     |
//                                     +--directory--> caption label
//
// A drive is a mount point: the file system root "/" and the mounted file systems. Choosing a
// drive moves the directory list to its root; choosing a directory in the list moves the file
// list there and writes the directory into the caption; choosing a file type sets the file
// list's mask. Each link is set with the upstream control's Set...() and holds a plain pointer
// to a sibling control (all of them belong to one page and go together).
//
// Paths use "/" and are absolute; a directory path never ends in "/" except the root itself.
// Names and masks are the file system's bytes (std::string); the controls show them decoded
// with QFile::decodeName.
#include <QAbstractListModel>
#include <QComboBox>
#include <QIcon>
#include <QListView>
#include <QString>
#include <QTreeWidget>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace gui {

class TFileListBox;

// The directory tree of one drive: the drive's root, the directories down to the current one,
// and the current directory's subdirectories (names beginning with "." are hidden). Double
// click or Enter on a directory makes it the current one.
class TDirectoryListBox : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TDirectoryListBox(QWidget* parent);

  const std::string& Directory() const { return directory_; }
  // Makes path (made absolute and clean) the current directory; when it changes, the tree is
  // rebuilt, the linked file list and caption follow, and Change is emitted. A directory that
  // cannot be read is shown without subdirectories.
  void SetDirectory(const std::string& path);
  // The drive whose tree is shown: its root becomes the current directory.
  const std::string& Drive() const;
  void SetDrive(const std::string& root);

  void SetFileList(TFileListBox* list);
  void SetDirLabel(QLabel* label);

 signals:
  void Change();

 protected:
  // The tree of the directory the list starts in is built when the list is first shown (or
  // when a directory or drive is set before that).
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Every level is always open: no expand or collapse marks are drawn.
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

 private:
  void Rebuild();
  void ShowInLabel();
  void Activated(QTreeWidgetItem* item);

  // The drive: the mount point the list started in until SetDrive, worked out when first
  // wanted (reading the mount table is a good part of making the list).
  mutable std::optional<std::string> drive_;
  std::string startDirectory_;
  std::string directory_;
  bool built_ = false;
  // The style's folder icons, taken once (again after a change of style).
  QIcon openIcon_;
  QIcon closedIcon_;
  TFileListBox* fileList_ = nullptr;
  QLabel* dirLabel_ = nullptr;
};

// The drive list: "/" first, then the other mounted file systems by path. Choosing one sets
// the linked directory list's drive.
class TDriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TDriveComboBox(QWidget* parent);

  // The mount points offered, "/" first, read from the system (each call reads them again).
  static std::vector<std::string> MountPoints();
  // The mount point that holds path (the longest offered one that is path or above it), among
  // the mount points as last read (read once when none have been yet).
  static std::string DriveOf(const std::string& path);

  std::string Drive() const;
  // Chooses root (added to the list when it is not there yet).
  void SetDrive(const std::string& root);
  void SetDirList(TDirectoryListBox* list) { dirList_ = list; }

  // The list is read again each time it opens, so that a file system mounted since shows.
  void showPopup() override;

 signals:
  void Change();

 protected:
  // The mount points are first read when the list is first shown (or a drive is set): reading
  // them is most of what making the list costs.
  void showEvent(QShowEvent* event) override;

 private:
  void EnsureFilled();
  void Fill(const std::string& current, const std::vector<std::string>& roots);
  void Chosen(int index);

  TDirectoryListBox* dirList_ = nullptr;
  // The directory the program started in: its drive is the one chosen at first.
  std::string startDirectory_;
  bool filled_ = false;
};

// The file type list, filled from a filter "Description|mask|Description|mask|...". Choosing
// an entry sets the linked file list's mask and then emits Change.
class TFilterComboBox : public QComboBox {
  Q_OBJECT

 public:
  TFilterComboBox(const QString& filter, QWidget* parent);

  // The mask of the chosen entry ("" when there is none).
  QString Mask() const;
  void SetFileList(TFileListBox* list) { fileList_ = list; }

 signals:
  void Change();

 private:
  void Chosen(int index);

  TFileListBox* fileList_ = nullptr;
};

// The target file list: the names in Directory() that match Mask() (one or more masks
// separated by ";"), kept sorted by name without regard to case. The program may also clear it
// and put entries of its own into it (full paths of a tree walk); they stay until the list is
// next re-read, which happens when its directory or mask changes, or on Update().
// Only regular files are listed (FIFOs, sockets and device nodes never are).
//
// A tree walk may put a hundred thousand entries and more into the list: the view's model is the
// list's own, over the entries themselves, and decodes an entry only when the view shows it.
class TFileListBox : public QListView {
  Q_OBJECT

 public:
  explicit TFileListBox(QWidget* parent);

  const std::string& Directory() const { return directory_; }
  void SetDirectory(const std::string& dir);
  const std::string& Mask() const { return mask_; }
  void SetMask(const std::string& mask);
  // Reads the directory again.
  void Update();

  // Moves the list to dir like SetDirectory, but reads the directory only when the list is
  // first shown or its entries are first asked for.
  void SetDirectoryLater(const std::string& dir);

  // The entries in list order.
  const std::vector<std::string>& Entries() const;
  void Clear();
  // Adds the entries that name regular files (a bare name in Directory()), keeping the list
  // sorted.
  void AddEntries(const std::vector<std::string>& entries);
  // Adds entries a tree walk has just found to be regular files (platform::CollectMatchingFiles),
  // without asking the file system about each of them again, keeping the list sorted.
  void AddFoundEntries(std::vector<std::string> entries);

  // The rows shown, and the text of one.
  int count() const;
  QString Text(int row) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The entries as the view's rows.
  class Rows : public QAbstractListModel {
   public:
    Rows(const std::vector<std::string>& entries, QObject* parent)
        : QAbstractListModel(parent), entries_(entries) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The entries changed: the view shows them anew.
    void Reset();

   private:
    const std::vector<std::string>& entries_;
    int shown_ = 0;
  };

  void Show();
  // Reads the directory when a read was put off.
  void ReadIfStale() const;

  std::string directory_;
  std::string mask_ = "*.*";
  std::vector<std::string> entries_;
  // The directory has not been read since SetDirectoryLater.
  bool stale_ = false;
  Rows* rows_ = nullptr;
};

}  // namespace gui
