#include "cli/Cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <utility>

#include "card/CardFormat.h"
#include "card/ImageFormats.h"
#include "card/SampleCard.h"
#include "card/SaveTitle.h"
#include "card/TMko_F_Ac.h"
#include "card/TMko_M_Ac.h"
#include "cli/CliArgs.h"
#include "cli/CliMessages.h"
#include "cli/CompareCommand.h"
#include "cli/Console.h"
#include "cli/DeviceCommands.h"
#include "cli/HitOutput.h"
#include "cli/IconImage.h"
#include "cli/Json.h"
#include "cli/Png.h"
#include "cli/SaveRead.h"
#include "cli/SjisInput.h"
#include "core/CardCheck.h"
#include "core/CardCore.h"
#include "core/FoldedMatch.h"
#include "core/SaveSearch.h"
#include "core/SettingsFile.h"
#include "core/Tmko_MemInf.h"
#include "core/WriteHistory.h"
#include "device/PortDevice.h"
#include "layout/CardLayout.h"
#include "platform/AppPaths.h"
#include "platform/BinaryFile.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/SjisText.h"

namespace cli {

namespace {

constexpr const char* kVersion = "1.1";
constexpr int kIconPixels = 16;  // an icon frame is 16 x 16; the view's images are doubled

std::span<const std::uint8_t> Bytes(const card::CardImage& image) {
  return {image.data(), image.size()};
}

// A frame's place as words: "block 6, frame 2".
std::string FramePlaceWords(int block, int frame) {
  return "block " + std::to_string(block) + ", frame " + std::to_string(frame);
}

// The first frame of a card view's directory (its directory frames, then its saves' title
// frames) that could not be read, as words: "entry 6", "its header frame", "the title frame of
// entry 5 (block 5, frame 0)".
std::optional<std::string> UnreadDirectory(const view::CardCore& core) {
  if (const std::optional<std::uint8_t> frame = core.UnreadDirFrame())
    return *frame == 0 ? std::string("its header frame") : "entry " + std::to_string(*frame);
  for (std::uint8_t e = 1; e <= card::kEntryCount; ++e)
    if (core.TitleUnread(e))
      return "the title frame of entry " + std::to_string(e) + " (" + FramePlaceWords(e, 0) + ")";
  return std::nullopt;
}

// A SOURCE or TARGET, opened as a card view.
struct Side {
  std::string operand;
  bool isCard = false;
  bool isNew = false;  // an image file that does not exist yet
  std::unique_ptr<view::CardCore> core;

  std::string Name() const { return isCard ? "the memory card" : operand; }
};

struct CheckTarget;
struct CheckWrite;

// One run of one command.
class Run {
 public:
  Run(const CliOptions& options, std::ostream& out, Console& console, CliMessages& messages,
      const Environment& env)
      : o(options), out_(out), console_(console), messages_(messages), env_(env) {}

  int Dispatch();

 private:
  int List();
  int Backup();
  int Restore();
  int Copy();
  int Delete();
  int Search();
  int Icon();
  int IconSet();
  // The save's icon at entry e as its frames hold it; nullopt after reporting a frame that
  // could not be read (what names the command's undone work).
  std::optional<SaveIcon> ReadIcon(Side& side, std::uint8_t e, const std::string& what);
  int MakeSample();
  int Convert();
  int Export();
  int Import();
  int Undelete();
  int Format();
  int Check();
  int Comment();
  int History();
  int Undo();

 public:
  // The recording of this run in the write history (none with --no-history, Keep=0, or for a
  // command that writes nothing).
  void SetRecorder(view::HistoryRecorder* recorder) { recorder_ = recorder; }

 private:
  // The history of the settings file's [History].
  view::WriteHistory OpenHistory() const;
  // Before a whole-card write: reads the whole card into the history's entry; refuses (answers
  // false) when frames could not be read and --history-gaps was not given.
  bool PreReadCard();
  // The target an entry of the history names for operand: an image file's canonical path, or
  // for "card" the card's device (a virtual card's image file).
  std::string HistoryTarget(const std::string& operand) const;
  int Compare();

  // Writes "mekoru-cli: COMMAND: reason" and answers the failure status.
  int Fail(const std::string& reason) {
    console_.Line("mekoru-cli: " + o.command + ": " + reason);
    return kExitFailed;
  }
  // The status of an Open that failed: the target could not be read, or the card was not
  // reached for want of a device (the settings file, --device auto).
  int OpenFailed() const { return openRefused_ ? kExitFailed : kExitUnreadable; }
  int UsageError(const std::string& reason) {
    console_.Line("mekoru-cli: " + reason);
    return kExitUsage;
  }
  // Refuses a command that would write to the card without --yes.
  std::optional<int> RefuseCardWriteWithoutYes(const std::string& target) {
    if (target != kCardWord || o.yes) return std::nullopt;
    return Fail("writing to the memory card needs --yes; nothing was written");
  }

  // Opens operand as a card view; reports why not (and answers false) when it cannot.
  bool Open(Side& side, const std::string& operand, bool mayBeNew);
  // wholeCardWrite: the card is taken whatever its header frame holds, as long as it answers,
  // and its directory is not read (a format writes every frame and needs nothing on the card).
  bool OpenCard(Side& side, bool wholeCardWrite = false);
  bool OpenImage(Side& side, bool mayBeNew);
  // Checks, before any work, that an output file can be put in place; reports why not: a
  // directory, anything else but an ordinary file, a read-only file, the virtual card's own image
  // when the command uses that card, a directory where no file can be made.
  bool CheckWritable(const std::string& path);
  // The card device the card of this run is opened on (--device, else the settings file's).
  std::string CardDevice() const;
  // Takes the writers' lock on an image file this command writes, for the rest of the run, so
  // that another writer's work and this one's do not overwrite each other: a file another
  // writer holds is waited for a short while, then refused (reported, answering false). A file
  // that is not there yet has no lock to take.
  bool LockForWriting(const std::string& path);
  // Refuses entries that are not the first block of a save in side; reports the first.
  bool CheckWholeSaves(const Side& side);
  // Refuses entries of side whose title frame could not be read; reports the first.
  bool CheckTitlesRead(const Side& side);
  // Refuses a card whose directory was not read in full as the target of a write of saves:
  // their places and the titles beside them are not known.
  bool CheckWholeDirectory(const Side& side);
  // The whole card image of side: an image file's own, or the card read in full.
  std::unique_ptr<card::CardImage> WholeImage(Side& side);
  // Writes the image of an image-file side back in the layout it was read in (a new file: the
  // layout its extension names, raw when it names none).
  void WriteBack(Side& side);
  // Refuses an image-file side that holds a single save: it cannot hold another layout's card.
  bool CheckHoldsACard(const Side& side);
  // check: opens TARGET (reports why not); reads one frame of it, with the retries on a card;
  // writes frames to it; the capacity test.
  bool OpenCheckTarget(CheckTarget& target);
  std::optional<card::Frame> CheckRead(CheckTarget& target, int block, int frame);
  bool ApplyCheckWrites(CheckTarget& target, const std::vector<CheckWrite>& writes);
  int Capacity(CheckTarget& target, const card::CheckReport& report, Json& json);

  // Watches a transfer into target: counts frames for the retry answers and, when the card
  // takes part, shows the progress line.
  class Watch;

