#include "cli/AnimatedPicture.h"

#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace cli {

namespace {

template <typename Pixel>
void CheckFrames(int width, int height, std::span<const std::vector<Pixel>> frames,
                 const char* what) {
  const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (width < 1 || height < 1 || frames.empty() ||
      std::any_of(frames.begin(), frames.end(), [size](const auto& f) { return f.size() != size; }))
    throw std::invalid_argument(std::string(what) + ": no frames, or sizes that do not match");
}

// --- GIF ---------------------------------------------------------------------------------

int WriteGifBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// Closes the file (which frees giflib's state) once, whatever happens.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    EGifCloseFile(gif, &error);
  }
};
using GifWriter = std::unique_ptr<GifFileType, GifCloser>;

struct MapFreer {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

[[noreturn]] void GifFailed(int error) {
  const char* text = GifErrorString(error);
  throw std::runtime_error(std::string("cannot encode the GIF image: ") +
                           (text != nullptr ? text : "giflib failed"));
}

void PutGraphicsControl(GifFileType* gif, int delay, int transparentIndex) {
  GraphicsControlBlock control{};
  control.DisposalMode = transparentIndex >= 0 ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = delay;
  control.TransparentColor = transparentIndex >= 0 ? transparentIndex : NO_TRANSPARENT_COLOR;
  GifByteType bytes[4];
  const std::size_t length = EGifGCBToExtension(&control, bytes);
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), bytes) == GIF_ERROR)
    GifFailed(gif->Error);
}

// The application extension that makes the frames repeat for ever.
void PutLoopForever(GifFileType* gif) {
  static constexpr GifByteType kName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static constexpr GifByteType kLoops[] = {1, 0, 0};  // sub-block 1: a loop count of 0, for ever
  if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, sizeof kName, kName) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, sizeof kLoops, kLoops) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif) == GIF_ERROR)
    GifFailed(gif->Error);
}

// --- WebP --------------------------------------------------------------------------------

struct AnimEncoderDeleter {
  void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};

// A picture's pixels, freed once.
struct Picture {
  WebPPicture picture{};
  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture() { WebPPictureFree(&picture); }
};

}  // namespace

std::vector<std::uint8_t> EncodeGif(int width, int height,
                                    std::span<const std::vector<std::uint8_t>> frames,
                                    const std::array<std::uint32_t, 16>& palette,
                                    int delayCentiseconds, int transparentIndex) {
  CheckFrames(width, height, frames, "EncodeGif");

  std::vector<std::uint8_t> out;
  int error = 0;
  GifWriter gif(EGifOpen(&out, WriteGifBytes, &error));
  if (!gif) GifFailed(error);
  EGifSetGifVersion(gif.get(), true);  // GIF89a: the extensions

  std::array<GifColorType, 16> colours{};
  for (std::size_t i = 0; i < palette.size(); ++i)
    colours[i] = {static_cast<GifByteType>(palette[i] >> 16),
                  static_cast<GifByteType>(palette[i] >> 8), static_cast<GifByteType>(palette[i])};
  const std::unique_ptr<ColorMapObject, MapFreer> map(
      GifMakeMapObject(static_cast<int>(colours.size()), colours.data()));
  if (!map) throw std::runtime_error("cannot encode the GIF image: out of memory");
  if (EGifPutScreenDesc(gif.get(), width, height, 8, 0, map.get()) == GIF_ERROR)
    GifFailed(gif->Error);

  const bool animated = frames.size() > 1;
  if (animated) PutLoopForever(gif.get());
  std::vector<GifByteType> row(static_cast<std::size_t>(width));
  for (const auto& frame : frames) {
    if (animated || transparentIndex >= 0)
      PutGraphicsControl(gif.get(), animated ? delayCentiseconds : 0, transparentIndex);
    if (EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) == GIF_ERROR)
      GifFailed(gif->Error);
    for (int y = 0; y < height; ++y) {
      std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(y) * width, width, row.begin());
      if (EGifPutLine(gif.get(), row.data(), width) == GIF_ERROR) GifFailed(gif->Error);
    }
  }
  // The close writes the trailer: its failure is the file's.
  GifFileType* done = gif.release();
  if (EGifCloseFile(done, &error) == GIF_ERROR) GifFailed(error);
  return out;
}

std::vector<std::uint8_t> EncodeWebp(int width, int height,
                                     std::span<const std::vector<std::uint32_t>> frames,
                                     int delayMilliseconds) {
  CheckFrames(width, height, frames, "EncodeWebp");

  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options))
    throw std::runtime_error("cannot encode the WebP image: libwebp's version does not match");
  options.anim_params.loop_count = 0;  // for ever
  options.allow_mixed = 0;             // every frame lossless
  const std::unique_ptr<WebPAnimEncoder, AnimEncoderDeleter> encoder(
      WebPAnimEncoderNew(width, height, &options));
  if (!encoder) throw std::runtime_error("cannot encode the WebP image: out of memory");
  WebPConfig config;
  if (!WebPConfigInit(&config))
    throw std::runtime_error("cannot encode the WebP image: libwebp's version does not match");
  config.lossless = 1;
  config.exact = 1;  // the colour under a transparent pixel kept too

  const auto failed = [&encoder]() {
    return std::runtime_error(std::string("cannot encode the WebP image: ") +
                              WebPAnimEncoderGetError(encoder.get()));
  };
  // A single frame still needs a time to end at; the encoder then writes a still picture.
  const int delay = frames.size() > 1 ? delayMilliseconds : 100;
  int timestamp = 0;
  for (const auto& frame : frames) {
    Picture picture;
    if (!WebPPictureInit(&picture.picture))
      throw std::runtime_error("cannot encode the WebP image: libwebp's version does not match");
    picture.picture.use_argb = 1;
    picture.picture.width = width;
    picture.picture.height = height;
    if (!WebPPictureAlloc(&picture.picture))
      throw std::runtime_error("cannot encode the WebP image: out of memory");
    for (int y = 0; y < height; ++y)
      std::memcpy(
          picture.picture.argb + static_cast<std::ptrdiff_t>(y) * picture.picture.argb_stride,
          frame.data() + static_cast<std::ptrdiff_t>(y) * width,
          static_cast<std::size_t>(width) * sizeof(std::uint32_t));
    if (!WebPAnimEncoderAdd(encoder.get(), &picture.picture, timestamp, &config)) throw failed();
    timestamp += delay;
  }
  if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr)) throw failed();
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(encoder.get(), &data)) throw failed();
  std::vector<std::uint8_t> out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return out;
}

}  // namespace cli
