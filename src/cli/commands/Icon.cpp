// mekoru-cli icon SOURCE: a save's icon frames as a PNG strip, one PNG per frame, or an animated
// GIF or WebP.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/AnimatedPicture.h"
#include "cli/IconImage.h"
#include "cli/Png.h"
#include "cli/StandardStreams.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "platform/BinaryFile.h"
#include "platform/Bitmap.h"

namespace cli {
namespace {

// Turns the icon frames of one save into a PNG strip, separate PNG files, or an animated GIF or
// WebP. CheckLine runs on the options first and refuses combinations that Icon then takes for
// granted, such as a missing --out. Icon checks the outputs, opens the source and gathers the
// pixels as Frames, either from the save's own palette and indices (FromIcon) or from images the
// card's view drew (FromView). The palette route is taken when the picture needs indices or the
// raw transparent value. Frames are scaled as they are gathered, and the encoders receive the
// finished pixels.
constexpr std::string_view kIconHelp =
    R"HELP(Usage: mekoru-cli icon SOURCE --entry N --out FILE [--indexed] [--frames] [--transparent]
                  [--scale K] [--force] [--device DEV]

Writes the icon frames of the save whose first block is entry N of SOURCE as a picture of the
kind FILE's extension names (other pictures' extensions, such as .jpg, are refused):
  .png, others   the frames side by side, 16 x n pixels wide and 16 pixels high, in the colours
                 of the save's palette; with --frames a PNG file for each frame instead, named
                 after FILE with -1, -2, -3 before its extension (icon.png: icon-1.png ...)
  .gif           the frames animated, in the save's own palette
  .webp          the frames animated, lossless
An animation shows each frame as long as the console does for the save's icon flag: 320 ms (16
frames of a PAL console) for two icon frames, 220 ms (11) for three; it repeats for ever, and a
one-frame icon is a still picture. A save without icon frames is refused. With --indexed the
PNG is indexed: its palette is the save's own 16 colours, in the save's order, and each pixel is
the save's palette index, so that icon-set takes it back unchanged (with --frames, the files
together).

  --entry N       the entry (1..15) of the save's first block
  --out FILE      the picture to write (replaced only when the command succeeds; a file there
                  that holds no picture, a card image say, only with --force)
  --force         replace FILE although it holds no picture (the write is recorded in the
                  write history, so that undo puts the file back)
  --indexed       an indexed PNG with the save's own palette
  --frames        a PNG file for each icon frame: FILE-1.png, FILE-2.png, ...
  --transparent   the console's transparent colour (palette value 0000) transparent, not black
  --scale K       K times as large (1..64), each pixel a square of K x K, without smoothing
  --device DEV    the port device for this run (SOURCE card)
  --no-history    record nothing in the write history of a write with --force ("mekoru-cli
                  history --help")
  --retries N     a frame that fails is tried again up to N times (default 3)
  --quiet         no progress line
  -v, --verbose   a trace of every frame transfer with the device on standard error
)HELP";

// Serves as the command's writes test, so that a run without --force does not count as one for the
// history.
bool ReplacesAnything(const CliOptions& o) { return o.force; }

constexpr int kIconPixels = 16;  // an icon frame is 16 x 16; the view's images are doubled
// The alpha byte of 0xAARRGGBB at its full value. Or-ed into a colour, it leaves red, green and
// blue as they are.
constexpr std::uint32_t kOpaque = 0xFF000000;

enum class Kind { Png, Gif, Webp };

