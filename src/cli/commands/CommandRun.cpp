/*
 * Opens the operands of a command as Side objects, each a view of the card or of an image file,
 * and gives the handlers their shared checks, reads and writes. Refusals come before the work:
 * CheckWritable records a target in writtenFiles_, LockForWriting keeps its lock in locks_, and
 * the later open asks OpenFor, which looks in writtenFiles_, how the file will be used. So a
 * target has to pass its checks before it is opened. The bool and optional checks print their
 * reason through Fail and return at the first problem, leaving the caller to end the command. Card
 * work also shares messages, which counts frames, and recorder_, which keeps what a write replaces
 * for the history.
 */
#include "cli/commands/CommandRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "card/ImageFormats.h"
#include "card/SaveTitle.h"
#include "card/TMko_F_Ac.h"
#include "card/TMko_M_Ac.h"
#include "cli/IconImage.h"
#include "cli/SaveRead.h"
#include "cli/commands/Command.h"
#include "core/SettingsFile.h"
#include "core/Tmko_MemInf.h"
#include "core/WriteHistory.h"
#include "device/DeviceDiscovery.h"
#include "device/PortDevice.h"
#include "platform/AppPaths.h"
#include "platform/Errors.h"
#include "platform/SjisText.h"

namespace cli {

namespace {

// The texts of the boxes the window would have shown, as the tail of the line that says why a
// file or card was not taken: "; the window: \"Not PS_Data File !!\", \"Assign Failed!!\"".
std::string WindowSays(const std::vector<std::string>& boxes) {
  // No boxes give an empty tail, so the caller can append the result without testing it.
  std::string tail;
  for (const std::string& box : boxes)
    tail += (tail.empty() ? "; the window: \"" : ", \"") + box + '"';
  return tail;
}

}  // namespace

// Hooks the target's two callbacks for as long as the watch lives. The callbacks hold this, so the
// target must outlive the watch. Without a card the counts still go to messages, and just the
// progress line is left out.
CommandRun::Watch::Watch(CommandRun& run, core::CardCore& target, bool cardInvolved,
                         int totalBlocks)
    : run_(run), target_(target), progress_(cardInvolved), total_(totalBlocks) {
  target_.OnFlameLooped = [this](core::CardCore&) {
    ++frames_;
    run_.messages.FrameDone();
    Show();
  };
  // The block is counted before Show runs, so the callback of the last block finds block_ equal to
  // total_.
  target_.OnBlockLooped = [this](core::CardCore&) {
    run_.messages.BlockDone();
    ++block_;
    Show();
  };
}

// The callbacks are cleared first because they point at this object; a later copy through the same
// core would otherwise call into a watch that is gone.
CommandRun::Watch::~Watch() {
  target_.OnFlameLooped = nullptr;
  target_.OnBlockLooped = nullptr;
  run_.console.EndProgress();
}

void CommandRun::Watch::Show() {
  if (!progress_) return;
  // block_ counts finished blocks, so the one in hand is block_ + 1. With total_ 3 and one block
  // done the line shows block 2; with all three done, 4 is held to 3 and the frame count is shown
  // full, since the count within the block no longer describes a finished one.
  const int shownBlock = std::min(block_ + 1, total_);
  const int frame = block_ >= total_ ? card::kFramesPerBlock : run_.messages.FramesDoneInBlock();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
  run_.console.Progress(ProgressText(run_.o.command, shownBlock, total_, frame,
                                     card::kFramesPerBlock, elapsed.count()));
}

// The card word alone decides between card and file. mayBeNew matters for files only.
bool CommandRun::Open(Side& side, const std::string& operand, bool mayBeNew) {
  side.operand = operand;
  side.isCard = operand == kCardWord;
  return side.isCard ? OpenCard(side) : OpenImage(side, mayBeNew);
}

// Returns an exit code when the command must stop and nullopt when it may go on. The path is
// checked before it is locked, so a directory or a FIFO is refused before anything tries to open
// it.
std::optional<int> CommandRun::RefuseUnwritableTarget(const std::string& operand) {
  if (auto refused = RefuseCardWriteWithoutYes(operand)) return refused;
  if (operand != kCardWord && (!CheckWritable(operand) || !LockForWriting(operand)))
    return kExitFailed;
  return std::nullopt;
}

// The refusals come first because the open depends on them: CheckWritable has to have recorded the
// operand for OpenFor to ask for reading and writing. A missing file is a failed load here, not a
// new image.
std::optional<int> CommandRun::OpenTargetForWriting(Side& target, const std::string& operand) {
  if (auto refused = RefuseUnwritableTarget(operand)) return refused;
  if (!Open(target, operand, false)) return OpenFailed();
  return std::nullopt;
}

// Settles the settings, the device, the port and the trace in that order, then loads the card.
// openRefused_ is set when the settings, the choice of device or write protection stops the open;
// a card that could not be read leaves it alone.
bool CommandRun::OpenCard(Side& side, bool wholeCardWrite) {
  side.operand = kCardWord;
  side.isCard = true;
  side.core = std::make_unique<core::CardCore>();
  core::CardCore& core = *side.core;
  core.ANtUse = false;
  core.SetJobType(core::jtMemCard);

  const std::string settings =
      env.settingsPath.empty() ? platform::SettingsFileForReading(env.paths) : env.settingsPath;
  // Two kinds of bad settings are told apart: a refusal returned as text is reported and the run
  // goes on with the defaults, while a ConvertError ends the open.
  try {
    if (const std::string refusal =
            core::ReadCardSettings(settings, core.MemInf(), core.PortDevice);
        !refusal.empty())
      console.Line("mekoru-cli: " + o.command + ": " + refusal + "; the defaults are used");
  } catch (const platform::ConvertError& e) {
    Fail("settings file " + settings + ": " + e.what());
    openRefused_ = true;
    return false;
  }
  // The --device option wins over undoDevice, and both win over the settings file. The automatic
  // choice is resolved after this, so it works from whichever of the three named it.
  if (o.device)
    core.PortDevice = *o.device;
  else if (undoDevice)
    core.PortDevice = *undoDevice;
  if (core.PortDevice == kAutoDevice) {
    std::string reason;
    const std::optional<std::string> found = AutoDevice(env, reason);
    if (!found) {
      Fail(reason);
      openRefused_ = true;
      return false;
    }
    core.PortDevice = *found;
  }
  // Writes are verified only when the setting asks for it and --no-verify was not given; the
  // option can turn verifying off but not on.
  core.VerifyWrites = core::ReadVerifyWrites(settings) && !o.noVerify;
  // A backup reads every frame of the card in block order: the card's header is checked once
  // per block, each frame's own check and end bytes guard the rest.
  // It needs no directory of the card either.
  const bool backup = o.command == kBackupCommand.name;
  if (backup) core.CardAccessor()->HeaderOncePerBlock = true;
  // The environment may supply its own port. It is handed over before the load so that the load
  // goes through it; when the hook returns none, the accessor is left as it was.
  if (env.openPort) {
    if (auto port = env.openPort(core.PortDevice, core.MemInf().ToLinkSettings()))
      core.CardAccessor()->SetPort(std::move(port));
  }
  if (o.verbose) {
    traces_.push_back(std::make_unique<DeviceTrace>(console, core.PortDevice));
    traces_.back()->Attach(*core.CardAccessor());
  }
  messages.BeginOperation(CliMessages::Mode::Forward);  // the directory's frames get the retries
  // A failed load is described as closely as possible: UnreadDirectory names the place when a
  // directory or title frame is the cause, and otherwise the message speaks of the whole card.
  if (!(wholeCardWrite ? core.LoadForWholeCardWrite() : core.LoadContents(!backup))) {
    if (const std::optional<std::string> unread = UnreadDirectory(core))
      Fail("the directory of the memory card on " + core.PortDevice + " could not be read at " +
           *unread + "; nothing was written");
    else
      Fail("the memory card on " + core.PortDevice + " could not be read");
    return false;
  }
  // Asked only for a command that writes the card, so a write-protected card can still be read by
  // the others.
  if (writesCard_ && !CheckCardTakesWrites(side)) {
    openRefused_ = true;
    return false;
  }
  // Hooked last, so a card whose open failed or was refused is never attached to the recorder.
  if (recorder_) recorder_->HookCard(core);
  return true;
}

// An image side, or a card with no accessor or port, has nobody to ask and passes. Only a port
// that gives a reason causes a refusal.
bool CommandRun::CheckCardTakesWrites(Side& side) {
  card::TMko_M_Ac* accessor = side.isCard && side.core ? side.core->CardAccessor() : nullptr;
  const platform::PortIO* port = accessor ? accessor->Port() : nullptr;
  const std::string why = port ? port->WriteProtection() : std::string();
  if (why.empty()) return true;
  Fail("the memory card on " + side.core->PortDevice + " is write-protected (" + why +
       "); nothing was written");
  return false;
}

// Makes the side's file view and loads it, or leaves it empty and marked isNew when the caller
// allows a file that is not there yet.
bool CommandRun::OpenImage(Side& side, bool mayBeNew) {
  side.core = std::make_unique<core::CardCore>();
  core::CardCore& core = *side.core;
  core.FileName = side.operand;
  const bool standardInput = IsStandardStream(side.operand);
  // The core gets the path of the file that stands for standard input, while side.operand stays as
  // typed, since OpenFor is asked with the operand.
  if (standardInput) {
    const std::optional<std::string> path = InputPath(side.operand);
    if (!path) return false;
    core.FileName = *path;
  }
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is missing counts as existing: it
  // goes to the load and is not taken for a new image.
  if (mayBeNew && !standardInput &&
      !std::filesystem::exists(std::filesystem::symlink_status(side.operand, ec))) {
    // A new image: the view holds no card until a copy gives it one.
    side.isNew = true;
    return true;
  }
  const std::string path = core.FileName;  // a load that fails puts the view's name back
  core.FileOpenFor = OpenFor(side.operand);
  // The boxes are held back during the load so that a failure can be told in one line. After a
  // good load they are printed one by one at the end.
  messages.Hold();
  const bool loaded = core.LoadContents();
  std::vector<std::string> boxes = messages.Release();
  if (!loaded) {
    // One line: the file, the loader's reason (not an ordinary file, cut short at N bytes, ...)
    // or the system's, then what the window would have shown.
    const std::optional<card::ImageRefusal>& refusal = core.FileAccessor()->LastRefusal();
    // The loader's own reason comes first, else the first box, which is then taken off the list so
    // that WindowSays does not repeat it. The file name at the end is cut: for path a.mcr, "No
    // such file or directory: a.mcr" becomes "No such file or directory".
    std::string reason = refusal ? refusal->reason : std::string();
    if (reason.empty() && !boxes.empty()) {
      reason = boxes.front();
      boxes.erase(boxes.begin());
    }
    // The system's reason names the file ("No such file or directory: FILE"): the line does.
    if (const std::string named = ": " + path; reason.ends_with(named))
      reason.resize(reason.size() - named.size());
    Fail("cannot load " + side.Name() + " as a card image" +
         (reason.empty() ? std::string() : ": " + reason) + WindowSays(boxes));
    return false;
  }
  for (const std::string& box : boxes) console.Line(box);
  return true;
}

// Standard input can be read only once, so the first call keeps it in standardInput_ and later
// calls return the same path. It is kept only after a good read; a failed one reports its reason
// and gives nullopt.
std::optional<std::string> CommandRun::InputPath(const std::string& operand) {
  if (!IsStandardStream(operand)) return operand;
  if (!standardInput_) {
    auto file = std::make_unique<StandardInputFile>();
    std::string reason;
    if (!file->Read(env.standardInput ? *env.standardInput : std::cin, reason)) {
      Fail(reason);
      return std::nullopt;
    }
    standardInput_ = std::move(file);
  }
  return standardInput_->Path();
}

// CheckWritable comes here for "-", so a terminal is refused before the work and not when the
// bytes are ready.
bool CommandRun::CheckStandardOutput(const std::string& path) {
  if (!IsStandardStream(path) || !env.stdoutIsTerminal) return true;
  Fail(
      "- writes the file to standard output, which is a terminal: redirect it (> FILE or | "
      "COMMAND)");
  return false;
}

// nullopt means the command may go on, and a null layout then means that no --format was given.
// The layout is cleared first so that no early return leaves an old value in it.
std::optional<int> CommandRun::StandardOutputLayout(const std::string& outPath,
                                                    const card::ImageFormat*& layout) {
  layout = nullptr;
  if (!o.format) return std::nullopt;
  if (!IsStandardStream(outPath))
    return UsageError(o.command +
                      ": --format gives the layout written to standard output (OUT -); " + outPath +
                      " is written in the layout its name asks for");
  layout = card::FindWritableFormat(*o.format, false);
  if (!layout)
    return UsageError(o.command + ": --format takes " + card::WritableFormatNames(false) +
                      ", not '" + *o.format + "'");
  return std::nullopt;
}

// A named file is replaced as a whole; "-" goes to standardOutput_ when that is set and to out
// otherwise. The flush pushes the bytes on at once, so they do not wait behind later output.
void CommandRun::WriteOutput(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (!IsStandardStream(path)) {
    platform::WriteFileAtomically(path, bytes);
    return;
  }
  std::ostream& stream = standardOutput_ ? *standardOutput_ : out;
  stream.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  stream.flush();
}

// Finds what would stop the write before any work is done: the kind of file, its protection, a
// clash with the virtual card, the directory and the length of the name. A path that passes is
// recorded in writtenFiles_; "-" is not.
bool CommandRun::CheckWritable(const std::string& path) {
  if (IsStandardStream(path)) return CheckStandardOutput(path);
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path);
  // The link is followed so that the tests below look at the real file and its directory: for a
  // link to /cards/b.mcr they test /cards. A link that cannot be resolved is tested as it stands.
  if (fs::is_symlink(target, ec)) {
    const fs::path resolved = fs::canonical(target, ec);
    if (!ec) target = resolved;
  }
  // A missing file is neither a directory nor an existing special file, so it passes both tests.
  const fs::file_status status = fs::status(target, ec);
  if (fs::is_directory(status)) {
    Fail(path + " is a directory");
    return false;
  }
  // Only an ordinary file is replaced: a FIFO, device node or socket is left as it is.
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    Fail(std::string(platform::NotAnOrdinaryFile(path).what()) + "; nothing was done");
    return false;
  }
  if (const std::optional<std::string> protection = platform::WriteProtection(path)) {
    Fail(*protection + "; nothing was done");
    return false;
  }
  // The virtual card's image is the card's while it is in use: a command reading or writing the
  // card cannot also write that file.
  if (std::find(o.operands.begin(), o.operands.end(), kCardWord) != o.operands.end() ||
      o.command == kBackupCommand.name) {
    const std::string device = CardDevice();
    const std::string_view prefix = card::kVirtualPrefix;
    if (device.starts_with(prefix)) {
      const fs::path image(device.substr(prefix.size()));
      // This compares the files and not their names, so a hard link or another spelling of the
      // path is caught too. If the comparison fails, as when neither file exists, the answer is
      // false and the check goes on.
      if (fs::equivalent(image, target, ec)) {
        Fail(path + " is the image of the virtual card the command uses (" + device +
             "); nothing was done");
        return false;
      }
    }
  }
  // A bare name such as a.mcr has no parent path, so the current directory is tested.
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // Creating a file needs both write and search permission on its directory. AT_EACCESS asks for
  // the effective user, whose rights the write will use; without it faccessat answers for the real
  // user.
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    Fail("cannot create files in " + dir.string() + ": " + std::strerror(errno) +
         "; nothing was done");
    return false;
  }
  // A name the directory's file system cannot hold would fail only once the work is done.
  const long nameMax = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 when there is no limit or it cannot tell, and the test is then skipped. The
  // length is in bytes: with a limit of 255, a name of 256 bytes is refused.
  if (nameMax > 0 && target.filename().string().size() > static_cast<std::size_t>(nameMax)) {
    Fail("cannot create " + path + ": " + std::strerror(ENAMETOOLONG) + "; nothing was done");
    return false;
  }
  // Kept exactly as given, because OpenFor compares it with the operand as a string.
  writtenFiles_.push_back(path);
  return true;
}