  const CliOptions& o;
  std::ostream& out_;
  Console& console_;
  CliMessages& messages_;
  const Environment& env_;
  std::vector<platform::BinaryFile> locks_;
  view::HistoryRecorder* recorder_ = nullptr;
  std::optional<std::string> undoDevice_;  // undo of a card entry: its device, without --device
  bool openRefused_ = false;               // an Open failed before any card or file was read
};

class Run::Watch {
 public:
  Watch(Run& run, view::CardCore& target, bool cardInvolved, int totalBlocks)
      : run_(run), target_(target), progress_(cardInvolved), total_(totalBlocks) {
    target_.OnFlameLooped = [this](view::CardCore&) {
      run_.messages_.FrameDone();
      Show();
    };
    target_.OnBlockLooped = [this](view::CardCore&) {
      run_.messages_.BlockDone();
      ++block_;
      Show();
    };
  }
  ~Watch() {
    target_.OnFlameLooped = nullptr;
    target_.OnBlockLooped = nullptr;
    run_.console_.EndProgress();
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  void Show() {
    if (!progress_) return;
    const int shownBlock = std::min(block_ + 1, total_);
    const int frame = block_ >= total_ ? card::kFramesPerBlock : run_.messages_.FramesDoneInBlock();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    run_.console_.Progress(ProgressText(run_.o.command, shownBlock, total_, frame,
                                        card::kFramesPerBlock, elapsed.count()));
  }

  Run& run_;
  view::CardCore& target_;
  const bool progress_;
  const int total_;
  int block_ = 0;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

int Run::Dispatch() {
  if (o.command == "list") return List();
  if (o.command == "backup") return Backup();
  if (o.command == "restore") return Restore();
  if (o.command == "copy") return Copy();
  if (o.command == "delete") return Delete();
  if (o.command == "search") return Search();
  if (o.command == "icon") return Icon();
  if (o.command == "icon-set") return IconSet();
  if (o.command == "make-sample") return MakeSample();
  if (o.command == "convert") return Convert();
  if (o.command == "export") return Export();
  if (o.command == "import") return Import();
  if (o.command == "undelete") return Undelete();
  if (o.command == "format") return Format();
  if (o.command == "check") return Check();
  if (o.command == "devices") return DevicesCommand(o, out_, console_, env_);
  if (o.command == "config") return ConfigCommand(o, out_, console_, env_);
  if (o.command == "comment") return Comment();
  if (o.command == "history") return History();
  if (o.command == "undo") return Undo();
  if (o.command == "compare") return Compare();
  return UsageError("unknown command '" + o.command + "'");
}

// --- Opening cards and images ----------------------------------------------------------------

bool Run::Open(Side& side, const std::string& operand, bool mayBeNew) {
  side.operand = operand;
  side.isCard = operand == kCardWord;
  return side.isCard ? OpenCard(side) : OpenImage(side, mayBeNew);
}

bool Run::OpenCard(Side& side, bool wholeCardWrite) {
  side.operand = kCardWord;
  side.isCard = true;
  side.core = std::make_unique<view::CardCore>();
  view::CardCore& core = *side.core;
  core.ANtUse = false;
  core.SetJobType(view::jtMemCard);

  const std::string settings =
      env_.settingsPath.empty() ? platform::SettingsFileForReading(env_.paths) : env_.settingsPath;
  try {
    if (const std::string refusal =
            view::ReadCardSettings(settings, core.MemInf(), core.PortDevice);
        !refusal.empty())
      console_.Line("mekoru-cli: " + o.command + ": " + refusal + "; the defaults are used");
  } catch (const platform::ConvertError& e) {
    Fail("settings file " + settings + ": " + e.what());
    openRefused_ = true;
    return false;
  }
  if (o.device)
    core.PortDevice = *o.device;
  else if (undoDevice_)
    core.PortDevice = *undoDevice_;
  if (core.PortDevice == kAutoDevice) {
    std::string reason;
    const std::optional<std::string> found = AutoDevice(env_, reason);
    if (!found) {
      Fail(reason);
      openRefused_ = true;
      return false;
    }
    core.PortDevice = *found;
  }
  core.VerifyWrites = view::ReadVerifyWrites(settings) && !o.noVerify;
  // A backup reads every frame of the card in block order: the card's header is checked once
  // per block, each frame's own check and end bytes guard the rest.
  // It needs no directory of the card either.
  const bool backup = o.command == "backup";
  if (backup) core.CardAccessor()->HeaderOncePerBlock = true;
  if (env_.openPort) {
    if (auto port = env_.openPort(core.PortDevice, core.MemInf().ToLinkSettings()))
      core.CardAccessor()->SetPort(std::move(port));
  }
  messages_.BeginOperation(CliMessages::Mode::Forward);  // the directory's frames get the retries
  if (!(wholeCardWrite ? core.LoadForWholeCardWrite() : core.LoadContents(!backup))) {
    if (const std::optional<std::string> unread = UnreadDirectory(core))
      Fail("the directory of the memory card on " + core.PortDevice + " could not be read at " +
           *unread + "; nothing was written");
    else
      Fail("the memory card on " + core.PortDevice + " could not be read");
    return false;
  }
  if (recorder_) recorder_->HookCard(core);
  return true;
}

bool Run::OpenImage(Side& side, bool mayBeNew) {
  side.core = std::make_unique<view::CardCore>();
  view::CardCore& core = *side.core;
  core.FileName = side.operand;
  std::error_code ec;
  if (mayBeNew && !std::filesystem::exists(std::filesystem::symlink_status(side.operand, ec))) {
    // A new image: the view holds no card until a copy gives it one.
    side.isNew = true;
    return true;
  }
  if (!core.LoadContents()) {
    // The loader knows why it did not take the file (not an ordinary file, cut short at N
    // bytes, ...).
    const std::optional<card::ImageRefusal>& refusal = core.FileAccessor()->LastRefusal();
    Fail("cannot load " + side.operand + " as a card image" +
         (refusal && !refusal->reason.empty() ? ": " + refusal->reason : std::string()));
    return false;
  }
  return true;
}

bool Run::CheckWritable(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path);
  if (fs::is_symlink(target, ec)) {
    const fs::path resolved = fs::canonical(target, ec);
    if (!ec) target = resolved;
  }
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
      o.command == "backup") {
    const std::string device = CardDevice();
    const std::string_view prefix = card::kVirtualPrefix;
    if (device.starts_with(prefix)) {
      const fs::path image(device.substr(prefix.size()));
      if (fs::equivalent(image, target, ec)) {
        Fail(path + " is the image of the virtual card the command uses (" + device +
             "); nothing was done");
        return false;
      }
    }
  }
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    Fail("cannot create files in " + dir.string() + ": " + std::strerror(errno) +
         "; nothing was done");
    return false;
  }
  // A name the directory's file system cannot hold would fail only once the work is done.
  const long nameMax = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  if (nameMax > 0 && target.filename().string().size() > static_cast<std::size_t>(nameMax)) {
    Fail("cannot create " + path + ": " + std::strerror(ENAMETOOLONG) + "; nothing was done");
    return false;
  }
  return true;
}

std::string Run::CardDevice() const {
  if (o.device) return *o.device;
  view::CardCore core;
  core.SetJobType(view::jtMemCard);
  const std::string settings =
      env_.settingsPath.empty() ? view::SettingsFileForReading() : env_.settingsPath;
  try {
    (void)view::ReadCardSettings(settings, core.MemInf(), core.PortDevice);
  } catch (const platform::ConvertError&) {
    // Reported when the card is opened.
  }
  return core.PortDevice;
}

bool Run::LockForWriting(const std::string& path) {
  if (!platform::FileExists(path)) return true;
  try {
    locks_.push_back(platform::BinaryFile::OpenLocked(path, platform::BinaryFile::Mode::ReadOnly,
                                                      env_.lockWait));
  } catch (const platform::IoError& e) {
    if (e.Code() == EACCES) return true;  // not readable by this user: the write itself decides
    Fail(std::string(e.what()) + "; nothing was done");
    return false;
  }
  return true;
}

// What the card's port knows of the last write it did not store (the virtual card: the
// system's reason for its image file), as the tail of a message; "" when it knows nothing more.
std::string CardRefusal(Side& side) {
  card::TMko_M_Ac* accessor = side.isCard && side.core ? side.core->CardAccessor() : nullptr;
  const platform::PortIO* port = accessor ? accessor->Port() : nullptr;
  const std::string why = port ? port->WriteRefusal() : std::string();
  return why.empty() ? std::string() : "; the card did not store the last frame: " + why;
}

bool Run::CheckWholeSaves(const Side& side) {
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

bool Run::CheckTitlesRead(const Side& side) {
  for (const std::uint8_t e : o.entries) {
    if (!side.core->TitleUnread(e)) continue;
    Fail("the title frame of entry " + std::to_string(e) + " of " + side.Name() + " (" +
         FramePlaceWords(e, 0) + ") could not be read; nothing was done");
    return false;
  }
  return true;
}

bool Run::CheckWholeDirectory(const Side& side) {
  if (!side.isCard) return true;
  const std::optional<std::string> unread = UnreadDirectory(*side.core);
  if (!unread) return true;
  Fail("the directory of the memory card on " + side.core->PortDevice +
       " could not be read in full (at " + *unread +
       "): read the card again before copying to it or deleting from it; nothing was written");
  return false;
}

// --- list ------------------------------------------------------------------------------------

std::string DisplayTitle(std::string_view bytes) {
  return platform::DecodeShiftJis(card::TrimmedTitle(bytes));
}

// The layout the card layer read an image file as.
std::string FileFormat(const view::CardCore& core) {
  const card::TMko_F_Ac* file = core.FileAccessor();
  const card::ImageFormat* format = file ? file->LoadedFormat() : nullptr;
  return format ? std::string(format->name) : "unknown";
}

struct EntryInfo {
  int entry = 0;
  const char* kind = "free";
  std::string title;  // bytes as the accessor holds them
  std::uint32_t link = 0;
  std::optional<int> blocks, next, head, iconFrames;
  bool deleted = false;  // a free entry holding a deleted save's block
  std::optional<std::string> name, productCode, region;  // first blocks: from the file name
  std::string comment;  // the DexDrive comment of the entry (Shift-JIS bytes), "" for none
};

Json JsonText(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// What the directory frame of an entry adds: the deleted mark, and for a first block the save's
// file name ("BASLUS-01234..."), the product code within it and the region its first two
// letters name.
void DescribeDirectory(const card::Frame& dir, EntryInfo& info) {
  const std::uint8_t state = dir[card::kDirState];
  info.deleted = std::string_view(info.kind) == "free" && state >= card::kStateDeletedFirst &&
                 state <= card::kStateDeletedLast;
  if (std::string_view(info.kind) != "first" && std::string_view(info.kind) != "unreadable") return;
  const std::string name = RawFileName(dir);
  info.name = platform::DecodeShiftJis(name);
  std::string code = name.size() > 2 ? name.substr(2, 10) : std::string();
  info.productCode = platform::DecodeShiftJis(code);
  const std::string prefix = name.substr(0, std::min<std::size_t>(2, name.size()));
  info.region = prefix == "BA"   ? "America"
                : prefix == "BE" ? "Europe"
                : prefix == "BI" ? "Japan"
                                 : platform::DecodeShiftJis(prefix);
}

EntryInfo Describe(const view::CardCore& core, std::uint8_t e) {
  EntryInfo info;
  info.entry = e;
  info.link = core.EntryLink(e);
  const bool first = card::IsFirstBlock(info.link);
  const bool continuation = card::IsContinuation(info.link);
  if (!first && !continuation) return info;
  // A first block whose title frame could not be read: the save is there, what it is is not
  // known.
  info.kind = first ? (core.TitleUnread(e) ? "unreadable" : "first") : "continuation";
  core.EntryTitle(e, info.title);
  if (card::LinkNext(info.link) != card::kNextEnd) info.next = card::LinkNext(info.link) + 1;
  if (first) info.blocks = core.ChainLength(e);
  if (continuation) info.head = card::LinkHead(info.link);
  if (!core.UnreadIconFrame(e)) info.iconFrames = core.IconFrameCount(e);
  return info;
}

Json JsonNumber(const std::optional<int>& value) { return value ? Json(*value) : Json(nullptr); }

std::string Column(const std::optional<int>& value, std::size_t width) {
  std::string text = value ? std::to_string(*value) : "-";
  return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

int Run::List() {
  Side source;
  if (!Open(source, o.operands[0], false)) return OpenFailed();
  const std::string format = source.isCard ? "card" : FileFormat(*source.core);

  const card::FileLayout* layout =
      source.isCard ? nullptr : &source.core->FileAccessor()->LoadedLayout();
  const card::SignatureCheck signature = layout ? layout->signature : card::SignatureCheck::kNone;

  // Every frame the listing could not read, as the line that says so; any makes the listing fail
  // once it is shown.
  std::vector<std::string> unread;
  std::vector<EntryInfo> entries;
  bool anyComment = false;
  for (std::uint8_t e = 1; e <= card::kEntryCount; ++e) {
    entries.push_back(Describe(*source.core, e));
    if (source.core->TitleUnread(e))
      unread.push_back("the title frame of entry " + std::to_string(e) + " (" +
                       FramePlaceWords(e, 0) + ") could not be read");
    if (const auto icon = source.core->UnreadIconFrame(e);
        icon && card::IsFirstBlock(entries.back().link))
      unread.push_back("the icon of the save at entry " + std::to_string(e) +
                       " could not be read at " + FramePlaceWords(icon->block, icon->frame));
    // A comment is shown for a save (or a deleted save) that has one.
    if (layout && std::string_view(entries.back().kind) != "continuation")
      entries.back().comment = card::Comment(*layout, e);
    anyComment = anyComment || !entries.back().comment.empty();
  }
  const auto listed = [&] {
    for (const std::string& line : unread) Fail(line);
    return unread.empty() ? kExitOk : kExitFailed;
  };
  // The frames read and written at their replacements, which the broken-frame list names.
  const auto replaced = source.core->Accessor().BrokenFrameList().Replacements();

  // The directory frames: all of them for --json, the free entries' for the deleted saves
  // otherwise. A deleted save's first block is listed with its title and size, what undelete
  // would bring back.
  for (EntryInfo& x : entries) {
    if (!o.json && std::string_view(x.kind) != "free") continue;
    const auto e = static_cast<std::uint8_t>(x.entry);
    const auto dir = ReadFrame(*source.core, 0, e);
    if (!dir) {
      unread.push_back("the directory frame of entry " + std::to_string(e) + " (" +
                       FramePlaceWords(0, e) + ") could not be read");
      continue;
    }
    DescribeDirectory(*dir, x);
    if (!x.deleted || (*dir)[card::kDirState] != card::kStateDeletedFirst) continue;
    if (const auto titleFrame = ReadFrame(*source.core, e, 0)) {
      x.title.assign(reinterpret_cast<const char*>(titleFrame->data()) + card::kTitleText,
                     card::kTitleLength);
    } else {
      unread.push_back("the title frame of the deleted save at entry " + std::to_string(e) + " (" +
                       FramePlaceWords(e, 0) + ") could not be read");
    }
    if (!o.json) {
      x.kind = "deleted";
      x.blocks = card::BlockCount(*dir);
    }
  }

  if (o.json) {
    out_ << "{\"source\": " << JsonString(source.operand) << ", \"format\": " << JsonString(format)
         << ", \"signature\": " << JsonString(std::string(card::SignatureWord(signature)))
         << ", \"entries\": [\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const EntryInfo& x = entries[i];
      const Json entry = {
          {"entry", x.entry},
          {"kind", x.kind},
          {"title", DisplayTitle(x.title)},
          {"title_hex", HexBytes(x.title)},
          {"link", x.link},
          {"blocks", JsonNumber(x.blocks)},
          {"next", JsonNumber(x.next)},
          {"head", JsonNumber(x.head)},
          {"icon_frames", JsonNumber(x.iconFrames)},
          {"deleted", x.deleted},
          {"name", JsonText(x.name)},
          {"product_code", JsonText(x.productCode)},
          {"region", JsonText(x.region)},
          {"comment",
           x.comment.empty() ? Json(nullptr) : Json(platform::DecodeShiftJis(x.comment))}};
      out_ << "  " << JsonLine(entry) << (i + 1 < entries.size() ? ",\n" : "\n");
    }
    out_ << "]";
    if (!replaced.empty()) {
      out_ << ", \"replaced_frames\": [";
      for (std::size_t i = 0; i < replaced.size(); ++i) {
        const Json frame = {{"block", replaced[i].block},
                            {"frame", replaced[i].frame},
                            {"replacement", replaced[i].replacement}};
        out_ << (i > 0 ? ", " : "") << JsonLine(frame);
      }
      out_ << "]";
    }
    out_ << "}\n";
    return listed();
  }

  out_ << source.operand << " (" << format;
  if (signature != card::SignatureCheck::kNone)
    out_ << ", signature " << card::SignatureWord(signature);
  out_ << ")\n";
  out_ << "ENTRY  KIND          BLOCKS  NEXT  HEAD  FRAMES  TITLE\n";
  for (const EntryInfo& x : entries) {
    std::string kind = x.kind;
    kind.resize(14, ' ');
    out_ << Column(x.entry, 5) << "  " << kind << Column(x.blocks, 6) << Column(x.next, 6)
         << Column(x.head, 6) << Column(x.iconFrames, 8);
    if (!x.title.empty()) out_ << "  " << DisplayTitle(x.title);
    out_ << '\n';
  }
  if (anyComment) {
    out_ << "ENTRY  COMMENT\n";
    for (const EntryInfo& x : entries)
      if (!x.comment.empty())
        out_ << Column(x.entry, 5) << "  " << platform::DecodeShiftJis(x.comment) << '\n';
  }
  for (const auto& r : replaced)
    out_ << "frame " << r.frame << " of block " << r.block << " is replaced by frame "
         << r.replacement << " of block 0 (the card's broken-frame list)\n";
  return listed();
}

// --- backup and restore ------------------------------------------------------------------------

int Run::Backup() {
  const std::string& outPath = o.operands[0];
  if (outPath == kCardWord)
    return UsageError(
        "backup OUT: OUT is the image file to write (write ./card for a file named card)");
  if (!CheckWritable(outPath) || !LockForWriting(outPath)) return kExitFailed;
  Side cardSide;
  if (!Open(cardSide, kCardWord, false)) return OpenFailed();

  view::CardCore image;  // an empty file view, filled by the copy
  bool copied = false;
  {
    Watch watch(*this, image, true, card::kBlockCount);
    messages_.BeginOperation(CliMessages::Mode::StepBack);
    copied = image.CopyAllFrom(*cardSide.core);
  }
  if (!copied) return Fail("the card was not read in full; " + outPath + " was not written");
  platform::WriteFileAtomically(outPath, Bytes(image.FileAccessor()->Image.Bytes()));
  out_ << "backed up the memory card to " << outPath << '\n';
  return kExitOk;
}

int Run::Restore() {
  if (o.operands[0] == kCardWord)
    return UsageError("restore IN: IN is an image file (write ./card for a file named card)");
  if (auto refused = RefuseCardWriteWithoutYes(kCardWord)) return *refused;
  Side source;
  if (!Open(source, o.operands[0], false)) return OpenFailed();
  // A single save reads as a card holding just it: restored, it would take the place of every
  // save on the card.
  if (const card::ImageFormat* read = source.core->FileAccessor()->LoadedFormat();
      read && read->IsSingleSave())
    return Fail(source.operand +
                " is a single save; `import` puts it onto the card beside the saves there");
  Side cardSide;
  if (!Open(cardSide, kCardWord, false)) return OpenFailed();
  if (!PreReadCard()) return kExitFailed;

  bool copied = false;
  {
    Watch watch(*this, *cardSide.core, true, card::kBlockCount);
    messages_.BeginOperation(CliMessages::Mode::StepBack);
    copied = cardSide.core->CopyAllFrom(*source.core);
  }
  if (!copied)
    return Fail(
        "the card was not written in full; the frames written before the failure stay on it" +
        CardRefusal(cardSide));
  out_ << "restored " << source.operand << " onto the memory card\n";
  return kExitOk;
}

// --- copy and delete ---------------------------------------------------------------------------

// The first-block entry of target whose title is title (after a copy there is exactly one).
std::optional<std::uint8_t> EntryWithTitle(const view::CardCore& target, const std::string& title) {
  for (std::uint8_t k = 1; k <= card::kEntryCount; ++k) {
    std::string t;
    target.EntryTitle(k, t);
    if (card::IsFirstBlock(target.EntryLink(k)) && t == title) return k;
  }
  return std::nullopt;
}

int Run::Copy() {
  if (auto refused = RefuseCardWriteWithoutYes(o.operands[1])) return *refused;
  if (o.operands[1] != kCardWord &&
      (!CheckWritable(o.operands[1]) || !LockForWriting(o.operands[1])))
    return kExitFailed;
  Side source, target;
  if (!Open(source, o.operands[0], false)) return OpenFailed();
  if (!CheckWholeSaves(source) || !CheckTitlesRead(source)) return kExitFailed;
  if (!Open(target, o.operands[1], true)) return OpenFailed();
  if (!CheckWholeDirectory(target) || !CheckHoldsACard(target)) return kExitFailed;

  int totalBlocks = 0;
  for (const std::uint8_t e : o.entries) totalBlocks += source.core->ChainLength(e);
  const bool cardInvolved = source.isCard || target.isCard;

  std::vector<std::string> done;
  {
    Watch watch(*this, *target.core, cardInvolved, totalBlocks);
    for (const std::uint8_t e : o.entries) {
      messages_.BeginOperation(CliMessages::Mode::Forward);
      if (!target.core->CopySelectedFrom(*source.core, e)) {
        std::string reason =
            "entry " + std::to_string(e) + " of " + source.Name() + " was not copied";
        const std::string before = std::to_string(done.size()) + " save(s) copied before it";
        // The card's directory, read again after the save before, did not come through.
        // The source is read once: only a directory frame it did not read stops a copy from it.
        const std::optional<std::string> unread = target.isCard ? UnreadDirectory(*target.core)
                                                  : source.isCard && source.core->UnreadDirFrame()
                                                      ? UnreadDirectory(*source.core)
                                                      : std::nullopt;
        if (unread)
          reason += ": the directory of the memory card could not be read at " + *unread + "; " +
                    (target.isCard
                         ? "the " + before + " stay on the card"
                         : target.operand + (target.isNew ? " was not written" : " is unchanged"));
        else if (!target.isCard)
          reason += "; " + target.operand + (target.isNew ? " was not written" : " is unchanged");
        else if (messages_.GaveUp())
          reason += " in full; the frames written before the failure stay on the card" +
                    (done.empty() ? std::string() : ", as do the " + before);
        else
          reason += done.empty() ? "; nothing was written to the card"
                                 : "; the " + before + " stay on the card";
        return Fail(reason + CardRefusal(target));
      }
      std::string title;
      source.core->EntryTitle(e, title);
      const std::optional<std::uint8_t> at = EntryWithTitle(*target.core, title);
      done.push_back("copied entry " + std::to_string(e) + " to entry " +
                     (at ? std::to_string(*at) : "?") + " (" +
                     std::to_string(source.core->ChainLength(e)) + " block(s))");
    }
  }
  if (!target.isCard) WriteBack(target);
  // A mistyped name shows.
  if (target.isNew) out_ << "created " << target.operand << '\n';
  for (const std::string& line : done) out_ << line << '\n';
  return kExitOk;
}

int Run::Delete() {
  if (auto refused = RefuseCardWriteWithoutYes(o.operands[0])) return *refused;
  if (o.operands[0] != kCardWord &&
      (!CheckWritable(o.operands[0]) || !LockForWriting(o.operands[0])))
    return kExitFailed;
  Side target;
  if (!Open(target, o.operands[0], false)) return OpenFailed();
  if (!CheckWholeDirectory(target) || !CheckHoldsACard(target) || !CheckWholeSaves(target))
    return kExitFailed;

  std::vector<std::string> done;
  for (const std::uint8_t e : o.entries) {
    messages_.BeginOperation(CliMessages::Mode::Forward);
    const int blocks = target.core->ChainLength(e);
    if (!target.core->DeleteSelected(e)) {
      std::string reason = "the save at entry " + std::to_string(e) + " was not deleted";
      if (!target.isCard)
        reason += "; " + target.operand + " is unchanged";
      else
        reason += " in full" + (done.empty() ? std::string()
                                             : "; the " + std::to_string(done.size()) +
                                                   " save(s) deleted before it stay deleted");
      return Fail(reason + CardRefusal(target));
    }
    done.push_back("deleted entry " + std::to_string(e) + " (" + std::to_string(blocks) +
                   " block(s))");
  }
  target.core->Refresh();
  if (!target.isCard) WriteBack(target);
  for (const std::string& line : done) out_ << line << '\n';
  return kExitOk;
}

// --- search ------------------------------------------------------------------------------------

// Passes every box on with the file it concerns in front of its text ("FILE: text"), unless
// the text names the file already (the system's own texts do).
class FileMessages final : public platform::Messages {
 public:
  explicit FileMessages(platform::Messages& inner) : inner_(inner) {}
  bool Show(platform::BoxKind kind, const std::string& text) override {
    return inner_.Show(
        kind, file.empty() || text.find(file) != std::string::npos ? text : file + ": " + text);
  }
  std::string file;

 private:
  platform::Messages& inner_;
};

int Run::Search() {
  const std::string& dir = o.operands[0];
  std::string pattern;
  if (!ToShiftJis(o.operands.size() > 1 ? o.operands[1] : std::string(kDefaultSearch), pattern))
    return UsageError("search: PATTERN holds a character that Shift-JIS has no bytes for");
  const std::string mask = o.mask.value_or(kDefaultMask);

  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    const std::string why =
        ec ? ec.message()
           : std::string(std::strerror(std::filesystem::exists(dir) ? ENOTDIR : ENOENT));
    Fail("cannot search " + dir + ": " + why);
    return kExitUnreadable;
  }
  if (::access(dir.c_str(), R_OK | X_OK) != 0) {
    Fail("cannot search " + dir + ": " + std::strerror(errno));
    return kExitUnreadable;
  }

  // The tree is walked while it is searched, so the first files are searched at once and
  // nothing grows with the number of files; one directory's list is made whole (it is sorted).
  std::optional<platform::SortedTreeWalk> walk;
  std::vector<std::string> list;
  if (o.recursive)
    walk.emplace(dir, mask, true);
  else
    list = platform::ListMatchingFiles(dir, mask);

  // Each file's hits are put together once the file has been judged and handed to the output
  // at once: on a terminal they are written then, into a pipe or a file gathered for a moment
  // (HitOutput). Nothing else is kept (--json's document is written as it goes as well).
  std::size_t hits = 0;
  std::string lines;
  HitOutput output(out_, env_.stdoutIsTerminal, env_.gatherDelay);
  // --json's "[" goes out with the first hit (the first piece is written at once).
  if (o.json) lines = "[";
  view::SearchHooks hooks;
  // The mask "*" takes every file, and of those the card images and saves, by their content.
  hooks.passOverOtherFiles = platform::TakesEveryFile(mask);
  std::optional<view::FoldedTitleMatcher> folded;
  if (o.fold) {
    folded.emplace(pattern);
    hooks.match = [&folded](std::string_view title) { return folded->Matches(title); };
  }
  // A file's hits share its name, written as JSON once.
  std::string fileJson;
  std::string title;
  hooks.onHit = [&](const view::SearchHit& hit) {
    if (o.json || o.jsonLines) {
      if (fileJson.empty()) fileJson = JsonString(hit.file);
      // The object JsonLine makes of {"title", "file"}.
      if (o.json) lines += hits == 0 ? "\n  " : ",\n  ";
      title.clear();
      platform::AppendShiftJis(title, hit.title);
      lines += "{\"title\": ";
      AppendJsonString(lines, title);
      lines += ", \"file\": ";
      lines += fileJson;
      lines += '}';
      if (o.jsonLines) lines += '\n';
    } else {
      platform::AppendShiftJis(lines, hit.title);
      lines += '\t';
      lines += hit.file;
      lines += '\n';
    }
    ++hits;
  };
  std::size_t handed = 0;
  hooks.onFileDone = [&] {
    if (hits == handed) return;
    handed = hits;
    output.Add(lines);
  };
  // The document stays whole when an error ends the search: it holds the hits before it.
  const auto endDocument = [&] {
    if (o.json) lines += hits == 0 ? "]\n" : "\n]\n";
    output.Add(lines);
    output.Flush();
  };
  std::size_t files = 0;
  {
    // The loader's messages say which file they are about.
    FileMessages named(messages_);
    hooks.onFile = [&named, &dir, &files, &fileJson](std::string_view entry) {
      named.file = platform::EntryPath(dir, std::string(entry));
      fileJson.clear();
      ++files;
    };
    const platform::ScopedMessages installed(named);
    // The files are read one after the other on this thread: threads reading ahead would end
    // the search sooner from the page cache but take half as much processor time again, and
    // from the disk, which reads ahead by itself, they hardly gain.
    try {
      if (walk)
        view::SearchFiles(*walk, dir, pattern, hooks, 0);
      else if (!list.empty())
        view::SearchFiles(list, dir, pattern, hooks, 0);
    } catch (...) {
      endDocument();
      throw;
    }
  }
  if (files > 0 && hits == 0) platform::messages().Plain("Title Not Matched");
  endDocument();
  if (files == 0) console_.Line("mekoru-cli: search: no file matched " + mask);
  // As grep does: a search that found nothing has failed.
  return hits > 0 ? kExitOk : kExitFailed;
}

// --- icon and make-sample ----------------------------------------------------------------------

int Run::Icon() {
  const std::string& png = *o.out;
  if (!CheckWritable(png)) return kExitFailed;
  Side source;
  if (!Open(source, o.operands[0], false)) return OpenFailed();
  if (!CheckWholeSaves(source)) return kExitFailed;
  const std::uint8_t e = o.entries.front();
  if (const auto unread = source.core->UnreadIconFrame(e))
    return Fail("the icon of the save at entry " + std::to_string(e) + " could not be read at " +
                FramePlaceWords(unread->block, unread->frame) + "; nothing was written");
  const int frames = source.core->IconFrameCount(e);
  if (frames == 0)
    return Fail("the save at entry " + std::to_string(e) +
                " has no icon frames; nothing was written");

  const int width = kIconPixels * frames;
  if (o.indexed) {
    const std::optional<SaveIcon> icon = ReadIcon(source, e, "nothing was written");
    if (!icon) return kExitFailed;
    const std::vector<std::uint8_t> indices = StripIndices(*icon);
    platform::WriteFileAtomically(
        png, EncodeIndexedPng(width, kIconPixels, indices, icon->palette, false));
    out_ << "wrote " << png << " (" << frames << " icon frame(s), indexed)\n";
    return kExitOk;
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * kIconPixels));
  const auto at = [width](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  };
  for (int k = 0; k < frames; ++k) {
    platform::Bitmap frame;
    source.core->GetIconFrame(e, k, frame);
    for (int y = 0; y < kIconPixels; ++y)
      for (int x = 0; x < kIconPixels; ++x)
        pixels[at(k * kIconPixels + x, y)] = frame.Pixel(2 * x, 2 * y);
  }
  const std::vector<std::uint8_t> bytes = EncodePng(width, kIconPixels, pixels);
  platform::WriteFileAtomically(png, bytes);
  out_ << "wrote " << png << " (" << frames << " icon frame(s))\n";
  return kExitOk;
}

std::optional<SaveIcon> Run::ReadIcon(Side& side, std::uint8_t e, const std::string& what) {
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

int Run::IconSet() {
  const std::string& targetName = o.operands[0];
  if (auto refused = RefuseCardWriteWithoutYes(targetName)) return *refused;
  // The pictures first: a picture that does not fit changes nothing, on no medium.
  std::vector<Picture> pictures;
  for (const std::string& path : o.from) {
    std::string reason;
    const std::string bytes = platform::ReadWholeFile(path, std::size_t{1} << 24);
    const auto picture =
        DecodePicture({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, reason);
    if (!picture) {
      std::string why = "cannot read " + path;
      why += ": " + reason + "; nothing was written";
      return Fail(why);
    }
    pictures.push_back(*picture);
  }
  if (targetName != kCardWord && (!CheckWritable(targetName) || !LockForWriting(targetName)))
    return kExitFailed;
  Side target;
  if (!Open(target, targetName, false)) return OpenFailed();
  if (!CheckWholeSaves(target) || !CheckTitlesRead(target)) return kExitFailed;
  const std::uint8_t e = o.entries.front();
  const int frames = target.core->IconFrameCount(e);
  if (frames == 0)
    return Fail("the save at entry " + std::to_string(e) +
                " has no icon frames; nothing was written");
  const std::optional<SaveIcon> before = ReadIcon(target, e, "nothing was written");
  if (!before) return kExitFailed;
  std::string reason;
  const std::optional<SaveIcon> icon = IconFromPictures(pictures, frames, before->palette, reason);
  if (!icon) return Fail(reason + "; nothing was written");

  std::vector<card::Frame> data;
  for (int k = 0; k <= frames; ++k) {
    const auto frame = ReadFrame(*target.core, e, static_cast<std::uint8_t>(k));
    if (!frame)
      return Fail("the save at entry " + std::to_string(e) +
                  " could not be read again; nothing was written");
    data.push_back(*frame);
  }
  IconToFrames(*icon, data.front(), std::span(data).subspan(1));
  messages_.BeginOperation(CliMessages::Mode::Forward);
  // The icon frames first, the palette last.
  for (int k = frames; k >= 0; --k) {
    std::string err;
    target.core->WriteBlock(e, static_cast<std::uint8_t>(k), data[static_cast<std::size_t>(k)],
                            err);
    if (!err.empty())
      return Fail("the icon of the save at entry " + std::to_string(e) +
                  " was not written in full (" + FramePlaceWords(e, k) + ": " + err + ")" +
                  (target.isCard ? std::string() : "; " + targetName + " is unchanged"));
  }
  target.core->Refresh();
  if (!target.isCard) WriteBack(target);
  out_ << "set the icon of the save at entry " << int{e} << " (" << frames
       << " icon frame(s) and the palette)\n";
  return kExitOk;
}

int Run::MakeSample() {
  const std::string& outPath = o.operands[0];
  if (outPath == kCardWord)
    return UsageError(
        "make-sample OUT: OUT is the image file to write (write ./card for a file named card)");
  if (!CheckWritable(outPath) || !LockForWriting(outPath)) return kExitFailed;
  const auto image = std::make_unique<card::CardImage>(card::MakeSampleCard());
  platform::WriteFileAtomically(outPath, Bytes(*image));
  out_ << "wrote the sample card to " << outPath << '\n';
  return kExitOk;
}

// --- convert, export, import, undelete, format
// ----------------------------------------------------

std::unique_ptr<card::CardImage> Run::WholeImage(Side& side) {
  if (!side.isCard)
    return std::make_unique<card::CardImage>(side.core->FileAccessor()->Image.Bytes());
  view::CardCore image;  // an empty file view, filled by the copy
  bool copied = false;
  {
    Watch watch(*this, image, true, card::kBlockCount);
    messages_.BeginOperation(CliMessages::Mode::StepBack);
    copied = image.CopyAllFrom(*side.core);
  }
  if (!copied) return nullptr;
  return std::make_unique<card::CardImage>(image.FileAccessor()->Image.Bytes());
}

const card::ImageFormat* CardLayoutFor(const std::string& path) {
  const card::ImageFormat* byName = card::FormatForExtension(path, false);
  return byName && byName->write ? byName : card::FindImageFormat("raw");
}

void Run::WriteBack(Side& side) {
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

bool Run::CheckHoldsACard(const Side& side) {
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
  const card::ImageFormat* read = side.core->FileAccessor()->LoadedFormat();
  if (!read || !read->IsSingleSave()) return true;
  Fail(side.operand + " is a single save (" + std::string(read->name) + ") and holds no other: " +
       (o.command == "delete"
            ? "a delete would leave it holding none (remove the file itself)"
            : "`import` puts a single save into a card image, `convert` makes a card image of "
              "it") +
       "; nothing was done");
  return false;
}

int Run::Convert() {
  const std::string& in = o.operands[0];
  const std::string& outPath = o.operands[1];
  if (outPath == kCardWord)
    return UsageError("convert IN OUT: OUT is the image file to write (restore writes the card)");
  const card::ImageFormat* format = nullptr;
  if (o.format) {
    format = card::FindWritableFormat(*o.format, false);
    if (!format)
      return UsageError("convert: --format takes " + card::WritableFormatNames(false) + ", not '" +
                        *o.format + "'");
  } else {
    format = card::FormatForExtension(outPath, false);
    if (!format || !format->write)
      return Fail(
          "the layout of " + outPath +
          " is not named by its extension (.mcr .mcd .mc .srm .bin .ddf .ps .mko .gme .mem .vgs .vmp); "
          "give --format");
  }
  if (!CheckWritable(outPath) || !LockForWriting(outPath)) return kExitFailed;
  Side source;
  if (!Open(source, in, false)) return OpenFailed();
  const std::unique_ptr<card::CardImage> image = WholeImage(source);
  if (!image) return Fail("the card was not read in full; " + outPath + " was not written");
  // Into the layout it was read in, the file's header goes with the card: the DexDrive
  // comments, the other header bytes.
  const card::FileLayout* read =
      source.isCard ? nullptr : &source.core->FileAccessor()->LoadedLayout();
  if (!platform::FileExists(outPath)) out_ << "created " << outPath << '\n';
  platform::WriteFileAtomically(outPath, read && read->format == format
                                             ? card::WriteOver(*read, *image)
                                             : format->write(*image));
  out_ << "converted " << in << " (" << (source.isCard ? "card" : FileFormat(*source.core))
       << ") to " << outPath << " (" << format->name << ")\n";
  return kExitOk;
}

int Run::Export() {
  const std::string& file = *o.out;
  const card::ImageFormat* format = nullptr;
  if (o.format) {
    format = card::FindWritableFormat(*o.format, true);
    if (!format)
      return UsageError("export: --format takes " + card::WritableFormatNames(true) + ", not '" +
                        *o.format + "'");
  } else {
    format = card::FormatForExtension(file, true);
    if (!format || !format->writeSave)
      return Fail("the single-save layout of " + file +
                  " is not named by its extension (.mcs .ps1 .psx .mcb .mcx .pda .psv); give "
                  "--format");
  }
  if (!CheckWritable(file) || !LockForWriting(file)) return kExitFailed;
  Side source;
  if (!Open(source, o.operands[0], false)) return OpenFailed();
  if (!CheckWholeSaves(source)) return kExitFailed;
  const std::uint8_t e = o.entries.front();
  const std::optional<card::SingleSave> save = ReadSave(*source.core, e);
  if (!save)
    return Fail("the save at entry " + std::to_string(e) + " could not be read; " + file +
                " was not written");
  platform::WriteFileAtomically(file, format->writeSave(*save));
  out_ << "exported entry " << int{e} << " (" << save->BlockCount() << " block(s)) to " << file
       << " (" << format->name << ")\n";
  return kExitOk;
}

int Run::Import() {
  const std::string& file = o.operands[0];
  const std::string& targetName = o.operands[1];
  if (file == kCardWord)
    return UsageError(
        "import FILE TARGET: FILE is a single-save file (write ./card for a file named card)");
  if (auto refused = RefuseCardWriteWithoutYes(targetName)) return *refused;
  if (targetName != kCardWord && (!CheckWritable(targetName) || !LockForWriting(targetName)))
    return kExitFailed;
  Side source, target;
  if (!Open(source, file, false)) return OpenFailed();
  const card::ImageFormat* read = source.core->FileAccessor()->LoadedFormat();
  if (!read || !read->IsSingleSave())
    return Fail(file + " is a card image (" + (read ? std::string(read->name) : "?") +
                "), not a single save; copy takes saves out of card images");
  if (!Open(target, targetName, true)) return OpenFailed();
  if (!CheckHoldsACard(target) || !CheckWholeDirectory(target)) return kExitFailed;
  constexpr std::uint8_t kSave = 1;  // a single save reads as a card holding it from entry 1
  const int blocks = source.core->ChainLength(kSave);
  bool copied = false;
  {
    Watch watch(*this, *target.core, target.isCard, blocks);
    messages_.BeginOperation(CliMessages::Mode::Forward);
    copied = target.core->CopySelectedFrom(*source.core, kSave);
  }
  if (!copied) {
    std::string reason = "the save of " + file + " was not imported";
    if (!target.isCard)
      reason += "; " + targetName + (target.isNew ? " was not written" : " is unchanged");
    else if (messages_.GaveUp())
      reason += " in full; the frames written before the failure stay on the card";
    else
      reason += "; nothing was written to the card";
    return Fail(reason + CardRefusal(target));
  }
  if (!target.isCard) WriteBack(target);
  if (target.isNew) out_ << "created " << targetName << '\n';
  std::string title;
  source.core->EntryTitle(kSave, title);
  const std::optional<std::uint8_t> at = EntryWithTitle(*target.core, title);
  out_ << "imported " << file << " to entry " << (at ? std::to_string(*at) : "?") << " of "
       << target.Name() << " (" << blocks << " block(s))\n";
  return kExitOk;
}

int Run::Undelete() {
  const std::string& targetName = o.operands[0];
  if (auto refused = RefuseCardWriteWithoutYes(targetName)) return *refused;
  if (targetName != kCardWord && (!CheckWritable(targetName) || !LockForWriting(targetName)))
    return kExitFailed;
  Side target;
  if (!Open(target, targetName, false)) return OpenFailed();
  if (!CheckHoldsACard(target) || !CheckWholeDirectory(target)) return kExitFailed;
  const std::uint8_t e = o.entries.front();

  std::array<card::Frame, card::kEntryCount + 1> directory{};
  for (std::uint8_t k = 1; k <= card::kEntryCount; ++k) {
    const auto dir = ReadFrame(*target.core, 0, k);
    if (!dir)
      return Fail("the directory of " + target.Name() + " could not be read; nothing was changed");
    directory[k] = *dir;
  }
  bool readFailed = false;
  const auto title = [&](std::uint8_t block) {
    const auto frame = ReadFrame(*target.core, block, 0);
    if (!frame) {
      readFailed = true;
      return std::string();
    }
    std::string text(reinterpret_cast<const char*>(frame->data()) + card::kTitleText,
                     card::kTitleLength);
    return text.substr(0, text.find('\0'));
  };
  const card::UndeletePlan plan = card::PlanUndelete(directory, e, title);
  if (readFailed)
    return Fail("the titles of " + target.Name() + " could not be read; nothing was changed");
  if (!plan.refusal.empty())
    return Fail("the save at entry " + std::to_string(e) + " of " + target.Name() +
                " cannot be brought back: " + plan.refusal + "; nothing was changed");
  messages_.BeginOperation(CliMessages::Mode::Forward);
  for (const auto& [entry, frame] : plan.writes) {
    std::string err;
    target.core->WriteBlock(0, entry, frame, err);
    // The first block is written last: until then the save is still deleted, and an undelete
    // run again finishes the work.
    if (!err.empty())
      return Fail("the save at entry " + std::to_string(e) + " of " + target.Name() +
                  " was not brought back" +
                  (target.isCard ? " in full; undelete can be run again to finish it"
                                 : "; " + targetName + " is unchanged"));
  }
  target.core->Refresh();
  if (!target.isCard) WriteBack(target);
  out_ << "brought back the save at entry " << int{e} << " (" << plan.writes.size() << " block(s))";
  if (plan.rebuilt) {
    // The writes run from the last block to the first.
    out_ << "; its chain's pointers were gone and were rebuilt from the blocks' states (the "
            "middle blocks in ascending order): entries";
    for (std::size_t i = plan.writes.size(); i-- > 0;) out_ << ' ' << int{plan.writes[i].first};
  }
  out_ << '\n';
  return kExitOk;
}

int Run::Format() {
  const std::string& targetName = o.operands[0];
  if (auto refused = RefuseCardWriteWithoutYes(targetName)) return *refused;
  if (targetName != kCardWord) {
    const card::ImageFormat* single = card::FormatForExtension(targetName, true);
    if (single && !card::FormatForExtension(targetName, false))
      return Fail(targetName +
                  " names a single-save file, which holds no card; nothing was written");
    if (!CheckWritable(targetName) || !LockForWriting(targetName)) return kExitFailed;
    const auto image = std::make_unique<card::CardImage>();
    card::FormatCard(*image);
    // An existing card image keeps its layout; a file of no layout is replaced, in the layout
    // its name's extension names.
    card::ImageFileRead existing;
    if (platform::FileExists(targetName)) existing = card::ReadImageFile(targetName);
    if (existing.format && existing.format->IsSingleSave())
      return Fail(targetName + " is a single save (" + std::string(existing.format->name) +
                  "), which holds no card: `convert` makes a card image of it; nothing was "
                  "written");
    // A card image that holds saves is formatted only as a card is: with --yes.
    if (existing.image && !o.yes) {
      int saves = 0;
      for (std::uint8_t e = 1; e <= card::kEntryCount; ++e)
        saves += (*existing.image)[e * card::kFrameSize + card::kDirState] == card::kStateFirst;
      if (saves > 0)
        return Fail(targetName + " holds " + std::to_string(saves) +
                    " save(s): formatting it needs --yes; nothing was written");
    }
    // No save is left for a comment to go with.
    for (std::uint8_t e = 1; e <= card::kEntryCount; ++e) card::SetComment(existing.layout, e, "");
    const card::ImageFormat* format =
        existing.format ? &card::LayoutWrittenOver(existing.layout) : CardLayoutFor(targetName);
    platform::WriteFileAtomically(targetName, existing.format
                                                  ? card::WriteOver(existing.layout, *image)
                                                  : format->write(*image));
    out_ << "formatted " << targetName << " (" << format->name << ")\n";
    return kExitOk;
  }
  // A blank or unformatted card is what a format is for: the card need only answer.
  Side cardSide;
  if (!OpenCard(cardSide, true)) return OpenFailed();
  if (!PreReadCard()) return kExitFailed;
  view::CardCore formatted;
  card::FormatCard(formatted.FileAccessor()->Image.Bytes());
  formatted.RebuildItems();
  bool copied = false;
  {
    Watch watch(*this, *cardSide.core, true, card::kBlockCount);
    messages_.BeginOperation(CliMessages::Mode::StepBack);
    copied = cardSide.core->CopyAllFrom(formatted);
  }
  if (!copied)
    return Fail(
        "the card was not written in full; the frames written before the failure stay on it");
  out_ << "formatted the memory card\n";
  return kExitOk;
}

// --- check -----------------------------------------------------------------------------------

// One frame a check writes: where, what it held and what it gets.
struct CheckWrite {
  int block = 0;
  int frame = 0;
  card::Frame before{};
  card::Frame after{};
};

// What check works on: an image file's card held in memory, or the card read frame by frame.
struct CheckTarget {
  std::string name;
  std::string format;                         // "card", or the layout the file was read in
  const card::ImageFormat* layout = nullptr;  // an image file's layout
  card::FileLayout file;                      // what that file held besides its card
  std::unique_ptr<card::CardImage> image;     // an image file's card
  Side card;                                  // the memory card
};

std::string CheckSeverity(card::Severity severity) {
  return severity == card::Severity::kError ? "error" : "note";
}

std::string HexByte(std::uint8_t value) {
  constexpr const char* kDigits = "0123456789ABCDEF";
  return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0x0F];
}

Json JsonFinding(const card::Finding& f) {
  const auto opt = [](int v, int none) { return v == none ? Json(nullptr) : Json(v); };
  const auto num = [](const std::optional<std::uint32_t>& v) {
    return v ? Json(*v) : Json(nullptr);
  };
  return {{"severity", CheckSeverity(f.severity())},
          {"kind", card::KindName(f.kind)},
          {"entry", f.block >= 0 ? Json(nullptr) : Json(f.entry)},
          {"block", opt(f.block, -1)},
          {"frame", opt(f.frame, -1)},
          {"other", opt(f.other, 0)},
          {"expected", num(f.expected)},
          {"found", num(f.found)},
          {"text", card::Place(f) + ": " + card::Describe(f)}};
}

bool Run::OpenCheckTarget(CheckTarget& t) {
  const std::string& operand = o.operands[0];
  t.name = operand;
  if (operand == kCardWord) {
    t.name = "the memory card";
    t.format = "card";
    // Any card that answers: a damaged header frame is one of the things to find.
    return OpenCard(t.card, true);
  }
  card::ImageFileRead read = card::ReadImageFile(operand);
  if (read.openError) {
    Fail(*read.openError);
    return false;
  }
  if (read.format && read.image) {
    t.layout = read.format;
    t.file = std::move(read.layout);
    t.format = std::string(read.format->name);
    t.image = std::move(read.image);
    return true;
  }
  // A raw image whose header frame lost its "MC" is no card image to the layouts, but still
  // a card to check.
  std::error_code ec;
  if (std::filesystem::is_regular_file(operand, ec) &&
      std::filesystem::file_size(operand, ec) == card::kCardSize) {
    const std::string bytes = platform::ReadWholeFile(operand, card::kCardSize);
    if (bytes.size() == card::kCardSize) {
      t.layout = card::FindImageFormat("raw");
      t.format = "raw";
      t.image = std::make_unique<card::CardImage>();
      std::copy(bytes.begin(), bytes.end(), t.image->begin());
      return true;
    }
  }
  Fail("cannot read " + operand + " as a card image: " +
       (read.refusal ? read.refusal->reason : std::string("not a card image")));
  return false;
}

std::optional<card::Frame> Run::CheckRead(CheckTarget& t, int block, int frame) {
  if (t.image) return card::GetFrame(*t.image, block, frame);
  // The card: a frame that fails is tried again, as a transfer would be.
  for (int attempt = 0; attempt <= o.retries; ++attempt)
    if (auto data = ReadFrame(*t.card.core, static_cast<std::uint8_t>(block),
                              static_cast<std::uint8_t>(frame)))
      return data;
  return std::nullopt;
}

// Every frame check writes goes through here, so that the write history, once there is one,
// records here what the writes replace (CheckWrite holds each frame before and after) before
// the first is written. An image file is written whole, in the layout it was read in, only
// when every frame is in place; the card frame by frame (each read back unless --no-verify).
bool Run::ApplyCheckWrites(CheckTarget& t, const std::vector<CheckWrite>& writes) {
  if (t.image) {
    for (const CheckWrite& w : writes) card::PutFrame(*t.image, w.block, w.frame, w.after);
    // The file keeps its layout: its header, comments and signature.
    const card::ImageFormat* layout =
        t.layout && t.layout->write ? t.layout : CardLayoutFor(t.name);
    platform::WriteFileAtomically(t.name, t.file.format && t.file.format->write
                                              ? card::WriteOver(t.file, *t.image)
                                              : layout->write(*t.image));
    return true;
  }
  for (const CheckWrite& w : writes) {
    std::string err;
    for (int attempt = 0; attempt <= o.retries; ++attempt) {
      t.card.core->WriteBlock(static_cast<std::uint8_t>(w.block),
                              static_cast<std::uint8_t>(w.frame), w.after, err);
      if (err.empty()) break;
    }
    if (!err.empty()) {
      Fail("block " + std::to_string(w.block) + ", frame " + std::to_string(w.frame) +
           " could not be written; the frames written before it stay on the card" +
           CardRefusal(t.card));
      return false;
    }
  }
  return true;
}

int Run::Check() {
  if (o.operands[0] != kCardWord && (o.repair && !o.dryRun) &&
      (!CheckWritable(o.operands[0]) || !LockForWriting(o.operands[0])))
    return kExitFailed;
  CheckTarget t;
  if (!OpenCheckTarget(t)) return kExitUnreadable;
  if (o.repair && t.layout && t.layout->IsSingleSave())
    return Fail(t.name + " is a single-save file (" + std::string(t.layout->name) +
                "), not a card image; nothing was done");
  const auto read = [this, &t](int block, int frame) { return CheckRead(t, block, frame); };
  card::CheckReport report = card::CheckCard(read, o.deep);
  if (report.unreadDirFrame) {
    Fail("the directory of " + t.name + " could not be read at block 0, frame " +
         std::to_string(*report.unreadDirFrame) + "; nothing was checked");
    return kExitUnreadable;
  }

  Json json = {{"target", o.operands[0]}, {"format", t.format}};
  const auto show = [&](const card::CheckReport& r) {
    if (o.json) {
      Json findings = Json::array();
      for (const card::Finding& f : r.findings) findings.push_back(JsonFinding(f));
      json["errors"] = r.Count(card::Severity::kError);
      json["notes"] = r.Count(card::Severity::kNote);
      json["findings"] = findings;
      return;
    }
    for (const card::Finding& f : r.findings) {
      std::string severity = CheckSeverity(f.severity());
      severity.resize(6, ' ');
      out_ << severity << card::Place(f) << ": " << card::Describe(f) << '\n';
    }
    out_ << t.name << " (" << t.format << "): " << r.Count(card::Severity::kError) << " error(s), "
         << r.Count(card::Severity::kNote) << " note(s)\n";
  };
  const auto finish = [&](int status) {
    if (o.json) out_ << json.dump(2) << '\n';
    return status;
  };
  show(report);
  int status = report.HasErrors() ? kExitFailed : kExitOk;

  if (o.capacity) return finish(Capacity(t, report, json) == kExitOk ? status : kExitFailed);
  if (!o.repair) return finish(status);

  const card::RepairPlan plan = card::PlanRepair(report.directory);
  Json frames = Json::array();
  Json changes = Json::array();
  std::vector<CheckWrite> writes;
  std::vector<std::string> changeLines;
  for (const card::RepairChange& c : plan.writes) {
    writes.push_back({0, c.frame, c.before, c.after});
    frames.push_back(c.frame);
    // Each byte the write changes, as offset, before and after.
    Json bytes = Json::array();
    std::string line = "change: block 0, frame " + std::to_string(c.frame) + ":";
    for (std::size_t i = 0; i < c.before.size(); ++i) {
      if (c.before[i] == c.after[i]) continue;
      bytes.push_back({{"offset", i}, {"before", c.before[i]}, {"after", c.after[i]}});
      line += (bytes.size() > 1 ? ", byte " : " byte ") + std::to_string(i) + " " +
              HexByte(c.before[i]) + " -> " + HexByte(c.after[i]);
    }
    changes.push_back({{"frame", c.frame}, {"bytes", bytes}});
    changeLines.push_back(line);
  }
  json["repair"] = {
      {"steps", plan.steps}, {"frames", frames}, {"changes", changes}, {"written", false}};
  if (!o.json) {
    for (const std::string& s : plan.steps) out_ << "repair: " << s << '\n';
    for (const std::string& line : changeLines) out_ << line << '\n';
  }
  if (writes.empty()) {
    if (!o.json) out_ << "nothing to repair; " << t.name << " was not written\n";
    return finish(status);
  }
  if (o.dryRun) {
    if (!o.json) out_ << "dry run: nothing was written\n";
    return finish(status);
  }
  if (t.card.isCard && !o.yes) {
    Fail("writing to the memory card needs --yes; nothing was written");
    return finish(kExitFailed);
  }
  messages_.BeginOperation(CliMessages::Mode::Forward);
  if (!ApplyCheckWrites(t, writes)) return finish(kExitFailed);
  json["repair"]["written"] = true;
  if (!o.json)
    for (const CheckWrite& w : writes) out_ << "wrote block 0, frame " << w.frame << '\n';

  report = card::CheckCard(read, false);
  if (report.unreadDirFrame || report.HasErrors()) {
    Fail(t.name + " still has errors after the repair");
    return finish(kExitFailed);
  }
  if (!o.json) out_ << t.name << " now checks with no errors\n";
  return finish(kExitOk);
}

int Run::Capacity(CheckTarget& t, const card::CheckReport& report, Json& json) {
  const auto say = [this](const std::string& line) {
    if (!o.json) out_ << line << '\n';
  };
  const std::optional<card::CapacityFrame> test = card::CapacityTestFrame(report.directory);
  if (!test) {
    Fail(
        "the capacity test needs a free block in the lower half of the card (blocks 1..7); "
        "there is none, nothing was written");
    return kExitFailed;
  }
  if (!o.yes) {
    Fail(
        "the capacity test writes a frame of the card and puts it back; it needs --yes, "
        "nothing was written");
    return kExitFailed;
  }
  const int block = test->block;
  const int frame = test->frame;
  const int mirror = block + card::kMirrorBlocks;
  const auto lower = CheckRead(t, block, frame);
  const auto upper = CheckRead(t, mirror, frame);
  if (!lower || !upper) {
    Fail("the frames of the capacity test could not be read; nothing was written");
    return kExitFailed;
  }
  const card::Frame marker = card::CapacityMarker(*lower, *upper);
  messages_.BeginOperation(CliMessages::Mode::Forward);
  if (!ApplyCheckWrites(t, {{block, frame, *lower, marker}})) return kExitFailed;
  const auto above = CheckRead(t, mirror, frame);
  const bool putBack = ApplyCheckWrites(t, {{block, frame, marker, *lower}});
  if (!putBack) return kExitFailed;
  const auto lowerAfter = CheckRead(t, block, frame);
  const auto upperAfter = CheckRead(t, mirror, frame);
  if (!above || lowerAfter != lower || upperAfter != upper) {
    Fail("the capacity test could not tell: the frames did not read back as they should");
    return kExitFailed;
  }
  const bool mirrored = *above == marker;
  const std::string where = "block " + std::to_string(block) + ", frame " + std::to_string(frame);
  const std::string above64 =
      "block " + std::to_string(mirror) + ", frame " + std::to_string(frame);
  json["capacity"] = {{"half", mirrored}, {"frame", where}, {"mirror", above64}};
  if (mirrored)
    say("error capacity: the card holds half of what it claims: a marker written to " + where +
        " read back at " + above64 + ", 64 KiB above it (its upper 64 KiB mirror the lower)");
  else
    say("capacity: the card holds all 128 KiB: a marker written to " + where + " did not show at " +
        above64);
  say("capacity: " + where + " was put back as it was");
  return mirrored ? kExitFailed : kExitOk;
}

// --- comment ---------------------------------------------------------------------------------

int Run::Comment() {
  const std::string& targetName = o.operands[0];
  const bool writing = o.set || o.clear;
  if (targetName == kCardWord)
    return Fail("the memory card holds no comments: only a DexDrive card image (.gme) does");
  if (writing && (!CheckWritable(targetName) || !LockForWriting(targetName))) return kExitFailed;
  Side target;
  if (!Open(target, targetName, false)) return OpenFailed();
  card::FileLayout& layout = target.core->FileAccessor()->LoadedLayout();
  if (!card::HoldsComments(layout))
    return Fail(targetName + " is a " + std::string(layout.format->description) +
                ", which holds no comments: only a DexDrive card image (.gme) does" +
                (writing ? "; nothing was changed" : ""));
  if (!CheckWholeSaves(target)) return kExitFailed;
  const std::uint8_t e = o.entries.front();
  if (!writing) {
    out_ << platform::DecodeShiftJis(card::Comment(layout, e)) << '\n';
    return kExitOk;
  }
  std::string text;
  if (o.set && !ToShiftJis(*o.set, text))
    return UsageError("comment: TEXT holds a character that Shift-JIS has no bytes for");
  if (text.size() > card::kMaxCommentLength)
    return Fail("the comment is " + std::to_string(text.size()) + " bytes long in Shift-JIS, " +
                "where a .gme holds at most " + std::to_string(card::kMaxCommentLength) +
                "; nothing was changed");
  card::SetComment(layout, e, text);
  WriteBack(target);
  out_ << (text.empty() ? "cleared the comment of entry " : "set the comment of entry ") << int{e}
       << " of " << targetName << '\n';
  return kExitOk;
}

// --- history and undo --------------------------------------------------------------------------

std::string SettingsPath(const Environment& env) {
  return env.settingsPath.empty() ? view::SettingsFileForReading() : env.settingsPath;
}

view::WriteHistory Run::OpenHistory() const {
  return view::WriteHistory(view::ReadHistorySettings(SettingsPath(env_)));
}

bool Run::PreReadCard() {
  if (!recorder_) return true;
  messages_.BeginOperation(CliMessages::Mode::Forward);
  const int unread = recorder_->PreReadWholeCard([this] { messages_.FrameDone(); });
  if (unread == 0 || o.historyGaps) return true;
  Fail(std::to_string(unread) +
       " frames of the card could not be read first, so this write cannot be undone in full; "
       "--history-gaps writes anyway; nothing was written");
  return false;
}

std::string Run::HistoryTarget(const std::string& operand) const {
  std::string path = operand;
  if (operand == kCardWord) {
    std::string device = CardDevice();
    const std::string_view prefix = card::kVirtualPrefix;
    if (!device.starts_with(prefix)) return device;
    path = device.substr(prefix.size());
  }
  std::error_code ec;
  const std::filesystem::path canonical =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : canonical.string();
}

std::string LocalTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  std::array<char, 32> text{};
  const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &tm);
  return {text.data(), n};
}

std::string EntryWords(const view::HistoryEntry& e) {
  std::string words = e.words.empty() ? std::string("(no words)") : e.words;
  if (!e.finished) words += " (cut short)";
  if (const std::size_t gaps = e.UnreadableFrames())
    words += " (" + std::to_string(gaps) + " frames could not be read first)";
  return words;
}

int Run::History() {
  const view::WriteHistory history = OpenHistory();
  std::vector<view::HistoryEntry> entries = history.Entries();
  if (!o.operands.empty()) {
    const std::string target = HistoryTarget(o.operands[0]);
    std::erase_if(entries, [&](const view::HistoryEntry& e) { return e.target != target; });
  }
  if (o.json) {
    Json list = Json::array();
    for (const view::HistoryEntry& e : entries) {
      Json item = Json::object();
      item["id"] = e.id;
      item["time"] = e.time;
      item["command"] = e.command;
      item["target"] = e.target;
      item["kind"] = e.kind == view::HistoryEntry::Kind::Card ? "card" : "file";
      item["changed"] = e.words;
      item["finished"] = e.finished;
      item["unreadable_frames"] = e.UnreadableFrames();
      list.push_back(std::move(item));
    }
    out_ << cli::JsonText(list) << '\n';
    return kExitOk;
  }
  for (const view::HistoryEntry& e : entries)
    out_ << e.id << "  " << LocalTime(e.time) << "  " << e.command << "  " << e.target << "  "
         << EntryWords(e) << '\n';
  return kExitOk;
}

int Run::Undo() {
  const view::WriteHistory history = OpenHistory();
  const std::vector<view::HistoryEntry> entries = history.Entries();
  std::optional<view::HistoryEntry> entry;
  const std::string operand = o.operands.empty() ? std::string() : o.operands[0];
  if (operand.empty()) {
    if (!entries.empty()) entry = entries.front();
  } else if (std::all_of(operand.begin(), operand.end(),
                         [](char c) { return c >= '0' && c <= '9'; }) &&
             !platform::FileExists(operand)) {
    for (const view::HistoryEntry& e : entries)
      if (std::to_string(e.id) == operand) entry = e;
    if (!entry) return Fail("the history has no entry " + operand);
  } else {
    const std::string target = HistoryTarget(operand);
    for (const view::HistoryEntry& e : entries)
      if (!entry && e.target == target) entry = e;
    if (!entry) return Fail("the history has no entry for " + target);
  }
  if (!entry) return Fail("the history is empty");
  const view::HistoryEntry& e = *entry;
  const std::string which =
      "entry " + std::to_string(e.id) + " (" + e.command + ", " + LocalTime(e.time) + ")";
  const auto refuse = [&](const std::vector<std::string>& differences) {
    std::string text;
    for (const std::string& d : differences) text += (text.empty() ? "" : "; ") + d;
    return Fail("cannot undo " + which + ": " + text +
                "; nothing was written (--force puts it back anyway)");
  };

  if (e.kind == view::HistoryEntry::Kind::File) {
    const view::UndoCheck check = view::CheckFileUndo(e);
    if (!check.nothingToDo.empty()) {
      out_ << "nothing to undo: " << check.nothingToDo << '\n';
      return kExitOk;
    }
    if (!check.differences.empty() && !o.force) return refuse(check.differences);
    if (!LockForWriting(e.target)) return kExitFailed;
    view::UndoFile(e);
    out_ << "undid " << which << ": " << e.target
         << (e.existed ? " holds what it held before" : " is removed, as it was not there before")
         << '\n';
    return kExitOk;
  }

  if (auto refused = RefuseCardWriteWithoutYes(kCardWord)) return *refused;
  if (!o.device) undoDevice_ = e.target;
  Side cardSide;
  if (!OpenCard(cardSide, true)) return OpenFailed();
  view::CardCore& core = *cardSide.core;
  const view::UndoCheck check =
      view::CheckCardUndo(e, [&core](std::uint8_t b, std::uint8_t f, card::Frame& out) {
        return core.ReadBlockWithRetry(b, f, out);
      });
  if (check.differentCard)
    return Fail("the card on " + core.PortDevice + " is not the card " + which +
                " wrote to (its directory matches neither what was there before nor what the "
                "write left); nothing was written");
  if (!check.nothingToDo.empty()) {
    out_ << "nothing to undo: " << check.nothingToDo << '\n';
    return kExitOk;
  }
  if (!check.differences.empty() && !o.force) return refuse(check.differences);
  std::string err;
  messages_.BeginOperation(CliMessages::Mode::Forward);
  if (!view::UndoCard(core, check, err))
    return Fail("the undo of " + which + " was not written in full: " + err +
                "; undo can be run again to finish it");
  out_ << "undid " << which << ": " << check.restore.size()
       << " frames of the memory card put back";
  if (check.gaps > 0)
    out_ << "; " << check.gaps << " frames that could not be read first were left as they are";
  out_ << '\n';
  return kExitOk;
}

// Whether the command writes a card or an image file (and so records in the history).
bool Records(const CliOptions& o) {
  static constexpr std::array<std::string_view, 12> kWriters = {
      "backup", "restore", "copy",     "delete", "make-sample", "convert",
      "export", "import",  "undelete", "format", "undo",        "icon-set"};
  if (o.noHistory) return false;
  if (o.command == "check") return o.repair || o.capacity;
  if (o.command == "comment") return o.set.has_value() || o.clear;
  return std::find(kWriters.begin(), kWriters.end(), o.command) != kWriters.end();
}

// --- compare ---------------------------------------------------------------------------------

int Run::Compare() {
  Side a, b;
  if (!Open(a, o.operands[0], false) || !Open(b, o.operands[1], false)) return kExitUnreadable;
  return CompareCommand(o, out_, console_, {a.Name(), *a.core}, {b.Name(), *b.core});
}

}  // namespace