// FILE's extension, in lower case ("" for none, and for standard output).
std::string Extension(const std::string& file) {
  if (IsStandardStream(file)) return {};
  std::string extension = std::filesystem::path(file).extension().string();
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold for bytes above 127.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// The kind of picture FILE's extension names; any other name is a PNG, as icon has always
// written, except one that names another kind of picture (nullopt), which icon does not write.
std::optional<Kind> KindOf(const std::string& file) {
  static constexpr std::array<std::string_view, 11> kOtherPictures = {
      ".jpg", ".jpeg", ".bmp", ".tif", ".tiff", ".ico", ".avif", ".heic", ".jxl", ".svg", ".tga"};
  const std::string extension = Extension(file);
  if (extension == ".gif") return Kind::Gif;
  if (extension == ".webp") return Kind::Webp;
  // The extension is already in lower case with its dot, so "icon.JPG" is caught here too. A name
  // such as "icon.dat" or "icon" is not in the list and becomes a PNG.
  if (std::find(kOtherPictures.begin(), kOtherPictures.end(), extension) != kOtherPictures.end())
    return std::nullopt;
  return Kind::Png;
}

// The file of icon frame k (from 1) with --frames: FILE's stem, "-k", FILE's extension.
std::string FramePath(const std::string& file, int k) {
  // Only the last extension is split off: "out/icon.png" with k = 2 gives "out/icon-2.png",
  // "a.b.png" gives "a.b-2.png", and a name without an extension just gets "-2" at its end.
  const std::filesystem::path path(file);
  std::filesystem::path name = path.stem();
  name += "-" + std::to_string(k);
  name += path.extension();
  return (path.parent_path() / name).string();
}

// A frame of side x side pixels, k times as large each way.
template <typename Pixel>
std::vector<Pixel> Scaled(const std::vector<Pixel>& frame, int side, int k) {
  // Each output pixel looks up its source by integer division, which repeats a source pixel k
  // times each way without blending. With side 16 and k 3 the result is 48 x 48, and its pixel x =
  // 47, y = 5 comes from x = 15, y = 1. The frame must hold side * side pixels.
  const int large = side * k;
  std::vector<Pixel> out(static_cast<std::size_t>(large) * static_cast<std::size_t>(large));
  for (int y = 0; y < large; ++y)
    for (int x = 0; x < large; ++x)
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(large) +
          static_cast<std::size_t>(x)] =
          frame[static_cast<std::size_t>(y / k) * static_cast<std::size_t>(side) +
                static_cast<std::size_t>(x / k)];
  return out;
}

// Frames of side x side pixels side by side, row by row.
template <typename Pixel>
std::vector<Pixel> SideBySide(const std::vector<std::vector<Pixel>>& frames, int side) {
  // Row y of frame k starts at y * width + k * side in the strip. With two frames of side 16 the
  // width is 32, and row 3 of the second frame starts at 3 * 32 + 16 = 112. Every frame must hold
  // side * side pixels, as the copy does not check.
  const std::size_t width = static_cast<std::size_t>(side) * frames.size();
  std::vector<Pixel> strip(width * static_cast<std::size_t>(side));
  for (std::size_t k = 0; k < frames.size(); ++k)
    for (std::size_t y = 0; y < static_cast<std::size_t>(side); ++y)
      std::copy_n(frames[k].begin() + static_cast<std::ptrdiff_t>(y) * side, side,
                  strip.begin() + static_cast<std::ptrdiff_t>(y * width + k * side));
  return strip;
}

// The icon, scaled, as palette indices and as colours (0xAARRGGBB).
struct Frames {
  // The side after scaling, so 16 * K pixels, not the 16 of the stored icon.
  int side = kIconPixels;
  std::vector<std::vector<std::uint8_t>> indices;  // with the save's palette only
  std::vector<std::vector<std::uint32_t>> colours;
};

// From the save's palette and icon frames: a transparent pixel is 0 (transparent black).
Frames FromIcon(const SaveIcon& icon, bool transparent, int scale) {
  Frames f;
  f.side = kIconPixels * scale;
  for (const auto& frame : icon.frames) {
    std::vector<std::uint8_t> indices(frame.begin(), frame.end());
    std::vector<std::uint32_t> colours;
    colours.reserve(indices.size());
    for (const std::uint8_t i : indices) {
      // The index goes into the palette unchecked, so the icon's pixels must be valid palette
      // indices.
      const std::uint16_t entry = icon.palette[i];
      // The | binds tighter than the conditional, so a transparent pixel stays 0 with alpha 0 and
      // the others become opaque. The test is on the raw 16-bit entry, not on the colour made from
      // it: an entry of 0x8000 is not 0 and stays opaque.
      colours.push_back(transparent && entry == 0 ? 0 : card::PaletteColour(entry) | kOpaque);
    }
    // Indices and colours are scaled in the same way, so that a position means the same pixel in
    // both.
    f.indices.push_back(Scaled(indices, kIconPixels, scale));
    f.colours.push_back(Scaled(colours, kIconPixels, scale));
  }
  return f;
}