namespace {

// Whether bytes (a file's first ones) begin as a PNG, GIF or WebP picture does.
bool BeginsAsAPicture(std::span<const std::uint8_t> bytes) {
  // The length is tested first, so a file shorter than the magic does not match and nothing is
  // read past its end. The magic is compared as unsigned bytes because 0x89 is negative where char
  // is signed.
  const auto begins = [bytes](std::size_t at, std::string_view magic) {
    return bytes.size() >= at + magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
  };
  // RIFF alone also begins other kinds of file, so WebP needs its second mark at byte 8. That
  // takes 8 + 4 = 12 bytes, the size of the buffer CheckReplaces fills.
  return begins(0, "\x89PNG\r\n\x1a\n") || begins(0, "GIF87a") || begins(0, "GIF89a") ||
         (begins(0, "RIFF") && begins(8, "WEBP"));
}

}  // namespace

// Judges an existing file by its contents, not its name, so that output of one kind does not
// replace a file of another. Standard output and a missing file have nothing to lose and pass.
bool CommandRun::CheckReplaces(const std::string& path, Output output) {
  if (IsStandardStream(path) || !platform::FileExists(path)) return true;
  if (output == Output::kPicture) {
    // With --force the file is not even read, so one that cannot be opened for reading passes here
    // as well.
    if (o.force) return true;
    std::array<std::uint8_t, 12> start{};
    std::size_t got = 0;
    try {
      platform::BinaryFile file(path, platform::BinaryFile::Mode::ReadOnly);
      got = file.ReadUpTo(start.data(), start.size());
    } catch (const platform::IoError& e) {
      Fail("cannot tell what " + path + " holds (" + e.what() +
           "): --force replaces it; nothing was written");
      return false;
    }
    // An empty file may be replaced like a picture. Any other is read again as a card image or
    // save, just to say in the message what would have been lost.
    if (got == 0 || BeginsAsAPicture({start.data(), got})) return true;
    const card::ImageFileRead read =
        card::ReadImageFile(path, nullptr, card::OpenFor::kReadingOnly);
    const std::string what =
        read.format
            ? std::string(read.format->IsSingleSave() ? "a single save (" : "a card image (")
                  .append(read.format->name)
                  .append("), not a picture")
            : std::string("not a picture");
    Fail(path + " is " + what + ": --force replaces it; nothing was written");
    return false;
  }
  // For a card image or a save, a file that is read as no known format passes, and so does one of
  // the same kind. Only the two mixed cases are refused, and --force is not consulted for them.
  const card::ImageFileRead read = card::ReadImageFile(path, nullptr, card::OpenFor::kReadingOnly);
  if (!read.format) return true;
  const std::string layout(read.format->name);
  if (output == Output::kCardImage && read.format->IsSingleSave()) {
    Fail(path + " is a single save (" + layout +
         "), which is never made to hold a card: write the card image under another name; "
         "nothing was written");
    return false;
  }
  if (output == Output::kSingleSave && !read.format->IsSingleSave()) {
    Fail(path + " is a card image (" + layout +
         "), which is never replaced by one save: write the save under another name; nothing "
         "was written");
    return false;
  }
  return true;
}