Environment Environment::FromProcess() {
  Environment env;
  env.stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
  env.stdoutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  env.paths = platform::PathEnvironment::FromProcess();
  return env;
}

int FinishOutput(std::ostream& out, std::ostream& err, int status) {
  // A write that failed before is tried once more, for the system's reason.
  const bool failedBefore = out.fail();
  out.clear();
  errno = 0;
  out.flush();
  if (!out.fail() && !failedBefore) return status;
  const int error = errno;
  if (error != EPIPE)
    err << "mekoru-cli: cannot write to standard output: "
        << (error != 0 ? std::strerror(error) : "the write failed") << '\n';
  return status == kExitOk ? kExitFailed : status;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const Environment& env) {
  const ParsedArgs parsed = ParseArgs(args);
  if (!parsed.error.empty()) {
    err << "mekoru-cli: " << parsed.error << '\n';
    return kExitUsage;
  }
  const CliOptions& o = parsed.options;
  if (o.help) {
    out << HelpText(o.command);
    return kExitOk;
  }
  if (o.version) {
    out << "mekoru-cli " << kVersion << '\n';
    return kExitOk;
  }

  Console console(err, env.stderrIsTerminal && !o.quiet);
  CliMessages messages(console, o.retries, o.yes);
  const platform::ScopedMessages installed(messages);
  // A command that records says what it changed in its entry: its own lines.
  const bool records = Records(o);
  std::ostringstream said;
  Run run(o, records ? said : out, console, messages, env);
  std::optional<view::WriteHistory> history;
  std::optional<view::HistoryRecorder> recorder;
  if (records) {
    history.emplace(view::ReadHistorySettings(SettingsPath(env)));
    if (history->Enabled()) {
      recorder.emplace(*history, o.command);
      recorder->allowGaps = o.historyGaps;
      recorder->HookFiles();
      run.SetRecorder(&*recorder);
    }
  }
  int status = kExitFailed;
  try {
    status = run.Dispatch();
  } catch (const std::exception& e) {
    console.Line("mekoru-cli: " + o.command + ": " + e.what());
  }
  if (recorder) {
    std::string words = said.str();
    while (words.ends_with('\n')) words.pop_back();
    for (std::size_t at = words.find('\n'); at != std::string::npos; at = words.find('\n', at))
      words.replace(at, 1, "; ");
    if (status != kExitOk) words = "failed part way" + (words.empty() ? "" : ": " + words);
    recorder->Finish(words);
    if (status != kExitOk && recorder->UnreadableFrames() > 0 && !o.historyGaps)
      console.Line("mekoru-cli: " + o.command + ": " +
                   std::to_string(recorder->UnreadableFrames()) +
                   " frames of the card could not be read first, so this write could not be "
                   "undone in full; --history-gaps writes anyway");
  }
  out << said.str();
  return status;
}

}  // namespace cli