// From the icon images the card's view drew, as icon always has.
Frames FromView(const core::CardCore& core, std::uint8_t e, int count, int scale) {
  // The indices stay empty on this route. A GIF or an indexed PNG must therefore be made from
  // FromIcon's result instead.
  Frames f;
  f.side = kIconPixels * scale;
  for (int k = 0; k < count; ++k) {
    platform::Bitmap frame;
    core.GetIconFrame(e, k, frame);
    std::vector<std::uint32_t> colours;
    // The view draws each icon pixel as a 2 x 2 square, so one sample of each square is enough:
    // icon pixel (5, 3) is read at (10, 6).
    for (int y = 0; y < kIconPixels; ++y)
      for (int x = 0; x < kIconPixels; ++x) colours.push_back(frame.Pixel(2 * x, 2 * y) | kOpaque);
    f.colours.push_back(Scaled(colours, kIconPixels, scale));
  }
  return f;
}

// The GIF of the icon: the first palette slot of the transparent colour stands for it, the
// pixels of any other slot of that colour too.
std::vector<std::uint8_t> Gif(Frames& f, const SaveIcon& icon, bool transparent, int delay) {
  // Takes the frames by non-const reference because it may rewrite their indices. The colour table
  // keeps the save's slot order, which the indices rely on.
  std::array<std::uint32_t, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = card::PaletteColour(icon.palette[i]);
  const auto clear = std::find(icon.palette.begin(), icon.palette.end(), std::uint16_t{0});
  // The index is -1 when transparency was not asked for or no palette entry is 0, and the
  // rewriting below is then skipped.
  const int transparentIndex = transparent && clear != icon.palette.end()
                                   ? static_cast<int>(clear - icon.palette.begin())
                                   : -1;
  // A GIF frame can name one transparent index, but a palette may hold the value 0 in several
  // slots. If slots 2 and 5 are both 0, the pixels with index 5 are changed to 2, so that they
  // turn transparent as well.
  if (transparentIndex >= 0)
    for (auto& frame : f.indices)
      for (std::uint8_t& i : frame)
        if (icon.palette[i] == 0) i = static_cast<std::uint8_t>(transparentIndex);
  return EncodeGif(f.side, f.side, f.indices, colours, delay, transparentIndex);
}

int Icon(CommandRun& run) {
  const CliOptions& o = run.o;
  // CheckLine refuses a command line without --out, so the option holds a value here.
  const std::string& out = *o.out;
  const Kind kind = *KindOf(out);  // the check line refused the others
  // A single output is checked before the source is opened, so a refusal costs no card transfer.
  // With --frames the file names depend on the number of icon frames, and their check has to wait
  // until that is known.
  if (!o.frames &&
      (!run.CheckWritable(out) || !run.CheckReplaces(out, CommandRun::Output::kPicture)))
    return kExitFailed;
  Side source;
  if (!run.Open(source, o.operands[0], false)) return run.OpenFailed();
  if (!run.CheckWholeSaves(source)) return kExitFailed;
  const std::uint8_t e = o.entries.front();
  // Stops at an icon frame that could not be read, before a picture is drawn from it, and names
  // the place.
  if (const auto unread = source.core->UnreadIconFrame(e))
    return run.Fail("the icon of the save at entry " + std::to_string(e) +
                    " could not be read at " + FramePlaceWords(unread->block, unread->frame) +
                    "; nothing was written");
  const int count = source.core->IconFrameCount(e);
  if (count == 0)
    return run.Fail("the save at entry " + std::to_string(e) +
                    " has no icon frames; nothing was written");
  std::vector<std::string> paths;
  if (o.frames) {
    // All the names are checked before the first file is written, so a refusal of the third leaves
    // the first two untouched. Names count from 1, while the write loop below counts from 0.
    for (int k = 1; k <= count; ++k) {
      paths.push_back(FramePath(out, k));
      if (!run.CheckWritable(paths.back()) ||
          !run.CheckReplaces(paths.back(), CommandRun::Output::kPicture))
        return kExitFailed;
    }
  }

  // The palette and its indices are read from the save's frames where the picture needs them;
  // the colours alone come from the view's icon images.
  const bool needsPalette = o.indexed || o.transparent || kind == Kind::Gif;
  // Stays empty when the view's colours are enough. The later uses of icon without a test are for
  // GIF and --indexed, and needsPalette covers both; narrowing that condition would leave them
  // reading an empty optional. --transparent is in it because the raw value 0 can be told from
  // other blacks only in the palette.
  std::optional<SaveIcon> icon;
  if (needsPalette) {
    icon = run.ReadIcon(source, e, "nothing was written");
    if (!icon) return kExitFailed;
  }
  Frames f =
      icon ? FromIcon(*icon, o.transparent, o.scale) : FromView(*source.core, e, count, o.scale);
  // One field is 20 ms. Two icon frames last 16 fields, so 320 ms, and three last 11, so 220 ms.
  const int fields = IconFrameFields(count);
  // A still picture gets no duration, even as a GIF or WebP. The indexed note can appear for PNG
  // alone, as CheckLine refuses --indexed with the other kinds.
  const std::string shown = count > 1 && kind != Kind::Png
                                ? ", " + std::to_string(fields * 20) + " ms each"
                                : std::string(o.indexed ? ", indexed" : "");
  const std::string frameWords = std::to_string(count) + " icon frame(s)";

  if (kind != Kind::Png) {
    // The two encoders take the delay in different units: Gif gets hundredths of a second (fields
    // * 2, so 32 for 16 fields), EncodeWebp milliseconds (fields * 20, so 320).
    run.WriteOutput(out, kind == Kind::Gif ? Gif(f, *icon, o.transparent, fields * 2)
                                           : EncodeWebp(f.side, f.side, f.colours, fields * 20));
    run.Report(out) << "wrote " << out << " (" << frameWords << shown << ")\n";
    return kExitOk;
  }
  // Serves both the strip and the single frames: the width varies and the height is always one
  // scaled side. The indices matter for an indexed PNG and the colours for the other kind, so a
  // caller may pass empty indices when --indexed is not set.
  const auto png = [&](int width, const std::vector<std::uint8_t>& indices,
                       const std::vector<std::uint32_t>& colours) {
    return o.indexed ? EncodeIndexedPng(width, f.side, indices, icon->palette, o.transparent)
                     : EncodePng(width, f.side, colours, o.transparent);
  };
  if (!o.frames) {
    const std::vector<std::uint8_t> indices =
        o.indexed ? SideBySide(f.indices, f.side) : std::vector<std::uint8_t>();
    // With three icon frames at scale 2 a frame's side is 32, and the strip is 96 pixels wide and
    // 32 high.
    run.WriteOutput(out, png(f.side * count, indices, SideBySide(f.colours, f.side)));
    run.Report(out) << "wrote " << out << " (" << frameWords << shown << ")\n";
    return kExitOk;
  }
  for (int k = 0; k < count; ++k) {
    const auto at = static_cast<std::size_t>(k);
    run.WriteOutput(paths[at], png(f.side, o.indexed ? f.indices[at] : std::vector<std::uint8_t>(),
                                   f.colours[at]));
    // Writing straight to run.out is fine here, as CheckLine refuses --frames with standard output
    // and no picture data can mix with these lines.
    run.out << "wrote " << paths[at] << " (icon frame " << k + 1 << " of " << count << shown
            << ")\n";
  }
  return kExitOk;
}

