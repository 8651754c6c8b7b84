// A long randomized run: thousands of random operations (copying saves, deleting, copying whole
// cards, saving and reloading, loading other files) between two image views and a card view on
// the virtual card, with link faults injected at random into the transfers and answered by
// retries. After every step each card is checked against a plain model of what it must hold:
// for every card, which save block each entry carries, and for every save its title, directory
// frames and data. The model knows nothing of the product's decoding; it is updated by the
// expected effect of each operation and compared with the cards' bytes and with what the views
// show.
//
// The default run is short enough for the test command. MEKORU_LONG_RUN=N runs N operations;
// MEKORU_RANDOM_SEED=S starts from another seed (the seed in use is printed).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "LinkBounds.h"
#include "ReferenceCard.h"
#include "RobustSupport.h"
#include "card/TMko_F_Ac.h"
#include "card/TMko_M_Ac.h"
#include "core/CardCore.h"
#include "device/virtual/VirtualCard.h"
#include "platform/Messages.h"
#include "support/CardBuilder.h"

namespace {

using card::GetFrame;
using testsupport::CardBuilder;

constexpr int kDefaultOperations = 3000;

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  std::uint8_t chunk[8192];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

// --- The model ------------------------------------------------------------------------------

struct ModelSave {
  std::string title;                             // the 92 title bytes
  std::vector<card::Frame> dirs;                 // each block's directory frame as built
  std::vector<std::vector<card::Frame>> blocks;  // each block's 64 frames
};

struct Block {
  int save = -1;  // -1: the entry holds no save
  int index = 0;  // the block's place in its save
};

struct ModelCard {
  std::array<Block, 16> at{};  // entries 1..15

  std::vector<int> Heads() const {
    std::vector<int> heads;
    for (int e = 1; e <= 15; ++e)
      if (at[static_cast<std::size_t>(e)].save >= 0 && at[static_cast<std::size_t>(e)].index == 0)
        heads.push_back(e);
    return heads;
  }
  std::vector<int> Free() const {
    std::vector<int> free;
    for (int e = 1; e <= 15; ++e)
      if (at[static_cast<std::size_t>(e)].save < 0) free.push_back(e);
    return free;
  }
  // The entries of the save whose head is entry, in chain order.
  std::vector<int> Chain(int head) const {
    const int save = at[static_cast<std::size_t>(head)].save;
    std::vector<std::pair<int, int>> blocks;
    for (int e = 1; e <= 15; ++e)
      if (at[static_cast<std::size_t>(e)].save == save)
        blocks.emplace_back(at[static_cast<std::size_t>(e)].index, e);
    std::sort(blocks.begin(), blocks.end());
    std::vector<int> chain;
    chain.reserve(blocks.size());
    for (const auto& [index, e] : blocks) chain.push_back(e);
    return chain;
  }
};

class Model {
 public:
  std::vector<ModelSave> saves;
  std::array<ModelCard, 3> cards{};

  const ModelSave& SaveAt(int card, int entry) const {
    return saves[static_cast<std::size_t>(
        cards[static_cast<std::size_t>(card)].at[static_cast<std::size_t>(entry)].save)];
  }

  // The box a copy of the save at head of card `from` into card `to` must show, "" when it
  // goes through (and then it has been applied to the model).
  std::string Copy(int from, int head, int to) {
    const ModelCard& source = cards[static_cast<std::size_t>(from)];
    ModelCard& target = cards[static_cast<std::size_t>(to)];
    const int save = source.at[static_cast<std::size_t>(head)].save;
    for (const int h : target.Heads())
      if (SaveAt(to, h).title == saves[static_cast<std::size_t>(save)].title)
        return "same file already exist ";
    const std::vector<int> chain = source.Chain(head);
    const std::vector<int> free = target.Free();
    if (free.size() < chain.size()) return "not enough free block ";
    for (std::size_t i = 0; i < chain.size(); ++i)
      target.at[static_cast<std::size_t>(free[i])] = {save, static_cast<int>(i)};
    return "";
  }

