#pragma once
// The signature the handhelds check on a virtual memory card file (.vmp) and the PS3 on a
// virtual save (.psv): an HMAC-SHA1 over the whole file, whose key is made from a 20-byte seed
// kept in the file with AES-128 under a fixed key. With the primitives it and the PocketStation
// card layout need, from nettle: SHA-1, SHA-256, HMAC-SHA1, AES-128 by block and in CBC mode.
#include <array>
#include <cstdint>
#include <span>

namespace card {

using Sha1Digest = std::array<std::uint8_t, 20>;
using Sha256Digest = std::array<std::uint8_t, 32>;
using AesBlock = std::array<std::uint8_t, 16>;

Sha1Digest Sha1(std::span<const std::uint8_t> data);
Sha256Digest Sha256(std::span<const std::uint8_t> data);
Sha1Digest HmacSha1(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
AesBlock Aes128Encrypt(const AesBlock& key, const AesBlock& block);
AesBlock Aes128Decrypt(const AesBlock& key, const AesBlock& block);
// AES-128 in CBC mode over data in place, from the initial vector iv; a tail shorter than a
// block is left as it is.
void Aes128CbcEncrypt(const AesBlock& key, AesBlock iv, std::span<std::uint8_t> data);
void Aes128CbcDecrypt(const AesBlock& key, AesBlock iv, std::span<std::uint8_t> data);

// The signature of file, whose seed is the 20 bytes at seedOffset and whose signature field
// (20 bytes at signatureOffset) counts as zero whatever it holds.
Sha1Digest SaveSignature(std::span<const std::uint8_t> file, std::size_t seedOffset,
                         std::size_t signatureOffset);

}  // namespace card
