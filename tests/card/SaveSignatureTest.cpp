// The primitives of the handhelds' file signature against their published test vectors, and
// the signature itself against one worked out step by step from those primitives.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "card/SaveSignature.h"

namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::vector<std::uint8_t> Text(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SaveSignature, Sha1TestVectors) {
  const struct {
    std::vector<std::uint8_t> input;
    const char* digest;
  } cases[] = {
      {Text(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {Text("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::vector<std::uint8_t>(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(card::Sha1(c.input)), c.digest) << c.input.size();
}

TEST(SaveSignature, HmacSha1TestVectors) {
  // RFC 2202, cases 1 and 2.
  EXPECT_EQ(Hex(card::HmacSha1(std::vector<std::uint8_t>(20, 0x0b), Text("Hi There"))),
            "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(Hex(card::HmacSha1(Text("Jefe"), Text("what do ya want for nothing?"))),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

TEST(SaveSignature, Aes128TestVector) {
  // FIPS-197, appendix C.1.
  card::AesBlock key{}, plain{};
  for (std::uint8_t i = 0; i < 16; ++i) {
    key[i] = i;
    plain[i] = static_cast<std::uint8_t>(i * 0x11);
  }
  const card::AesBlock cipher = card::Aes128Encrypt(key, plain);
  EXPECT_EQ(Hex(cipher), "69c4e0d86a7b0430d8cdb78070b4c55a");
  EXPECT_EQ(card::Aes128Decrypt(key, cipher), plain);
}

// The signature follows its description: the HMAC key is the seed's first 16 bytes decrypted
// and masked, then 4 bytes of the same 16 encrypted XOR the seed's last 4; the message is the
// file with its signature field zero. Changing any byte but the signature's changes it.
TEST(SaveSignature, SignatureCoversTheFileButItsOwnField) {
  std::vector<std::uint8_t> file(0x200, 0);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 13 + 1);
  const card::Sha1Digest base = card::SaveSignature(file, 0x0C, 0x20);

  const card::AesBlock key = {0xAB, 0x5A, 0xBC, 0x9F, 0xC1, 0xF4, 0x9D, 0xE6,
                              0xA0, 0x51, 0xDB, 0xAE, 0xFA, 0x51, 0x88, 0x59};
  const card::AesBlock mask = {0xB3, 0x0F, 0xFE, 0xED, 0xB7, 0xDC, 0x5E, 0xB7,
                               0x13, 0x3D, 0xA6, 0x0D, 0x1B, 0x6B, 0x2C, 0xDC};
  card::AesBlock seed{};
  std::copy_n(file.begin() + 0x0C, 16, seed.begin());
  std::vector<std::uint8_t> hmacKey(20);
  const card::AesBlock d = card::Aes128Decrypt(key, seed), e = card::Aes128Encrypt(key, seed);
  for (int i = 0; i < 16; ++i) hmacKey[i] = d[i] ^ mask[i];
  for (int i = 0; i < 4; ++i) hmacKey[16 + i] = e[i] ^ file[0x0C + 16 + i];
  std::vector<std::uint8_t> message = file;
  std::fill_n(message.begin() + 0x20, 20, 0);
  EXPECT_EQ(base, card::HmacSha1(hmacKey, message));

  for (const std::size_t at :
       {std::size_t{0}, std::size_t{0x0C}, std::size_t{0x1F}, std::size_t{0x34}, file.size() - 1}) {
    std::vector<std::uint8_t> changed = file;
    changed[at] ^= 1;
    EXPECT_NE(card::SaveSignature(changed, 0x0C, 0x20), base) << at;
  }
  std::vector<std::uint8_t> ownField = file;
  ownField[0x20] ^= 0xFF;
  ownField[0x33] ^= 0xFF;
  EXPECT_EQ(card::SaveSignature(ownField, 0x0C, 0x20), base);
}

}  // namespace