  void Delete(int card, int head) {
    ModelCard& c = cards[static_cast<std::size_t>(card)];
    for (const int e : c.Chain(head)) c.at[static_cast<std::size_t>(e)] = {};
  }

  // A built card: its saves become saves of the model, card `card` holds them.
  void Load(int card, const CardBuilder& built, const std::vector<testsupport::SaveSpec>& layouts) {
    ModelCard fresh;
    for (const testsupport::SaveSpec& layout : layouts) {
      ModelSave s;
      s.title = layout.title;
      s.title.resize(92, '\0');
      for (const int e : layout.entries) {
        s.dirs.push_back(built.DirFrame(e));
        std::vector<card::Frame> frames;
        frames.reserve(64);
        for (int f = 0; f < 64; ++f) frames.push_back(built.FrameAt(e, f));
        s.blocks.push_back(std::move(frames));
      }
      const int id = static_cast<int>(saves.size());
      saves.push_back(std::move(s));
      for (std::size_t i = 0; i < layout.entries.size(); ++i)
        fresh.at[static_cast<std::size_t>(layout.entries[i])] = {id, static_cast<int>(i)};
    }
    cards[static_cast<std::size_t>(card)] = fresh;
  }
};

// The card's bytes and its view against the model.
void CheckCard(const Model& model, int which, const card::CardImage& image,
               const core::CardCore& view, robust::Findings& out) {
  const ModelCard& m = model.cards[static_cast<std::size_t>(which)];
  if (!robust::HasHeader(image)) out.Add("the card lost its header");
  const robust::RefDirectory ref = robust::DecodeDirectory(image, view.JobType() == core::jtFile);
  std::vector<int> used;
  for (int e = 1; e <= 15; ++e) {
    const card::Frame dir = GetFrame(image, 0, e);
    if (dir[127] != robust::Xor126(dir))
      out.Add("entry ", e, ": the directory check byte is wrong");
    const Block b = m.at[static_cast<std::size_t>(e)];
    if (b.save < 0) {
      if (ref.links[static_cast<std::size_t>(e)] != 0) out.Add("entry ", e, " should be free");
      continue;
    }
    used.push_back(e);
    const ModelSave& s = model.saves[static_cast<std::size_t>(b.save)];
    card::Frame want = s.dirs[static_cast<std::size_t>(b.index)];
    want[8] = dir[8];
    want[127] = dir[127];
    if (dir != want) out.Add("entry ", e, ": the directory frame is not the save's");
    for (int f = 0; f < 64; ++f)
      if (GetFrame(image, e, f) !=
          s.blocks[static_cast<std::size_t>(b.index)][static_cast<std::size_t>(f)]) {
        out.Add("entry ", e, ": frame ", f, " is not the save's");
        break;
      }
  }
  // Chains: each save's blocks linked in order, its head recorded with its title.
  for (const int head : m.Heads()) {
    const std::vector<int> chain = m.Chain(head);
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const int next = i + 1 < chain.size() ? chain[i + 1] - 1 : 0xFF;
      if (GetFrame(image, 0, chain[i])[8] != next)
        out.Add("entry ", chain[i], ": next byte does not name the save's next block");
    }
    if (ref.titles[static_cast<std::size_t>(head)] != model.SaveAt(which, head).title)
      out.Add("entry ", head, ": title");
  }
  // The view shows the model's entries with the save's titles.
  std::vector<int> shown;
  for (const core::CardItem& item : view.Items()) shown.push_back(item.entry);
  if (shown != used)
    out.Add("the view shows ", shown.size(), " items where the card holds ", used.size(),
            " blocks");
  for (const core::CardItem& item : view.Items()) {
    const Block b = m.at[item.entry];
    if (b.save < 0) continue;
    const std::string want =
        b.index == 0 ? robust::CaptionOf(model.saves[static_cast<std::size_t>(b.save)].title,
                                         view.ViewStyle())
                     : std::string("(Link)");
    if (item.caption != want) out.Add("entry ", int(item.entry), ": caption '", item.caption, "'");
  }
}

