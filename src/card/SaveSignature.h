#pragma once
// The signature the handhelds check on a virtual memory card file (.vmp) and the PS3 on a
// virtual save (.psv): an HMAC-SHA1 over the whole file, whose key is made from a 20-byte seed
// kept in the file with AES-128 under a fixed key. With the primitives it needs: SHA-1 and one
// AES-128 block each way (small and self-contained; nothing here is secret or fast).
#include <array>
#include <cstdint>
#include <span>

namespace card {

using Sha1Digest = std::array<std::uint8_t, 20>;
using AesBlock = std::array<std::uint8_t, 16>;

Sha1Digest Sha1(std::span<const std::uint8_t> data);
// HMAC-SHA1 with a key of at most 64 bytes.
Sha1Digest HmacSha1(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
AesBlock Aes128Encrypt(const AesBlock& key, const AesBlock& block);
AesBlock Aes128Decrypt(const AesBlock& key, const AesBlock& block);

// The signature of file, whose seed is the 20 bytes at seedOffset and whose signature field
// (20 bytes at signatureOffset) counts as zero whatever it holds.
Sha1Digest SaveSignature(std::span<const std::uint8_t> file, std::size_t seedOffset,
                         std::size_t signatureOffset);

}  // namespace card
