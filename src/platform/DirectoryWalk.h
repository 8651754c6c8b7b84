#pragma once
// The directory walk: the card image files a directory, or a directory tree, holds, found by
// file masks as the system's directory listing takes them. The search (core/SaveSearch.h), its
// page's file lists and mekoru-cli take their target lists from here.
//
// File lists. Listing one directory answers bare names; the walk over a directory tree answers
// full paths ("/" between the parts). An entry of either kind turns into a file path through
// EntryPath. Both kinds of list are kept in the order of SortFileList.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The bytes of s up to its first NUL byte (all of them when it holds none).
std::string_view UpToNul(std::string_view s);

// Matches text against pattern byte by byte, whole: "*" stands for any run of bytes, the empty
// one included; "?" for exactly one byte; every other byte for itself, ASCII letters without
// regard to case when foldCase. NUL bytes are bytes like the others here (see UpToNul). Linear in
// text and pattern for each "*".
bool MatchWildcardBytes(std::string_view text, std::string_view pattern, bool foldCase);

// Matches a file name against one file mask the way the system's directory listing does:
// "*" and "?" as in MatchWildcardBytes, letters without regard to ASCII case, and the mask "*.*"
// taking every name, dotted or not.
bool MatchFileMask(std::string_view name, std::string_view mask);

// Sorts a target file list by name without regard to ASCII case (names equal but for case keep
// a fixed order: byte order).
void SortFileList(std::vector<std::string>& entries);

// The names in directory dir that match one of the masks (separated by ";", blanks around each
// ignored), sorted by SortFileList, as a file list shows them: directories and hidden names
// (beginning with ".") are not listed. A directory that cannot be read gives an empty list.
std::vector<std::string> ListMatchingFiles(const std::string& dir, std::string_view masks);

// Whether one of masks (separated by ";", as ListMatchingFiles takes them) is "*".
bool TakesEveryFile(std::string_view masks);

// The walk of "Search SubDirectry": appends to out, for dir and every directory below it, the
// full paths of the names that match mask, hidden names included. The mask is used as one mask,
// as the system's listing takes it (so "*.ps;*.mko" finds only names holding that text).
// Directories are not added. A directory's subdirectories are walked before its own matches
// are added, each directory's names in byte order; the caller sorts the list.
//
// dir may end in "/" or not. Directories whose names begin with "." are hidden and not entered.
// A symbolic link to a directory is never followed, a directory already walked (same device and
// inode) is not walked again, the walk goes at most kMaxSearchDepth levels below dir, and a
// directory that cannot be read contributes nothing: the walk ends on every tree.
inline constexpr int kMaxSearchDepth = 64;
void CollectMatchingFiles(const std::string& dir, std::string_view mask,
                          std::vector<std::string>& out);

// A target list handed out one entry at a time, so that a search can start before the whole
// list is known. The search calls Next on its reading threads, one call at a time.
class EntrySource {
 public:
  EntrySource() = default;
  virtual ~EntrySource() = default;
  EntrySource(const EntrySource&) = delete;
  EntrySource& operator=(const EntrySource&) = delete;
  // Sets entry to the next entry of the list and answers true; answers false at its end.
  virtual bool Next(std::string& entry) = 0;
};

// The files of CollectMatchingFiles, handed out while the tree is walked, in the order
// SortFileList gives them: each directory's names are put in the order of the paths below them
// (a directory's name as if followed by "/"), and a subdirectory is walked at its place in that
// order. Only the names of the directories on the way down are held, so its memory does not
// grow with the number of files of the tree. Subdirectories whose names differ in case only
// have their paths interleaved by that order: those are walked together, their files collected
// and sorted. The same rules as CollectMatchingFiles' (hidden directories, links, the depth
// limit, unreadable and already walked directories) decide what is walked.
//
// severalMasks: mask is a list of masks separated by ";" (blanks around each ignored), as
// ListMatchingFiles takes it, and a name matching any of them is taken (mekoru-cli's walk);
// otherwise it is one mask, as the search page's walk takes it.
class SortedTreeWalk final : public EntrySource {
 public:
  SortedTreeWalk(const std::string& dir, std::string_view mask, bool severalMasks = false);
  ~SortedTreeWalk() override;
  bool Next(std::string& entry) override;

  // Called, from Next, for each directory below dir that the walk would enter but cannot read,
  // with its path (no "/" at its end) and the system's error number; the walk goes on without
  // it. Set it before the first Next (dir itself, opened at once, is the caller's to check).
  using UnreadableHook = std::function<void(const std::string& dir, int error)>;
  void OnUnreadableDirectory(UnreadableHook hook);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A target list entry as a file path: a full path (an entry holding a "/") stays as it is, a
// bare name is joined to dir with a "/" unless dir already ends in one (or is empty).
std::string EntryPath(const std::string& dir, const std::string& entry);

// A target list entry as a file path: a full path (an entry holding a "/") stays as it is, a
// bare name is joined to dir with a "/" unless dir already ends in one (or is empty).
std::string EntryPath(const std::string& dir, const std::string& entry);

}  // namespace platform
