#include "card/SampleCard.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "card/CardFormat.h"

namespace card {

namespace {

// A 16 x 16 icon drawn as 16 rows of 16 palette indices in hexadecimal, "." standing for 0.
using IconArt = std::array<std::string_view, 16>;
using Picture = std::array<std::uint8_t, 256>;  // palette index of pixel (x, y) at y * 16 + x
// Palette colours as 0xRRGGBB (each component keeps its upper 5 bits on the card).
using PaletteRgb = std::array<std::uint32_t, 16>;

constexpr bool ArtIsWellFormed(const IconArt& art) {
  for (std::string_view row : art) {
    if (row.size() != 16) return false;
    for (char c : row)
      if (!(c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Picture FromArt(const IconArt& art) {
  Picture picture{};
  for (std::size_t y = 0; y < 16; ++y)
    for (std::size_t x = 0; x < 16; ++x) {
      const char c = art[y][x];
      picture[y * 16 + x] = static_cast<std::uint8_t>(c == '.'   ? 0
                                                      : c <= '9' ? c - '0'
                                                                 : c - 'a' + 10);
    }
  return picture;
}

// --- The pictures ---------------------------------------------------------------------------

// A memory card: grey body, blue label, gold contacts.
constexpr IconArt kCardArt = {
    "................", "..555555555555..", "..511111111115..", "..514444444415..",
    "..514333333415..", "..514377773415..", "..514333333415..", "..514444444415..",
    "..511111111115..", "..512222222215..", "..511111111115..", "..511111111115..",
    "..516161616115..", "..516161616115..", "..555555555555..", "................",
};
constexpr PaletteRgb kCardPalette = {0x182048, 0xC8C8D0, 0x9696A0, 0x3860C8, 0xF0F0F0, 0x282830,
                                     0xD8B040, 0xF8C840, 0x000000, 0x000000, 0x000000, 0x000000,
                                     0x000000, 0x000000, 0x000000, 0x000000};

// A torch on a wall bracket; the flame sways left, right and flares up.
constexpr std::array<IconArt, 3> kTorchArt = {{
    {
        "................",
        ".......3........",
        "......343.......",
        "......3443......",
        ".....34543......",
        ".....345543.....",
        "....2345543.....",
        "....23455432....",
        "....23444432....",
        ".....233332.....",
        ".....122221.....",
        "......1221......",
        ".....876678.....",
        ".....877778.....",
        "......6776......",
        "......6776......",
    },
    {
        "................",
        "........3.......",
        ".......343......",
        "......3443......",
        "......34543.....",
        ".....345543.....",
        ".....3455432....",
        "....23455432....",
        "....23444432....",
        ".....233332.....",
        ".....122221.....",
        "......1221......",
        ".....876678.....",
        ".....877778.....",
        "......6776......",
        "......6776......",
    },
    {
        "................",
        "................",
        ".......33.......",
        "......3443......",
        "......34443.....",
        ".....345543.....",
        "....23455432....",
        "....23455432....",
        "...2234544322...",
        "....23444432....",
        ".....122221.....",
        "......1221......",
        ".....876678.....",
        ".....877778.....",
        "......6776......",
        "......6776......",
    },
}};
constexpr PaletteRgb kTorchPalette = {0x201030, 0x801810, 0xD03018, 0xF88020, 0xF8D040, 0xF8F8C8,
                                      0x885830, 0x583820, 0x686870, 0x000000, 0x000000, 0x000000,
                                      0x000000, 0x000000, 0x000000, 0x000000};

// A heart, full and drawn in.
constexpr std::array<IconArt, 2> kHeartArt = {{
    {
        "................",
        "................",
        "..1111....1111..",
        ".122221..122221.",
        "1234422112222221",
        "1234222222222221",
        "1232222222222221",
        "1222222222222221",
        ".12222222222221.",
        "..122222222221..",
        "...1222222221...",
        "....12222221....",
        ".....122221.....",
        "......1221......",
        ".......11.......",
        "................",
    },
    {
        "................",
        "................",
        "................",
        "...111....111...",
        "..12221..12221..",
        ".12342211222221.",
        ".12322222222221.",
        ".12222222222221.",
        "..122222222221..",
        "...1222222221...",
        "....12222221....",
        ".....122221.....",
        "......1221......",
        ".......11.......",
        "................",
        "................",
    },
}};
constexpr PaletteRgb kHeartPalette = {0x381028, 0x600018, 0xE02848, 0xF890A8, 0xF8F0F0, 0x000000,
                                      0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,
                                      0x000000, 0x000000, 0x000000, 0x000000};

// A rocket among stars; its flame flickers short and long.
constexpr std::array<IconArt, 2> kRocketArt = {{
    {
        "..7.............",
        ".......11.....7.",
        "......1221......",
        "......1221......",
        ".....122221.....",
        ".7...123321.....",
        ".....123321.....",
        ".....122221...7.",
        ".....122221.....",
        "....41222214....",
        "...4412222144...",
        "...44.1221.44...",
        "......5665......",
        ".......66.......",
        ".7..............",
        "...........7....",
    },
    {
        "..7.............",
        ".......11.....7.",
        "......1221......",
        "......1221......",
        ".....122221.....",
        ".7...123321.....",
        ".....123321.....",
        ".....122221...7.",
        ".....122221.....",
        "....41222214....",
        "...4412222144...",
        "...44.1221.44...",
        "......5665......",
        "......5665......",
        ".......66.......",
        ".......55..7....",
    },
}};
constexpr PaletteRgb kRocketPalette = {0x080820, 0x404050, 0xE8E8F0, 0x50A0F8, 0xD82828, 0xF87818,
                                       0xF8E850, 0xC8C8F8, 0x000000, 0x000000, 0x000000, 0x000000,
                                       0x000000, 0x000000, 0x000000, 0x000000};

static_assert(ArtIsWellFormed(kCardArt));
static_assert(std::all_of(kTorchArt.begin(), kTorchArt.end(), ArtIsWellFormed));
static_assert(std::all_of(kHeartArt.begin(), kHeartArt.end(), ArtIsWellFormed));
static_assert(std::all_of(kRocketArt.begin(), kRocketArt.end(), ArtIsWellFormed));

// A gold coin turning about its upright axis: seen whole, at an angle, and nearly edge on. Its
// outline is an ellipse, worked out in half pixels so that only integers are involved.
constexpr PaletteRgb kCoinPalette = {0x103028, 0x784800, 0xE8B020, 0xF8E070, 0xFFFFFF, 0xB07010,
                                     0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,
                                     0x000000, 0x000000, 0x000000, 0x000000};

Picture CoinPicture(int frame) {
  constexpr std::array<int, 3> kHalfWidths = {13, 8, 3};  // in half pixels
  constexpr int kHalfHeight = 14;
  const int w = kHalfWidths[static_cast<std::size_t>(frame)];
  const auto inside = [w](int x, int y) {
    if (x < 0 || x > 15 || y < 0 || y > 15) return false;
    const int dx = 2 * x + 1 - 16, dy = 2 * y + 1 - 16;
    return dx * dx * kHalfHeight * kHalfHeight + dy * dy * w * w <=
           w * w * kHalfHeight * kHalfHeight;
  };
  Picture picture{};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      if (!inside(x, y)) continue;
      std::uint8_t colour = 2;
      const int dx = 2 * x + 1 - 16;
      const bool thin = w < 6;  // nearly edge on: the edge itself shows, lit and in shadow
      if (!inside(x, y - 1) || !inside(x, y + 1) ||
          (!thin && (!inside(x - 1, y) || !inside(x + 1, y))))
        colour = 1;  // the rim
      else if (thin)
        colour = dx < 0 ? 3 : 5;
      else if (3 * dx < -w)
        colour = 3;  // the lit side
      else if (2 * dx > w)
        colour = 5;  // the side in shadow
      picture[static_cast<std::size_t>(y) * 16 + static_cast<std::size_t>(x)] = colour;
    }
  if (frame == 0) {
    // The mark stamped on the face, and a glint on its lit side.
    for (std::size_t y = 5; y <= 10; ++y) picture[y * 16 + 8] = 5;
    picture[4 * 16 + 5] = 4;
    picture[5 * 16 + 4] = 4;
  }
  return picture;
}

// --- The saves ------------------------------------------------------------------------------

struct SampleSave {
  std::vector<int> entries;  // the chain, first block first
  std::string_view title;    // Shift-JIS
  std::string_view fileName;
  PaletteRgb palette;
  std::vector<Picture> icons;
};

// メコル　サンプル　カード
constexpr std::string_view kTitle1 =
    "\x83\x81\x83\x52\x83\x8B\x81\x40\x83\x54\x83\x93\x83\x76\x83\x8B\x81\x40\x83\x4A\x81\x5B\x83\x68";
// 冒険の記録　第三章　古城
constexpr std::string_view kTitle2 =
    "\x96\x60\x8C\xAF\x82\xCC\x8B\x4C\x98\x5E\x81\x40\x91\xE6\x8E\x4F\x8F\xCD\x81\x40\x8C\xC3\x8F\xE9";
constexpr std::string_view kTitle3 = "MEKORU DEMO - HEARTBEAT";
// ぱずる　ＳＴＡＧＥ　１２
constexpr std::string_view kTitle4 =
    "\x82\xCF\x82\xB8\x82\xE9\x81\x40\x82\x72\x82\x73\x82\x60\x82\x66\x82\x64\x81\x40\x82\x50\x82\x51";
constexpr std::string_view kTitle5 = "SPACE RUN  HI-SCORE 0042300";

std::vector<SampleSave> SampleSaves() {
  std::vector<SampleSave> saves;
  saves.push_back({{1}, kTitle1, "BISLPS-00101MEKORU", kCardPalette, {FromArt(kCardArt)}});
  saves.push_back({{2, 3, 4},
                   kTitle2,
                   "BISLPS-00102KOJO03",
                   kTorchPalette,
                   {FromArt(kTorchArt[0]), FromArt(kTorchArt[1]), FromArt(kTorchArt[2])}});
  saves.push_back({{5},
                   kTitle3,
                   "BASLUS-00103HEART",
                   kHeartPalette,
                   {FromArt(kHeartArt[0]), FromArt(kHeartArt[1])}});
  saves.push_back({{6},
                   kTitle4,
                   "BISLPS-00104PUZ12",
                   kCoinPalette,
                   {CoinPicture(0), CoinPicture(1), CoinPicture(2)}});
  saves.push_back({{7},
                   kTitle5,
                   "BESLES-00105SPACE",
                   kRocketPalette,
                   {FromArt(kRocketArt[0]), FromArt(kRocketArt[1])}});
  return saves;
}

// --- Writing them ---------------------------------------------------------------------------

std::uint8_t* FrameAt(CardImage& image, int block, int frame) {
  return image.data() + FrameOffset(block, frame);
}

void FixChecksum(CardImage& image, int entry) {
  Frame dir{};
  std::memcpy(dir.data(), FrameAt(image, 0, entry), kFrameSize);
  FrameAt(image, 0, entry)[kDirChecksum] = FrameChecksum(dir);
}

std::uint16_t Colour15(std::uint32_t rgb) {
  const std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return static_cast<std::uint16_t>((r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10));
}

// Save data: a xorshift sequence seeded by the save's first block, so it looks like data and
// shows where each frame went.
void FillData(std::uint8_t* frame, std::uint32_t& state) {
  for (int i = 0; i < kFrameSize; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    frame[i] = static_cast<std::uint8_t>(state >> 24);
  }
}

void WriteSave(CardImage& image, const SampleSave& save) {
  const int head = save.entries.front();
  const std::size_t n = save.entries.size();
  std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(head * 0x01000193);

  for (std::size_t i = 0; i < n; ++i) {
    const int e = save.entries[i];
    std::uint8_t* dir = FrameAt(image, 0, e);
    std::memset(dir, 0, kFrameSize);
    dir[kDirState] = i == 0 ? kStateFirst : (i + 1 == n ? kStateLast : kStateMiddle);
    if (i == 0) {
      const std::uint32_t size = static_cast<std::uint32_t>(n) * kBlockSize;
      for (int b = 0; b < 4; ++b) dir[kDirSize + b] = static_cast<std::uint8_t>(size >> (8 * b));
      std::memcpy(dir + 0x0A, save.fileName.data(),
                  std::min<std::size_t>(save.fileName.size(), 20));
    }
    if (i + 1 < n) {
      dir[kDirNext] = static_cast<std::uint8_t>(save.entries[i + 1] - 1);
      dir[kDirNext + 1] = 0x00;
    } else {
      dir[kDirNext] = kNextEnd;
      dir[kDirNext + 1] = kNextEnd;
    }
    FixChecksum(image, e);
    for (int f = 0; f < kFramesPerBlock; ++f) FillData(FrameAt(image, e, f), state);
  }

  std::uint8_t* title = FrameAt(image, head, 0);
  std::memset(title, 0, kFrameSize);
  title[0] = 'S';
  title[1] = 'C';
  title[kTitleIconFlag] = static_cast<std::uint8_t>(0x10 | save.icons.size());
  title[3] = static_cast<std::uint8_t>(n);
  std::memcpy(title + kTitleText, save.title.data(), std::min<std::size_t>(save.title.size(), 64));
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint16_t c = Colour15(save.palette[i]);
    title[kTitlePalette + 2 * i] = static_cast<std::uint8_t>(c & 0xFF);
    title[kTitlePalette + 2 * i + 1] = static_cast<std::uint8_t>(c >> 8);
  }

  for (std::size_t k = 0; k < save.icons.size(); ++k) {
    std::uint8_t* frame = FrameAt(image, head, static_cast<int>(k + 1));
    const Picture& p = save.icons[k];
    for (std::size_t y = 0; y < 16; ++y)
      for (std::size_t j = 0; j < 8; ++j)
        frame[y * 8 + j] = static_cast<std::uint8_t>((p[y * 16 + 2 * j] & 0x0F) |
                                                     ((p[y * 16 + 2 * j + 1] & 0x0F) << 4));
  }
}

}  // namespace

CardImage MakeSampleCard() {
  CardImage image{};
  FormatCard(image);
  for (const SampleSave& save : SampleSaves()) WriteSave(image, save);
  return image;
}

}  // namespace card
