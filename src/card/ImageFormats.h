#pragma once
// Every layout a card image file can have, in one table: for each, how a file of that layout
// is recognised from its first bytes and its size, where its card image lies in it (or how the
// card is made from the save it holds), and how it is written. PickFormat chooses the entry for
// a file; ReadImageFile reads a file through it. Nothing here shows a message: what cannot be
// read is answered as an ImageRefusal, which the caller shows as it shows things.
//
// Adding a layout: write its recognise (and, for a single save, its readSave) and write
// functions and put one entry in the table in ImageFormats.cpp, before the entries whose files
// it must not be taken for.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout/CardLayout.h"

namespace card {

// Why a file is not read as a card image.
enum class ImageFault {
  kNotACard,           // no layout that is read holds a card here (or the file is cut short)
  kSingleSaveRefused,  // the layout of a single save that is not read (third byte 'X')
};

struct ImageRefusal {
  ImageFault fault = ImageFault::kNotACard;
  std::string reason;  // in words, for a reader of a log or the command line
};

// What an entry says of a file it was shown.
struct Recognition {
  enum class Verdict {
    kNotThis,  // not this layout: the next entry is asked
    kRead,     // this layout, and its card can be read out
    kRefused,  // this layout, but the file cannot be read (refusal says why)
  };
  Verdict verdict = Verdict::kNotThis;
  ImageRefusal refusal;

  static Recognition NotThis() { return {}; }
  static Recognition Read() { return {Verdict::kRead, {}}; }
  static Recognition Refused(ImageFault fault, std::string reason) {
    return {Verdict::kRefused, {fault, std::move(reason)}};
  }
};

// One save as a single-save file holds it: the directory frame of its first block and its
// blocks in chain order.
struct SingleSave {
  Frame directory{};
  std::vector<std::uint8_t> blocks;  // a whole number of blocks, 1..15

  int BlockCount() const { return static_cast<int>(blocks.size() / kBlockSize); }
};

// Lays out card as a freshly formatted card holding just save, as a copy into an empty card
// lays it: its blocks in entries 1..n in order, the first block's directory frame the save's
// own with its next byte set, each later one state 0x52 (0x53 for the last) and its next byte.
void LayOutSingleSave(const SingleSave& save, CardImage& card);

// The save whose first block is entry head of image, as a single-save file holds it; nullopt
// when head is not the first block of a save or its chain is broken.
std::optional<SingleSave> SaveAt(const CardImage& image, std::uint8_t head);

// Whether a file's signature matched when it was read: kNone for a layout that carries none.
enum class SignatureCheck { kNone, kOk, kBad };
// "none", "ok" or "bad".
std::string_view SignatureWord(SignatureCheck check);

struct ImageFormat;

// What an image file held when it was read, besides the card it holds, kept so that a write
// over the file keeps its layout: the other tool's header as it was (the DexDrive comments
// with it) and the directory frames the card held, by which a comment stays with its save.
struct FileLayout {
  const ImageFormat* format = nullptr;
  // A whole card: the bytes before the card image (imageOffset of them); empty for a single save.
  std::vector<std::uint8_t> header;
  // The directory frames of the card read (index = entry; index 0 unused).
  std::array<Frame, kEntryCount + 1> directory{};
  SignatureCheck signature = SignatureCheck::kNone;
};

struct ImageFormat {
  // The word the command-line tool shows for the layout and takes for it ("raw", "psv-header",
  // ...).
  std::string_view name;
  // What the layout is, in a few words.
  std::string_view description;
  // The word the command-line tool took for the layout before (scripts may still give it); it
  // is never shown. Empty when there is none.
  std::string_view formerName{};
  // The file name extensions (lower case, with the dot) written in this layout.
  std::vector<std::string_view> extensions{};
  // Judges a file from its first bytes (start: up to kCardSize of them, all of them when the
  // file is shorter) and its size in bytes.
  Recognition (*recognise)(std::span<const std::uint8_t> start, std::uint64_t size) = nullptr;
  // A whole card: its image lies at this file offset, kCardSize bytes long.
  std::size_t imageOffset = 0;
  // A single save (nullptr for a whole card): the save of file (the whole file, which
  // recognise has judged). The file is read as a card holding just it (LayOutSingleSave).
  SingleSave (*readSave)(std::span<const std::uint8_t> file) = nullptr;
  // The file's bytes for a whole card image (nullptr for a single save, or a card layout that
  // is never written).
  std::vector<std::uint8_t> (*write)(const CardImage& image) = nullptr;
  // The file's bytes for one save (nullptr for a whole card, or a single-save layout that is
  // only read).
  std::vector<std::uint8_t> (*writeSave)(const SingleSave& save) = nullptr;
  // A whole card written over a file read in this layout (previous: what it held), where that
  // is more than write: the header kept, a signature made anew, or (the "PSV" header) the raw
  // layout. nullptr: write.
  std::vector<std::uint8_t> (*rewrite)(const CardImage& image,
                                       const FileLayout& previous) = nullptr;
  // Whether the signature of a file of this layout (the whole file) matches; nullptr for a
  // layout without a signature.
  bool (*signatureMatches)(std::span<const std::uint8_t> file) = nullptr;