// --- The link with faults -------------------------------------------------------------------

// Gives the transfer that is starting a random fault now and then, while armed.
class FaultyLink {
 public:
  FaultyLink(vcard::VirtualCard& card, std::mt19937& random) : card_(card), random_(random) {}
  vcard::VirtualCard& Card() { return card_; }

  void TransferStarts() {
    ++transfers;
    if (armed && random_() % 1000 < kPerMille) Inject();
  }

  // The user puts the card back in and answers Yes.
  void Recover() {
    card_.SetNoCard(vcard::NoCard::Off);
    card_.InsertCard();
  }

  static constexpr unsigned kPerMille = 25;
  bool armed = false;
  std::uint64_t transfers = 0;
  std::uint64_t faults = 0;

 private:
  void Inject() {
    ++faults;
    const std::size_t at = random_() % 140;
    switch (random_() % 4) {
      case 0:
        card_.FlipBitAt(at, static_cast<std::uint8_t>(1u << (random_() % 8)));
        break;
      case 1:
        card_.ForceEndByte(random_() % 2 == 0 ? 0x4E : 0xFF);
        break;
      case 2:
        card_.PullOutAfter(at);
        break;
      default:
        card_.SetNoCard(random_() % 2 == 0 ? vcard::NoCard::LineHigh : vcard::NoCard::LineLow);
        break;
    }
  }

  vcard::VirtualCard& card_;
  std::mt19937& random_;
};

// Answers every retry prompt Yes after putting the card right; records the other boxes.
class Operator final : public platform::Messages {
 public:
  explicit Operator(FaultyLink*& link) : link_(link) {}
  bool Show(platform::BoxKind kind, const std::string& text) override {
    if (kind == platform::BoxKind::Retry) {
      ++retries;
      const std::string suffix = ". Retry This Flame ?";
      if (text.size() < suffix.size() ||
          text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        others.push_back(text);
      if (link_ != nullptr) link_->Recover();
      return true;
    }
    others.push_back(text);
    return false;
  }
  std::uint64_t retries = 0;
  std::vector<std::string> others;

 private:
  FaultyLink*& link_;
};

// --- The run --------------------------------------------------------------------------------

const std::vector<std::string>& TitlePool() {
  static const std::vector<std::string> pool = {"SAVE ALPHA",
                                                "SAVE BRAVO",
                                                "SAVE CHARLIE",
                                                "SAVE DELTA",
                                                "SAVE ECHO",
                                                "SAVE FOXTROT",
                                                "\x83\x5a\x81\x5b\x83\x75 ONE",
                                                "\x83\x5a\x81\x5b\x83\x75 TWO",
                                                "LONG TITLE THAT GOES ON AND ON",
                                                "SAVE GOLF",
                                                "SAVE HOTEL",
                                                "SAVE INDIA"};
  return pool;
}

// A card with up to five saves of one to three blocks, at random entries in random order.
std::vector<testsupport::SaveSpec> RandomSaves(std::mt19937& random) {
  std::vector<int> entries(15);
  for (int e = 0; e < 15; ++e) entries[static_cast<std::size_t>(e)] = e + 1;
  std::shuffle(entries.begin(), entries.end(), random);
  std::vector<testsupport::SaveSpec> layouts;
  std::vector<std::string> titles = TitlePool();
  std::shuffle(titles.begin(), titles.end(), random);
  std::size_t next = 0;
  const int count = static_cast<int>(random() % 6);
  for (int s = 0; s < count; ++s) {
    const std::size_t blocks = 1 + random() % 3;
    if (next + blocks > entries.size()) break;
    testsupport::SaveSpec layout;
    layout.entries.assign(entries.begin() + static_cast<std::ptrdiff_t>(next),
                          entries.begin() + static_cast<std::ptrdiff_t>(next + blocks));
    next += blocks;
    layout.title = titles[static_cast<std::size_t>(s)];
    layout.iconFrames = static_cast<int>(random() % 4);
    layout.dataSeed = static_cast<std::uint8_t>(random());
    layouts.push_back(std::move(layout));
  }
  return layouts;
}

class RandomizedRun : public ::testing::Test {
 protected:
  static constexpr int kA = 0, kB = 1, kC = 2;

