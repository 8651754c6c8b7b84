#include "platform/SjisText.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool IsTrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// Appends text to out without its NUL bytes.
void AppendWithoutNul(std::string& out, std::string_view text) {
  for (std::size_t nul = text.find('\0'); nul != std::string_view::npos; nul = text.find('\0')) {
    out.append(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  out.append(text);
}

// One converter per thread, opened on first use and kept for the life of the thread.
class Cp932Decoder {
 public:
  Cp932Decoder() : cd_(::iconv_open("UTF-8", "CP932")) {}
  ~Cp932Decoder() {
    if (Ok()) ::iconv_close(cd_);
  }
  Cp932Decoder(const Cp932Decoder&) = delete;
  Cp932Decoder& operator=(const Cp932Decoder&) = delete;

  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Appends the UTF-8 of bytes to out, NUL bytes left out (a NUL decodes to U+0000, a single
  // zero byte in UTF-8, which is not shown).
  void Decode(std::string_view bytes, std::string& out) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    // iconv's interface takes non-const input pointers but never writes through them.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::array<char, 512> buffer;
    while (inLeft > 0) {
      char* outPtr = buffer.data();
      std::size_t outLeft = buffer.size();
      const std::size_t rc = ::iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
      const int err = rc == static_cast<std::size_t>(-1) ? errno : 0;
      AppendWithoutNul(
          out, std::string_view(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data())));
      if (err == 0 || err == E2BIG) continue;
      // EILSEQ: no character at `in`. EINVAL: a lead byte cut off at the end.
      out += kReplacement;
      std::size_t skip = 1;
      const auto lead = static_cast<unsigned char>(in[0]);
      if (err == EILSEQ && inLeft >= 2 && IsShiftJisLeadByte(lead)) {
        // A pair that maps to nothing goes as one unit, unless its second byte is plain ASCII,
        // which then shows as itself.
        const auto trail = static_cast<unsigned char>(in[1]);
        if (IsTrailByte(trail) && trail >= 0x80) skip = 2;
      }
      if (skip > inLeft) skip = inLeft;
      in += skip;
      inLeft -= skip;
      ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
  }

 private:
  iconv_t cd_;
};

// Without the system's converter (a libc without CP932 support), ASCII still shows as itself.
void AppendAsciiOnly(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\0') continue;
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      out += kReplacement;
    }
  }
}

}  // namespace

void AppendShiftJis(std::string& out, std::string_view bytes) {
  // A byte below 0x80 is an ASCII character in Shift-JIS, the same byte in UTF-8: a text of
  // those alone needs no converter (most titles are, every continuation's among them).
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    AppendWithoutNul(out, bytes);
    return;
  }
  thread_local Cp932Decoder decoder;
  if (decoder.Ok())
    decoder.Decode(bytes, out);
  else
    AppendAsciiOnly(out, bytes);
}

std::string DecodeShiftJis(std::string_view bytes) {
  std::string text;
  AppendShiftJis(text, bytes);
  return text;
}

std::string CutShiftJis(std::string_view bytes, std::size_t maxBytes) {
  if (bytes.size() <= maxBytes) return std::string(bytes);
  std::size_t keep = 0;
  while (keep < maxBytes) {
    const std::size_t width = IsShiftJisLeadByte(static_cast<unsigned char>(bytes[keep])) ? 2 : 1;
    if (keep + width > maxBytes) break;
    keep += width;
  }
  return std::string(bytes.substr(0, keep));
}

bool EncodeShiftJis(std::string_view utf8, std::string& out) {
  out.clear();
  const iconv_t cd = ::iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // iconv's interface takes a non-const input pointer but never writes through it.
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  std::array<char, 256> buffer;
  bool ok = true;
  while (ok && inLeft > 0) {
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t rc = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const int err = rc == static_cast<std::size_t>(-1) ? errno : 0;
    out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
    ok = err == 0 || err == E2BIG;
  }
  ::iconv_close(cd);
  return ok;
}

}  // namespace platform