card::OpenFor CommandRun::OpenFor(const std::string& operand) const {
  return std::find(writtenFiles_.begin(), writtenFiles_.end(), operand) != writtenFiles_.end()
             ? card::OpenFor::kReadingAndWriting
             : card::OpenFor::kReadingOnly;
}

// Tells the device without opening the card, for checks made before or without an open. A
// throwaway core receives the settings, set to the card job as in OpenCard.
std::string CommandRun::CardDevice() const {
  if (o.device) return *o.device;
  core::CardCore core;
  core.SetJobType(core::jtMemCard);
  const std::string settings =
      env.settingsPath.empty() ? core::SettingsFileForReading() : env.settingsPath;
  try {
    (void)core::ReadCardSettings(settings, core.MemInf(), core.PortDevice);
  } catch (const platform::ConvertError&) {
    // Reported when the card is opened.
  }
  return core.PortDevice;
}

// The lock stays in locks_ after this returns, so it covers the time between reading the file and
// writing it back. A new file has nothing to lock; WriteBack guards that case itself.
bool CommandRun::LockForWriting(const std::string& path) {
  if (IsStandardStream(path) || !platform::FileExists(path)) return true;
  try {
    locks_.push_back(
        platform::BinaryFile::OpenLocked(path, platform::BinaryFile::Mode::ReadOnly, env.lockWait));
  } catch (const platform::IoError& e) {
    if (e.Code() == EACCES) return true;  // not readable by this user: the write itself decides
    Fail(std::string(e.what()) + "; nothing was done");
    return false;
  }
  return true;
}