  void SetUp() override {
    seed_ = static_cast<std::uint32_t>(EnvNumber("MEKORU_RANDOM_SEED", 20240611));
    random_.seed(seed_);
    std::printf("randomized run: seed %u\n", seed_);
    previous_ = platform::InstallMessages(&operator_);

    for (const int v : {kA, kB}) {
      views_[static_cast<std::size_t>(v)] = std::make_unique<core::CardCore>();
      views_[static_cast<std::size_t>(v)]->FileName = dir_.File(v == kA ? "a.mcr" : "b.mcr");
      LoadNewFile(v);
    }
    // The card: a random card of its own, read over the link.
    const std::vector<testsupport::SaveSpec> layouts = RandomSaves(random_);
    CardBuilder built;
    for (const auto& layout : layouts) built.AddSave(layout);
    built.WriteRaw(dir_.File("card.mcr"));
    auto card = std::make_unique<vcard::VirtualCard>(vcard::Wiring{});
    std::string reason;
    ASSERT_TRUE(card->Open(dir_.File("card.mcr"), reason)) << reason;
    faulty_ = std::make_unique<FaultyLink>(*card, random_);
    link_ = faulty_.get();
    auto budget = std::make_unique<robust::BudgetPort>(std::move(card));
    budget_ = budget.get();
    budget_->OnClaim = [this] { link_->TransferStarts(); };
    auto cardView = std::make_unique<core::CardCore>();
    cardView->ANtUse = false;
    cardView->SetJobType(core::jtMemCard);
    cardView->MemInf().Setdos_v(false);
    cardView->CardAccessor()->SetPort(std::move(budget));
    cardView->OnFlameLooped = [this](core::CardCore&) {
      if (armOnFrame_) link_->armed = true;
    };
    cardView->OnBlockLooped = [this](core::CardCore&) {
      if (++blockEvents_ == disarmAfterBlocks_) link_->armed = false;
    };
    views_[kC] = std::move(cardView);
    model_.Load(kC, built, layouts);
    Allow(robust::kLoadTransfers, "reading the card");
    ASSERT_TRUE(View(kC).LoadContents());
  }

  void TearDown() override { platform::InstallMessages(previous_); }

  core::CardCore& View(int v) { return *views_[static_cast<std::size_t>(v)]; }

  std::unique_ptr<card::CardImage> Contents(int v) {
    if (v != kC) return std::make_unique<card::CardImage>(View(v).FileAccessor()->Image.Bytes());
    auto image = std::make_unique<card::CardImage>();
    std::copy(link_->Card().Image().begin(), link_->Card().Image().end(), image->begin());
    return image;
  }

  // Each card operation may retry its transfers; the budget allows for that many times over.
  void Allow(std::uint64_t transfers, const std::string& what) {
    budget_->Allow(transfers * 4, View(kC).MemInf().ToLinkSettings(), what);
  }

  void LoadNewFile(int v) {
    const std::vector<testsupport::SaveSpec> layouts = RandomSaves(random_);
    CardBuilder built;
    for (const auto& layout : layouts) built.AddSave(layout);
    if (random_() % 2 == 0)
      built.WriteRaw(View(v).FileName);
    else
      built.WritePsv(View(v).FileName);
    ASSERT_TRUE(View(v).LoadContents());
    model_.Load(v, built, layouts);
  }