// Returns the reason for a refusal, or an empty string to accept. Icon relies on what passes:
// exactly one entry, an --out value, and a kind of picture it can write. The test for a missing
// --out has to precede KindOf, which reads the value.
std::string CheckLine(CliOptions& o) {
  if (std::string reason = EntryMissing(o); !reason.empty()) return reason;
  if (std::string reason = OneEntry(o); !reason.empty()) return reason;
  if (!o.out) return "icon needs --out FILE.png";
  const std::optional<Kind> kind = KindOf(*o.out);
  if (!kind)
    return "icon writes a .png, .gif or .webp file (by --out's extension), not a " +
           Extension(*o.out) + " file";
  if (*kind != Kind::Png && o.indexed)
    return "--indexed writes an indexed PNG file, not a " + Extension(*o.out) + " file";
  if (*kind != Kind::Png && o.frames)
    return "--frames writes a PNG file for each frame, not a " + Extension(*o.out) +
           " file (which animates them)";
  // Standard output has no extension and so counts as a PNG, which passes the tests above. It
  // needs this refusal of its own.
  if (o.frames && IsStandardStream(*o.out))
    return "--frames writes a file for each frame, which standard output cannot take";
  return {};
}

}  // namespace

const Command kIconCommand = {
    .name = "icon",
    .synopsis = "SOURCE --entry N --out FILE [--indexed] [--frames]",
    .summary = "a save's icon as PNG, or an animated GIF or WebP",
    .minOperands = 1,
    .maxOperands = 1,
    .options = kEntry | kOut | kIndexed | kFrames | kTransparent | kScale | kForce | kCardOptions |
               kFileWriteOptions,
    .help = kIconHelp,
    .run = Icon,
    // Only a write that replaces what is no picture is worth putting back.
    .writes = ReplacesAnything,
    .check = CheckLine,
};

}  // namespace cli