// The link of an entry tells whether a save starts there. If a save at entry 3 goes on in entry 4,
// then --entry 4 is refused as a continuation of the save at entry 3. The first bad entry stops
// the check.
bool CommandRun::CheckWholeSaves(const Side& side) {
  for (const std::uint8_t e : o.entries) {
    const std::uint32_t link = side.core->EntryLink(e);
    if (card::IsFirstBlock(link)) continue;
    const std::string what = card::IsContinuation(link) ? "a continuation of the save at entry " +
                                                              std::to_string(card::LinkHead(link))
                                                        : "a free entry";
    Fail("entry " + std::to_string(e) + " of " + side.Name() + " is " + what +
         ", not the first block of a save; nothing was done");
    return false;
  }
  return true;
}

bool CommandRun::CheckTitlesRead(const Side& side) {
  for (const std::uint8_t e : o.entries) {
    if (!side.core->TitleUnread(e)) continue;
    Fail("the title frame of entry " + std::to_string(e) + " of " + side.Name() + " (" +
         FramePlaceWords(e, 0) + ") could not be read; nothing was done");
    return false;
  }
  return true;
}

// Counts unread title frames as well as unread directory frames, since UnreadDirectory looks at
// both. An image passes without being asked.
bool CommandRun::CheckWholeDirectory(const Side& side) {
  if (!side.isCard) return true;
  const std::optional<std::string> unread = UnreadDirectory(*side.core);
  if (!unread) return true;
  Fail("the directory of the memory card on " + side.core->PortDevice +
       " could not be read in full (at " + *unread +
       "): read the card again before copying to it or deleting from it; nothing was written");
  return false;
}

