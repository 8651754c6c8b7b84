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

TEST(SaveSignature, Sha256TestVectors) {
  // FIPS 180-2, appendix B.
  const struct {
    std::vector<std::uint8_t> input;
    const char* digest;
  } cases[] = {
      {Text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {Text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(card::Sha256(c.input)), c.digest) << c.input.size();
}

TEST(SaveSignature, HmacSha1TestVectors) {
  // RFC 2202, cases 1 and 2.
  EXPECT_EQ(Hex(card::HmacSha1(std::vector<std::uint8_t>(20, 0x0b), Text("Hi There"))),
            "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(Hex(card::HmacSha1(Text("Jefe"), Text("what do ya want for nothing?"))),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  // Case 6: a key longer than SHA-1's block is hashed first.
  EXPECT_EQ(Hex(card::HmacSha1(std::vector<std::uint8_t>(80, 0xaa),
                               Text("Test Using Larger Than Block-Size Key - Hash Key First"))),
            "aa4ae5e15272d00e95705637ce8a3b55ed402112");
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

TEST(SaveSignature, Aes128CbcTestVector) {
  // NIST SP 800-38A, F.2.1 and F.2.2: four blocks chained from the vector 00..0f; a tail
  // shorter than a block stays as it is.
  const card::AesBlock key = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                              0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
  card::AesBlock iv{};
  for (std::uint8_t i = 0; i < 16; ++i) iv[i] = i;
  const std::string plainHex =
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < plainHex.size(); i += 2)
    data.push_back(static_cast<std::uint8_t>(std::stoi(plainHex.substr(i, 2), nullptr, 16)));
  const std::vector<std::uint8_t> plain = data;
  data.push_back(0x5A);
  card::Aes128CbcEncrypt(key, iv, data);
  EXPECT_EQ(Hex(std::span(data).first(64)),
            "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
            "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  EXPECT_EQ(data.back(), 0x5A);
  card::Aes128CbcDecrypt(key, iv, data);
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 64), plain);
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
