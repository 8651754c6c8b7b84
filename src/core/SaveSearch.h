#pragma once
// The save-file search without its page: finding card image files on disk, and finding the saves
// in them whose title matches a pattern. The search page and mekoru-cli both run it.
//
// Titles are Shift-JIS bytes and are matched as bytes: byte by byte, case-sensitive, a two-byte
// character being two bytes.
//
// File lists. Listing one directory answers bare names; the walk over a directory tree answers
// full paths ("/" between the parts). An entry of either kind turns into a file path through
// EntryPath. Both kinds of list are kept in the order of SortFileList.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace view {

// Matches text against pattern, both taken as byte strings that end at their first NUL byte
// (or at their end). "*" stands for any run of bytes, the empty one included; "?" for exactly
// one byte; every other byte for itself, case-sensitive.
bool MatchWildcard(std::string_view text, std::string_view pattern);

// The pattern a search string stands for: "*" + search + "*", so that the string matches where
// it occurs anywhere in a title (and the empty string matches every non-empty title).
std::string SearchPattern(std::string_view searchString);

// Matches a file name against one file mask the way the system's directory listing does:
// "*" and "?" as in MatchWildcard but letters without regard to ASCII case, and the mask "*.*"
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

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A target list entry as a file path: a full path (an entry holding a "/") stays as it is, a
// bare name is joined to dir with a "/" unless dir already ends in one (or is empty).
std::string EntryPath(const std::string& dir, const std::string& entry);

// A hit as told to SearchHooks::onHit: the texts are views into the search's own data, valid
// during that call only (a hook that keeps a hit copies them).
struct SearchHit {
  std::string_view title;  // trimmed title bytes (Shift-JIS)
  std::string_view file;   // the target list entry, exactly as it stood in the list
  std::uint8_t entry = 0;
};

struct SearchHooks {
  // Called with each target list entry, exactly as it stands in the list, before that file is
  // judged (and so before any message of its loader).
  std::function<void(std::string_view entry)> onFile;
  // Called for every hit, in search order.
  std::function<void(const SearchHit&)> onHit;
  // Called after each directory entry of a loaded file and after a file that could not be
  // loaded, so the page can handle its pending events (repaint, hourglass) while the search
  // runs.
  std::function<void()> processEvents;
  // Called once each file of the list has been judged: after its last hit and its last
  // processEvents, or after its load was refused.
  std::function<void()> onFileDone;
  // A rule of the caller's own for the titles (Shift-JIS bytes, cut at a NUL byte) instead of
  // MatchWildcard against SearchPattern(searchString): mekoru-cli's --fold (FoldedMatch.h).
  std::function<bool(std::string_view title)> match;
  // Files whose content is of no layout read are passed over without a word, as if they were
  // not in the list (no onFile, no message, no onFileDone): for a mask that takes every file.
  bool passOverOtherFiles = false;
};

// The search of "Search Start": for each entry of the target list, in order, loads the file
// (EntryPath with dir) into a temporary card image accessor, reads its directory entries 1..15
// and reports every entry whose title is not empty and matches SearchPattern(searchString),
// right after that entry was read (so a continuation shows as "(Link With n)" only when its
// first block has the lower entry number). A file that cannot be loaded has been reported by the
// loader's own message box and is passed over. Answers the number of hits.
//
// The temporary accessor lives for this call only and is freed on every way out; an error the
// loader does not report itself (platform::IoError) ends the search and reaches the caller.
// The files are read by readAheadThreads more threads (at most one on a machine of fewer than
// three processors) a few files ahead, so the search ends sooner for some more processor time;
// with 0 each file is read on the calling thread when its turn comes. Either way the hooks, the
// loader's judgement and its messages all happen on the calling thread, in list order, as if
// each file were read only when its turn comes.
inline constexpr unsigned kReadAheadThreads = 2;
std::size_t SearchFiles(const std::vector<std::string>& entries, const std::string& dir,
                        std::string_view searchString, const SearchHooks& hooks,
                        unsigned readAheadThreads = kReadAheadThreads);
// The same search over entries handed out by a source: each entry is taken when the reading
// thread comes to it, so the first files are searched while the source is still finding the
// later ones.
std::size_t SearchFiles(EntrySource& entries, const std::string& dir, std::string_view searchString,
                        const SearchHooks& hooks, unsigned readAheadThreads = kReadAheadThreads);

}  // namespace view
