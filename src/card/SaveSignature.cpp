#include "card/SaveSignature.h"

#include <algorithm>
#include <vector>

namespace card {

namespace {

// --- SHA-1 -------------------------------------------------------------------------------------

constexpr std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

class Sha1State {
 public:
  void Update(std::span<const std::uint8_t> data) {
    for (const std::uint8_t b : data) {
      block_[fill_++] = b;
      if (fill_ == 64) Compress();
    }
    length_ += data.size();
  }
  Sha1Digest Finish() {
    const std::uint64_t bits = length_ * 8;
    const std::uint8_t one = 0x80;
    Update({&one, 1});
    const std::uint8_t zero = 0;
    while (fill_ != 56) Update({&zero, 1});
    std::uint8_t tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Update(tail);
    Sha1Digest out{};
    for (std::size_t i = 0; i < 5; ++i)
      for (std::size_t j = 0; j < 4; ++j)
        out[4 * i + j] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * j));
    return out;
  }

 private:
  void Compress() {
    std::uint32_t w[80];
    for (std::size_t i = 0; i < 16; ++i)
      w[i] = std::uint32_t{block_[4 * i]} << 24 | std::uint32_t{block_[4 * i + 1]} << 16 |
             std::uint32_t{block_[4 * i + 2]} << 8 | block_[4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const std::uint32_t t = Rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = Rotl(b, 30);
      b = a;
      a = t;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    fill_ = 0;
  }

  std::uint32_t h_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::uint8_t block_[64] = {};
  std::size_t fill_ = 0;
  std::uint64_t length_ = 0;
};

// --- AES-128 -----------------------------------------------------------------------------------

std::uint8_t XTime(std::uint8_t x) {
  return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t p = 0;
  for (; b; b >>= 1, a = XTime(a))
    if (b & 1) p ^= a;
  return p;
}

// The S-box and its inverse, made from their definition: the multiplicative inverse in
// GF(2^8), then the affine map.
struct SBoxes {
  std::array<std::uint8_t, 256> forward{}, inverse{};
  SBoxes() {
    for (int x = 0; x < 256; ++x) {
      std::uint8_t inv = 0;
      if (x != 0)
        for (int y = 1; y < 256; ++y)
          if (Mul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1)
            inv = static_cast<std::uint8_t>(y);
      std::uint8_t s = inv;
      for (int r = 1; r <= 4; ++r) s ^= static_cast<std::uint8_t>((inv << r) | (inv >> (8 - r)));
      s ^= 0x63;
      forward[static_cast<std::size_t>(x)] = s;
      inverse[s] = static_cast<std::uint8_t>(x);
    }
  }
};

const SBoxes& Boxes() {
  static const SBoxes boxes;
  return boxes;
}

using RoundKeys = std::array<std::uint8_t, 176>;

RoundKeys ExpandKey(const AesBlock& key) {
  const auto& sbox = Boxes().forward;
  RoundKeys w{};
  std::copy(key.begin(), key.end(), w.begin());
  std::uint8_t rcon = 1;
  for (std::size_t i = 16; i < w.size(); i += 4) {
    std::uint8_t t[4] = {w[i - 4], w[i - 3], w[i - 2], w[i - 1]};
    if (i % 16 == 0) {
      const std::uint8_t first = t[0];
      t[0] = static_cast<std::uint8_t>(sbox[t[1]] ^ rcon);
      t[1] = sbox[t[2]];
      t[2] = sbox[t[3]];
      t[3] = sbox[first];
      rcon = XTime(rcon);
    }
    for (std::size_t j = 0; j < 4; ++j) w[i + j] = static_cast<std::uint8_t>(w[i + j - 16] ^ t[j]);
  }
  return w;
}

void AddRoundKey(AesBlock& s, const RoundKeys& w, int round) {
  for (std::size_t i = 0; i < 16; ++i) s[i] ^= w[static_cast<std::size_t>(round) * 16 + i];
}

// The state is column by column: byte r of column c at 4c + r. Row r moves left by r (or
// right, inverse).
void ShiftRows(AesBlock& s, bool inverse) {
  const AesBlock t = s;
  for (std::size_t c = 0; c < 4; ++c)
    for (std::size_t r = 1; r < 4; ++r) {
      const std::size_t from = inverse ? (c + 4 - r) % 4 : (c + r) % 4;
      s[4 * c + r] = t[4 * from + r];
    }
}

void MixColumns(AesBlock& s, bool inverse) {
  const std::uint8_t m[4] = {
      static_cast<std::uint8_t>(inverse ? 14 : 2), static_cast<std::uint8_t>(inverse ? 11 : 3),
      static_cast<std::uint8_t>(inverse ? 13 : 1), static_cast<std::uint8_t>(inverse ? 9 : 1)};
  for (std::size_t c = 0; c < 4; ++c) {
    const std::uint8_t a[4] = {s[4 * c], s[4 * c + 1], s[4 * c + 2], s[4 * c + 3]};
    for (std::size_t r = 0; r < 4; ++r)
      s[4 * c + r] =
          static_cast<std::uint8_t>(Mul(a[r], m[0]) ^ Mul(a[(r + 1) % 4], m[1]) ^
                                    Mul(a[(r + 2) % 4], m[2]) ^ Mul(a[(r + 3) % 4], m[3]));
  }
}

void SubBytes(AesBlock& s, const std::array<std::uint8_t, 256>& box) {
  for (std::uint8_t& b : s) b = box[b];
}

}  // namespace