  // Faults go into the transfers that are retried: the data frames of a save copy (from its
  // first frame event to its last block event; the rebuild of a card target after it and the
  // directory frames before it stay clean), every frame of a whole-card copy, every frame of a
  // delete.
  void ArmForCopy(int from, int to, std::size_t blocks) {
    blockEvents_ = 0;
    armOnFrame_ = from == kC || to == kC;
    disarmAfterBlocks_ = to == kC ? blocks : 0;
    if (from == kC && to != kC) {
      // The file target fires the events; watch them there.
      View(to).OnFlameLooped = [this](core::CardCore&) { link_->armed = true; };
      View(to).OnBlockLooped = nullptr;
    }
  }
  void Disarm() {
    link_->armed = false;
    armOnFrame_ = false;
    disarmAfterBlocks_ = 0;
    for (const int v : {kA, kB}) View(v).OnFlameLooped = View(v).OnBlockLooped = nullptr;
  }

  void CopySave(int from, int to) {
    const std::vector<int> heads = model_.cards[static_cast<std::size_t>(from)].Heads();
    if (heads.empty()) return;
    const int head = heads[random_() % heads.size()];
    const std::size_t blocks = model_.cards[static_cast<std::size_t>(from)].Chain(head).size();
    const std::string box = model_.Copy(from, head, to);
    if (from == kC || to == kC) Allow(robust::kCopySaveTransfers, "copying a save");
    ArmForCopy(from, to, blocks);
    const bool copied = View(to).CopySelectedFrom(View(from), static_cast<std::uint8_t>(head));
    Disarm();
    EXPECT_EQ(copied, box.empty()) << step_;
    ExpectBoxes(box);
  }

  void Delete(int v) {
    const std::vector<int> heads = model_.cards[static_cast<std::size_t>(v)].Heads();
    if (heads.empty()) return;
    const int head = heads[random_() % heads.size()];
    model_.Delete(v, head);
    if (v == kC) Allow(robust::kDeleteTransfers + robust::kDecodeTransfers, "deleting on the card");
    link_->armed = v == kC;
    EXPECT_TRUE(View(v).DeleteSelected(static_cast<std::uint8_t>(head))) << step_;
    Disarm();
    View(v).Refresh();  // as the window does after a delete
    ExpectBoxes("");
  }

  void CopyAll(int from, int to) {
    model_.cards[static_cast<std::size_t>(to)] = model_.cards[static_cast<std::size_t>(from)];
    if (from == kC || to == kC) Allow(robust::kCopyAllTransfers, "copying a whole card");
    blockEvents_ = 0;
    link_->armed = from == kC || to == kC;
    disarmAfterBlocks_ = to == kC ? 16 : 0;
    EXPECT_TRUE(View(to).CopyAllFrom(View(from))) << step_;
    Disarm();
    ExpectBoxes("");
  }

  void SaveAndReload(int v) {
    if (v == kC) {
      Allow(robust::kLoadTransfers, "reading the card again");
      EXPECT_TRUE(View(kC).LoadContents()) << step_;
      EXPECT_EQ(ReadAll(dir_.File("card.mcr")), link_->Card().Image()) << "the card's image file";
    } else {
      ASSERT_TRUE(View(v).SaveContents());
      const std::vector<std::uint8_t> file = ReadAll(View(v).FileName);
      const auto image = Contents(v);
      EXPECT_TRUE(file.size() >= image->size() &&
                  std::equal(image->begin(), image->end(), file.begin()))
          << "the saved file is not the image";
      EXPECT_TRUE(View(v).LoadContents()) << step_;
    }
    ExpectBoxes("");
  }

  void ExpectBoxes(const std::string& box) {
    const std::vector<std::string> want =
        box.empty() ? std::vector<std::string>{} : std::vector<std::string>{box};
    EXPECT_EQ(operator_.others, want) << step_;
    operator_.others.clear();
  }

