#include "cli/SjisInput.h"

#include <iconv.h>

#include <array>
#include <cerrno>

namespace cli {

namespace {

// A converter from UTF-8 to code page 932, closed when it goes.
class Encoder {
 public:
  Encoder() : cd_(::iconv_open("CP932", "UTF-8")) {}
  ~Encoder() {
    if (Ok()) ::iconv_close(cd_);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Handle() const { return cd_; }

 private:
  iconv_t cd_;
};

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > text.size() || (n == 2 && c < 0xC2)) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

bool ToShiftJis(std::string_view text, std::string& out) {
  out.clear();
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii || !IsUtf8(text)) {
    out.assign(text);
    return true;
  }
  Encoder encoder;
  if (!encoder.Ok()) return false;
  // iconv's interface takes a non-const input pointer but never writes through it.
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  std::array<char, 256> buffer;
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t rc = ::iconv(encoder.Handle(), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
  }
  return true;
}

}  // namespace cli