Sha1Digest Sha1(std::span<const std::uint8_t> data) {
  Sha1State state;
  state.Update(data);
  return state.Finish();
}

Sha1Digest HmacSha1(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 64> pad{};
  std::copy_n(key.begin(), std::min<std::size_t>(key.size(), pad.size()), pad.begin());
  std::array<std::uint8_t, 64> inner = pad, outer = pad;
  for (std::size_t i = 0; i < 64; ++i) {
    inner[i] ^= 0x36;
    outer[i] ^= 0x5C;
  }
  Sha1State first;
  first.Update(inner);
  first.Update(data);
  const Sha1Digest innerHash = first.Finish();
  Sha1State second;
  second.Update(outer);
  second.Update(innerHash);
  return second.Finish();
}

AesBlock Aes128Encrypt(const AesBlock& key, const AesBlock& block) {
  const RoundKeys w = ExpandKey(key);
  AesBlock s = block;
  AddRoundKey(s, w, 0);
  for (int round = 1; round <= 10; ++round) {
    SubBytes(s, Boxes().forward);
    ShiftRows(s, false);
    if (round != 10) MixColumns(s, false);
    AddRoundKey(s, w, round);
  }
  return s;
}

AesBlock Aes128Decrypt(const AesBlock& key, const AesBlock& block) {
  const RoundKeys w = ExpandKey(key);
  AesBlock s = block;
  AddRoundKey(s, w, 10);
  for (int round = 9; round >= 0; --round) {
    ShiftRows(s, true);
    SubBytes(s, Boxes().inverse);
    AddRoundKey(s, w, round);
    if (round != 0) MixColumns(s, true);
  }
  return s;
}

Sha1Digest SaveSignature(std::span<const std::uint8_t> file, std::size_t seedOffset,
                         std::size_t signatureOffset) {
  // The fixed key and mask the handhelds and the PS3 make a PS1 save's HMAC key with.
  static constexpr AesBlock kKey = {0xAB, 0x5A, 0xBC, 0x9F, 0xC1, 0xF4, 0x9D, 0xE6,
                                    0xA0, 0x51, 0xDB, 0xAE, 0xFA, 0x51, 0x88, 0x59};
  static constexpr AesBlock kMask = {0xB3, 0x0F, 0xFE, 0xED, 0xB7, 0xDC, 0x5E, 0xB7,
                                     0x13, 0x3D, 0xA6, 0x0D, 0x1B, 0x6B, 0x2C, 0xDC};
  AesBlock seedHead{};
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(seedOffset), 16, seedHead.begin());
  // Key bytes 0..15: the seed's first 16 bytes decrypted, masked; bytes 16..19: the first 4
  // bytes of the same 16 encrypted, XOR the seed's last 4.
  std::array<std::uint8_t, 20> key{};
  const AesBlock decrypted = Aes128Decrypt(kKey, seedHead);
  const AesBlock encrypted = Aes128Encrypt(kKey, seedHead);
  for (std::size_t i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(decrypted[i] ^ kMask[i]);
  for (std::size_t i = 0; i < 4; ++i)
    key[16 + i] = static_cast<std::uint8_t>(encrypted[i] ^ file[seedOffset + 16 + i]);

  std::vector<std::uint8_t> message(file.begin(), file.end());
  std::fill_n(message.begin() + static_cast<std::ptrdiff_t>(signatureOffset), 20, std::uint8_t{0});
  return HmacSha1(key, message);
}

}  // namespace card
