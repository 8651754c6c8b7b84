#pragma once
// The save-file search without its page: finding card image files on disk, and finding the saves
// in them whose title matches a pattern. The search page and mekoru-cli both run it.
//
// Titles are Shift-JIS bytes and are matched as bytes: byte by byte, case-sensitive, a two-byte
// character being two bytes.
//
// The target lists of a search come from the directory walk (platform/DirectoryWalk.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "card/ImageFormats.h"
#include "platform/DirectoryWalk.h"

namespace core {

// Matches text against pattern, both taken as byte strings that end at their first NUL byte
// (or at their end). "*" stands for any run of bytes, the empty one included; "?" for exactly
// one byte; every other byte for itself, case-sensitive.
bool MatchWildcard(std::string_view text, std::string_view pattern);

// The pattern a search string stands for: "*" + search + "*", so that the string matches where
// it occurs anywhere in a title (and the empty string matches every non-empty title).
std::string SearchPattern(std::string_view searchString);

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
  // How the files are opened: as the window's loader opens them (for writing too), or for
  // reading only (mekoru-cli, which writes none of them).
  card::OpenFor openFor = card::OpenFor::kReadingAndWriting;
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
std::size_t SearchFiles(platform::EntrySource& entries, const std::string& dir,
                        std::string_view searchString, const SearchHooks& hooks,
                        unsigned readAheadThreads = kReadAheadThreads);

}  // namespace core