// Frame 0 of the block is the title frame and the pictures follow it, so one frame more than the
// count is read: for 3 pictures, frames 0 to 3. The first goes to IconFromFrames by itself and the
// rest as the pictures. One unread frame gives up the whole icon; what ends the message with the
// consequence.
std::optional<SaveIcon> CommandRun::ReadIcon(Side& side, std::uint8_t e, const std::string& what) {
  const int frames = side.core->IconFrameCount(e);
  std::vector<card::Frame> data;
  for (int k = 0; k <= frames; ++k) {
    const auto frame = ReadFrame(*side.core, e, static_cast<std::uint8_t>(k));
    if (!frame) {
      Fail("the icon of the save at entry " + std::to_string(e) + " could not be read at " +
           FramePlaceWords(e, k) + "; " + what);
      return std::nullopt;
    }
    data.push_back(*frame);
  }
  return IconFromFrames(data.front(), std::span(data).subspan(1));
}

// An image side already holds its bytes and is just copied. A card is read in full through a copy
// into an empty view, and nullptr means that the copy did not succeed.
std::unique_ptr<card::CardImage> CommandRun::WholeImage(Side& side) {
  if (!side.isCard)
    return std::make_unique<card::CardImage>(side.core->FileAccessor()->Image.Bytes());
  core::CardCore image;  // an empty file view, filled by the copy
  bool copied = false;
  {
    // The watch has its own scope, so the progress line is ended and the callbacks are cleared
    // before the result is used.
    Watch watch(*this, image, true, card::kBlockCount);
    messages.BeginOperation(CliMessages::Mode::StepBack);
    copied = image.CopyAllFrom(*side.core);
  }
  if (!copied) return nullptr;
  return std::make_unique<card::CardImage>(image.FileAccessor()->Image.Bytes());
}