  // A whole card whose file may stop after any whole block from block 1 on (some writers leave
  // out the unused blocks at the end): the blocks left out read as free, never-used blocks.
  bool readsCutShort = false;
  // A whole card kept in another form (encrypted): the card image from the whole file, which
  // recognise has judged (nullptr: the image lies at imageOffset as it is).
  void (*readCard)(std::span<const std::uint8_t> file, CardImage& image) = nullptr;
  // A single save whose file holds no name: its file name is the save's name.
  bool namedByFileName = false;

  bool IsSingleSave() const { return readSave != nullptr; }
};

// The layouts, in the order they are asked.
std::span<const ImageFormat> ImageFormats();

// The entry named name (ImageFormat::name), or nullptr.
const ImageFormat* FindImageFormat(std::string_view name);
// The layout of the kind asked for (single save or whole card) that is written, named name, or
// by its former name when no such layout has that name; nullptr for none.
const ImageFormat* FindWritableFormat(std::string_view name, bool singleSave);
// The names of the layouts of that kind that are written, in table order: "a, b or c".
std::string WritableFormatNames(bool singleSave);
// The entry whose extensions hold the extension of path (any case), of the kind asked for
// (single save or whole card), or nullptr.
const ImageFormat* FormatForExtension(std::string_view path, bool singleSave);
// The card layout a file at path is written in when no layout is named: the one its extension
// names, except that a ".bin" file (raw by its name) that already holds the PocketStation card
// layout keeps that layout. nullptr when the extension names no card layout that is written.
const ImageFormat* CardLayoutForFile(const std::string& path);
// The extensions that name a card layout that is written, in table order, with a blank between.
std::string CardExtensions();

// The bytes of image written over a file that was read as previous (a whole card's layout):
// that layout, its header kept (the DexDrive comments of the entries that still hold the same
// save, the other header bytes as they were), a signature made anew; a "PSV"-headered file
// becomes raw.
std::vector<std::uint8_t> WriteOver(const FileLayout& previous, const CardImage& image);

// The layout WriteOver writes over a file read as previous.
const ImageFormat& LayoutWrittenOver(const FileLayout& previous);

// The DexDrive comments: 15 of 256 bytes in the header, one for each directory entry.
bool HoldsComments(const FileLayout& layout);
// The comment of entry (1..15), up to its first zero byte (Shift-JIS, as the other tool wrote
// it); empty when there is none or the layout holds no comments.
std::string Comment(const FileLayout& layout, std::uint8_t entry);
// The longest comment, in bytes (one byte of the 256 stays zero).
inline constexpr std::size_t kMaxCommentLength = 255;
// Sets the comment of entry (text: at most kMaxCommentLength bytes; empty clears it). Only for
// a layout that holds comments.
void SetComment(FileLayout& layout, std::uint8_t entry, std::string_view text);

// The entry for a file (start and size as ImageFormat::recognise takes them), or why the file
// is no card image.
struct FormatPick {
  const ImageFormat* format = nullptr;  // set when the file can be read
  ImageRefusal refusal;                 // why not, when format is nullptr
};
FormatPick PickFormat(std::span<const std::uint8_t> start, std::uint64_t size);

// What reading an image file brought: the card image, or why there is none. Reading shows no
// message and touches no accessor, so it may run on any thread; TMko_F_Ac::TakeImageFile takes
// the image over or shows the refusal.
struct ImageFileRead {
  // The system's text when the file could not be opened.
  std::optional<std::string> openError;
  // The layout the file was read as; nullptr when it was not read (openError or refusal).
  const ImageFormat* format = nullptr;
  // Why the file is no card image (an ordinary file of no layout, or not an ordinary file).
  std::optional<ImageRefusal> refusal;
  // The card image when format is set; otherwise storage that may be used again (or empty).
  std::unique_ptr<CardImage> image;
  // What the file held besides, when format is set (layout.format is format).
  FileLayout layout;
};

// How ReadImageFile opens its file.
enum class OpenFor {
  // Reading and writing, as the window's loader opens it: a file that may only be read (a
  // read-only file, another user's, one on a read-only file system) is refused.
  kReadingAndWriting,
  // Reading only, for a read that writes nothing back (the command-line tool's list, convert's
  // IN, a copy's SOURCE, ...): a file this user may read is read, whether or not it may be
  // written.
  kReadingOnly,
};

// Opens fileName as openFor says and reads it once, into spare when one is given. Only what the
// file may be judged on is read: a FIFO or terminal, which would be waited on for good, is not
// read at all. Failures to open are answered; an error while reading is raised as
// platform::IoError.
ImageFileRead ReadImageFile(const std::string& fileName, std::unique_ptr<CardImage> spare = nullptr,
                            OpenFor openFor = OpenFor::kReadingAndWriting);

}  // namespace card