  void CheckAll() {
    for (const int v : {kA, kB, kC}) {
      robust::Findings findings;
      CheckCard(model_, v, *Contents(v), View(v), findings);
      ASSERT_TRUE(findings.Empty())
          << "card "
          << "ABC"[v] << " after " << step_ << " (seed " << seed_ << "):\n"
          << findings.Text();
    }
  }

  // One random operation. The card takes part in about one in two hundred (a whole-card copy
  // with the card in one in five thousand): each of those is hundreds or thousands of frame
  // transfers, where an image operation is a few copies in memory.
  void Step() {
    // Weights out of 10000.
    const unsigned r = random_() % 10000;
    const int file = random_() % 2 == 0 ? kA : kB;
    const int other = file == kA ? kB : kA;
    if (r < 4500 || r >= 8755) {
      step_ = "copy of a save between the images";
      CopySave(file, other);
    } else if (r < 6000) {
      step_ = "delete in an image";
      Delete(file);
    } else if (r < 6500) {
      step_ = "whole-card copy between the images";
      CopyAll(file, other);
    } else if (r < 7600) {
      step_ = "save and reload of an image";
      SaveAndReload(file);
    } else if (r < 8400) {
      step_ = "loading another image file";
      LoadNewFile(file);
    } else if (r < 8700) {
      step_ = "copy of every save between the images";
      for (const int h : model_.cards[static_cast<std::size_t>(file)].Heads()) {
        const std::string box = model_.Copy(file, h, other);
        EXPECT_EQ(View(other).CopySelectedFrom(View(file), static_cast<std::uint8_t>(h)),
                  box.empty())
            << step_;
        ExpectBoxes(box);
      }
    } else if (r < 8722) {
      step_ = "copy of a save onto the card";
      CopySave(file, kC);
    } else if (r < 8738) {
      step_ = "copy of a save off the card";
      CopySave(kC, file);
    } else if (r < 8748) {
      step_ = "delete on the card";
      Delete(kC);
    } else if (r < 8753) {
      step_ = "reading the card again";
      SaveAndReload(kC);
    } else if (r < 8754) {
      step_ = "whole-card copy onto the card";
      CopyAll(file, kC);
    } else if (r < 8755) {
      step_ = "whole-card copy off the card";
      CopyAll(kC, file);
    }
  }

  robust::ScratchDir dir_;
  std::uint32_t seed_ = 0;
  std::mt19937 random_;
  std::unique_ptr<FaultyLink> faulty_;
  FaultyLink* link_ = nullptr;
  robust::BudgetPort* budget_ = nullptr;
  Operator operator_{link_};
  platform::Messages* previous_ = nullptr;
  std::array<std::unique_ptr<core::CardCore>, 3> views_;
  Model model_;
  std::string step_ = "the start";
  std::size_t blockEvents_ = 0, disarmAfterBlocks_ = 0;
  bool armOnFrame_ = false;
};

TEST_F(RandomizedRun, EveryCardHoldsWhatTheModelSays) {
  const std::uint64_t operations = EnvNumber("MEKORU_LONG_RUN", kDefaultOperations);
  CheckAll();
  for (std::uint64_t n = 0; n < operations && !HasFatalFailure(); ++n) {
    Step();
    CheckAll();
  }
  EXPECT_EQ(ReadAll(dir_.File("card.mcr")), link_->Card().Image()) << "the card's image file";
  std::printf(
      "randomized run: %llu operations, %llu card transfers, %llu link faults, %llu retries\n",
      static_cast<unsigned long long>(operations),
      static_cast<unsigned long long>(link_->transfers),
      static_cast<unsigned long long>(link_->faults),
      static_cast<unsigned long long>(operator_.retries));
  EXPECT_GT(link_->faults, 0u);
  EXPECT_GE(operator_.retries, link_->faults / 2);
}

}  // namespace