// Standard output gets the bare card bytes. An existing card image keeps its own layout; otherwise
// the file name chooses one, and raw is the fallback. An existing single save is not written over
// but treated like a new name.
std::vector<std::uint8_t> CommandRun::CardFileBytes(const std::string& path,
                                                    std::span<const std::uint8_t> image) const {
  card::CardImage card{};
  // A longer image is cut to the size of a card, and a shorter one leaves the rest of the card as
  // it was initialised.
  std::copy_n(image.begin(), std::min(image.size(), card.size()), card.begin());
  if (IsStandardStream(path)) return {card.begin(), card.end()};
  if (platform::FileExists(path)) {
    const card::ImageFileRead read =
        card::ReadImageFile(path, nullptr, card::OpenFor::kReadingOnly);
    if (read.format && !read.format->IsSingleSave()) return card::WriteOver(read.layout, card);
  }
  const card::ImageFormat* named = card::CardLayoutForFile(path);
  return (named ? named : card::FindImageFormat("raw"))->write(card);
}

// Writes the view's whole image, not just the changed parts. An existing file is expected to be
// locked already by LockForWriting, so it can be replaced outright.
void CommandRun::WriteBack(Side& side) {
  const card::TMko_F_Ac& file = *side.core->FileAccessor();
  // An existing file keeps the layout it was read in: its header, comments and signature.
  const std::vector<std::uint8_t> bytes =
      side.isNew ? CardLayoutFor(side.operand)->write(file.Image.Bytes())
                 : card::WriteOver(file.LoadedLayout(), file.Image.Bytes());
  // A new file has no lock to hold: it is put in place only if no other writer made one meanwhile.
  if (side.isNew)
    platform::WriteNewFileAtomically(side.operand, bytes);
  else
    platform::WriteFileAtomically(side.operand, bytes);
}

