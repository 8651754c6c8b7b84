#include "card/SaveSignature.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <vector>

namespace card {

Sha1Digest Sha1(std::span<const std::uint8_t> data) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, data.size(), data.data());
  Sha1Digest out{};
  sha1_digest(&ctx, out.size(), out.data());
  return out;
}

Sha256Digest Sha256(std::span<const std::uint8_t> data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), data.data());
  Sha256Digest out{};
  sha256_digest(&ctx, out.size(), out.data());
  return out;
}

Sha1Digest HmacSha1(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  hmac_sha1_ctx ctx;
  hmac_sha1_set_key(&ctx, key.size(), key.data());
  hmac_sha1_update(&ctx, data.size(), data.data());
  Sha1Digest out{};
  hmac_sha1_digest(&ctx, out.size(), out.data());
  return out;
}

AesBlock Aes128Encrypt(const AesBlock& key, const AesBlock& block) {
  aes128_ctx ctx;
  aes128_set_encrypt_key(&ctx, key.data());
  AesBlock out{};
  aes128_encrypt(&ctx, out.size(), out.data(), block.data());
  return out;
}

AesBlock Aes128Decrypt(const AesBlock& key, const AesBlock& block) {
  aes128_ctx ctx;
  aes128_set_decrypt_key(&ctx, key.data());
  AesBlock out{};
  aes128_decrypt(&ctx, out.size(), out.data(), block.data());
  return out;
}

namespace {

// nettle's block functions take their context as a const void*; these fit its CBC mode.
void EncryptBlocks(const void* ctx, std::size_t length, std::uint8_t* dst,
                   const std::uint8_t* src) {
  aes128_encrypt(static_cast<const aes128_ctx*>(ctx), length, dst, src);
}

void DecryptBlocks(const void* ctx, std::size_t length, std::uint8_t* dst,
                   const std::uint8_t* src) {
  aes128_decrypt(static_cast<const aes128_ctx*>(ctx), length, dst, src);
}

}  // namespace

void Aes128CbcEncrypt(const AesBlock& key, AesBlock iv, std::span<std::uint8_t> data) {
  aes128_ctx ctx;
  aes128_set_encrypt_key(&ctx, key.data());
  const std::size_t whole = data.size() - data.size() % AES_BLOCK_SIZE;
  cbc_encrypt(&ctx, EncryptBlocks, AES_BLOCK_SIZE, iv.data(), whole, data.data(), data.data());
}

void Aes128CbcDecrypt(const AesBlock& key, AesBlock iv, std::span<std::uint8_t> data) {
  aes128_ctx ctx;
  aes128_set_decrypt_key(&ctx, key.data());
  const std::size_t whole = data.size() - data.size() % AES_BLOCK_SIZE;
  cbc_decrypt(&ctx, DecryptBlocks, AES_BLOCK_SIZE, iv.data(), whole, data.data(), data.data());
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

  // The HMAC runs over the file in three pieces, the signature field as zeros between them.
  hmac_sha1_ctx ctx;
  hmac_sha1_set_key(&ctx, key.size(), key.data());
  hmac_sha1_update(&ctx, signatureOffset, file.data());
  const std::array<std::uint8_t, 20> zeros{};
  hmac_sha1_update(&ctx, zeros.size(), zeros.data());
  const std::size_t after = signatureOffset + zeros.size();
  hmac_sha1_update(&ctx, file.size() - after, file.data() + after);
  Sha1Digest out{};
  hmac_sha1_digest(&ctx, out.size(), out.data());
  return out;
}

}  // namespace card