// Keeps a file meant for one save from being treated as a card. The card passes at once.
bool CommandRun::CheckHoldsACard(const Side& side) {
  if (side.isCard) return true;
  if (side.isNew) {
    // A new file named as a single save would be a card under a single save's name.
    if (!card::FormatForExtension(side.operand, true) ||
        card::FormatForExtension(side.operand, false))
      return true;
    Fail(side.operand + " names a single-save file, which holds one save and no card; `export` " +
         "writes one save to a single-save file; nothing was written");
    return false;
  }
  // A file with no loaded format passes, since nothing says that it is a single save.
  const card::ImageFormat* read = side.core->FileAccessor()->LoadedFormat();
  if (!read || !read->IsSingleSave()) return true;
  Fail(side.operand + " is a single save (" + std::string(read->name) + ") and holds no other: " +
       (o.command == kDeleteCommand.name
            ? "a delete would leave it holding none (remove the file itself)"
            : "`import` puts a single save into a card image, `convert` makes a card image of "
              "it") +
       "; nothing was done");
  return false;
}

core::WriteHistory CommandRun::OpenHistory() const {
  return core::WriteHistory(core::ReadHistorySettings(SettingsPath(env)));
}

// Has to run before the first write, because it reads what the write will replace. A null frames
// means the whole card. Without a recorder no history is kept, and there is nothing to read.
bool CommandRun::PreReadCard(const std::vector<card::TMko_Act::FramePlace>* frames,
                             const card::CardImage* writes) {
  if (!recorder_) return true;
  messages.BeginOperation(CliMessages::Mode::Forward);
  const auto frameDone = [this] { messages.FrameDone(); };
  const int unread = frames ? recorder_->PreReadFrames(*frames, frameDone)
                            : recorder_->PreReadWholeCard(frameDone);
  // Frames that could not be read leave holes in the undo, so the write stops here unless
  // --history-gaps accepts them.
  if (unread > 0 && !o.historyGaps) {
    Fail(std::to_string(unread) +
         " frames of the card could not be read first, so this write cannot be undone in full; "
         "--history-gaps writes anyway; nothing was written");
    return false;
  }
  if (writes) recorder_->WillWrite(*writes);
  try {
    // Recorded before the caller starts writing, so a write that breaks off halfway still has its
    // record. If the record cannot be made, the write is refused.
    recorder_->RecordPreRead();
  } catch (const core::HistoryError& e) {
    Fail(core::HistoryFailureText(e.what()));
    return false;
  }
  return true;
}

// Gives the name a write is recorded under. A real device keeps its device string, while a virtual
// card becomes the path of its image, so the same file has one name whether it is used as the card
// or as a file: /cards/../cards/a.mcr and /cards/a.mcr agree.
std::string CommandRun::HistoryTarget(const std::string& operand) const {
  std::string path = operand;
  if (operand == kCardWord) {
    std::string device = CardDevice();
    const std::string_view prefix = card::kVirtualPrefix;
    if (!device.starts_with(prefix)) return device;
    path = device.substr(prefix.size());
  }
  // weakly_canonical also accepts a path whose last parts do not exist. If it fails, the path is
  // used as it was given.
  std::error_code ec;
  const std::filesystem::path canonical =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : canonical.string();
}

// Tries the device string first, which needs no access to the card. The card is opened and its
// directory read only when other entries come from the same kind of reader; found is then worked
// out again with the directory. The side may be left open for the caller to use.
bool CommandRun::CardEntries(const std::vector<core::HistoryEntry>& entries, Side& side,
                             std::vector<core::HistoryEntry>& found) {
  const std::string device = CardDevice();
  found = core::EntriesOfTheCard(entries, device, std::nullopt);
  if (!core::HasEntriesOfTheSameReaderKind(entries, device)) return true;
  // Entries of the same kind of reader on another device string: the card's directory tells
  // whether they are this card's.
  if (!side.core && !OpenCard(side, true)) return false;
  core::CardDirectory directory{};
  // Entries are numbered from 1 and frame 0 is the header, so the loop includes kEntryCount. One
  // missing frame ends the search, since the comparison needs the full directory.
  for (std::uint8_t e = 0; e <= card::kEntryCount; ++e)
    if (!side.core->ReadBlockWithRetry(0, e, directory[e])) {
      Fail("the directory of the memory card on " + side.core->PortDevice +
           " could not be read at entry " + std::to_string(e));
      return false;
    }
  found = core::EntriesOfTheCard(entries, device, directory);
  return true;
}

// The span only points into the image, so the image must outlive it.
std::span<const std::uint8_t> Bytes(const card::CardImage& image) {
  return {image.data(), image.size()};
}

std::string FramePlaceWords(int block, int frame) {
  return "block " + std::to_string(block) + ", frame " + std::to_string(frame);
}

// Names the first place that could not be read, or nothing. Directory frames come before titles:
// frame 0 is the header, frames up to kEntryCount are entries, and higher ones belong to the
// broken-frame list. The title of entry e is in block e, frame 0.
std::optional<std::string> UnreadDirectory(const core::CardCore& core) {
  if (const std::optional<std::uint8_t> frame = core.UnreadDirFrame()) {
    if (*frame == 0) return std::string("its header frame");
    if (*frame > card::kEntryCount)
      return "its broken-frame list (" + FramePlaceWords(0, *frame) + ")";
    return "entry " + std::to_string(*frame);
  }
  for (std::uint8_t e = 1; e <= card::kEntryCount; ++e)
    if (core.TitleUnread(e))
      return "the title frame of entry " + std::to_string(e) + " (" + FramePlaceWords(e, 0) + ")";
  return std::nullopt;
}

// Made to be appended to a failure message: it is empty for an image, for a card without a port
// and when the port gives no reason.
std::string CardRefusal(Side& side) {
  card::TMko_M_Ac* accessor = side.isCard && side.core ? side.core->CardAccessor() : nullptr;
  const platform::PortIO* port = accessor ? accessor->Port() : nullptr;
  const std::string why = port ? port->WriteRefusal() : std::string();
  return why.empty() ? std::string() : "; the card did not store the last frame: " + why;
}

// A count of zero means that the very first frame failed, so the message can say that the card was
// left unwritten.
std::string WholeCardWriteFailure(int framesWritten) {
  return framesWritten > 0
             ? "the card was not written in full; the frames written before the failure stay on it"
             : "the card was not written: its first frame (block 0, frame 0) failed, and no "
               "other was written";
}

std::string DisplayTitle(std::string_view bytes) {
  return platform::DecodeShiftJis(card::TrimmedTitle(bytes));
}

std::string FileFormat(const core::CardCore& core) {
  const card::TMko_F_Ac* file = core.FileAccessor();
  const card::ImageFormat* format = file ? file->LoadedFormat() : nullptr;
  return format ? std::string(format->name) : "unknown";
}

// Returns the lowest matching entry. Continuation blocks are passed over even when their title
// text matches. The title must be in the form EntryTitle gives, not the decoded text of
// DisplayTitle.
std::optional<std::uint8_t> EntryWithTitle(const core::CardCore& target, const std::string& title) {
  for (std::uint8_t k = 1; k <= card::kEntryCount; ++k) {
    std::string t;
    target.EntryTitle(k, t);
    if (card::IsFirstBlock(target.EntryLink(k)) && t == title) return k;
  }
  return std::nullopt;
}

// A format known by its extension but without a writer counts as no match, so callers can call
// write on the result directly.
const card::ImageFormat* CardLayoutFor(const std::string& path) {
  const card::ImageFormat* byName = card::FormatForExtension(path, false);
  return byName && byName->write ? byName : card::FindImageFormat("raw");
}

std::string SettingsPath(const Environment& env) {
  return env.settingsPath.empty() ? core::SettingsFileForReading() : env.settingsPath;
}

// The pattern gives 19 characters for a four-digit year, which fits the 32. strftime returns 0
// when the text does not fit, and the result is then empty.
std::string LocalTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  std::array<char, 32> text{};
  const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &tm);
  return {text.data(), n};
}

// Sets reason only when it returns nullopt. The hint to list the devices is added just for the
// case where no reader was found.
std::optional<std::string> AutoDevice(const Environment& env, std::string& reason) {
  platform::Result<card::FoundDevice> reader = card::OnlyCardReader(env.sysRoot);
  if (reader) return std::move(reader->device);
  reason = "--device auto: " + reader.error();
  if (reader.error() == card::kNoCardReader) reason += " (mekoru-cli devices lists what there is)";
  return std::nullopt;
}

}  // namespace cli
