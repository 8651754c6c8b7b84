// Image file loading: the input is the file. A file view loads it; the outcome must follow the
// layout rules (raw 131072 bytes beginning "MC"; "PSV" + 253 bytes + image; third byte 'X'
// refused; too short refused; the other tools' card images behind their headers and their
// single saves, as robust::ExpectedLoad reads them), a failed load must leave the image as it
// was, and a loaded image
// must show exactly what the card reference reads from it. A loaded image is then saved and
// loaded back: the same bytes must return.
#include <algorithm>
#include <memory>
#include <string_view>

#include "FuzzSupport.h"
#include "card/ImageFormats.h"
#include "card/TMko_F_Ac.h"
#include "core/CardCore.h"
#include "robust/ReferenceCard.h"

constexpr std::size_t kPocketStationCardSize = 0x200A0;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallSilentMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::ScratchFile input("image-in.bin");
  static const fuzz::ScratchFile saved("image-out.bin");
  input.Write(data, size);

  auto expected = std::make_unique<card::CardImage>();
  const bool accept = robust::ExpectedLoad(data, size, *expected);

  core::CardCore core;
  core.FileName = input.Path();
  // The accessor's image (a load swaps new storage in, so the buffer is held, not what it holds
  // now).
  card::CardImageBuffer& image = core.FileAccessor()->Image;
  // Something recognisable beforehand, so that a failed load that touches the image shows.
  for (std::size_t i = 0; i < card::kCardSize; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  auto before = std::make_unique<card::CardImage>(image.Bytes());

  const bool loaded = core.LoadContents();
  // A raw single save is named after its file, which the reference does not see: it must load,
  // and the rest of its card is the loader's own.
  if (robust::RawSingleSave(data, size)) {
    FUZZ_CHECK(loaded, "a raw single save was refused");
    return 0;
  }
  // The PocketStation card is told by its decrypted content, which the reference does not
  // decrypt: the format table's own reading is taken for it.
  if (size == kPocketStationCardSize) {
    const card::ImageFileRead read = card::ReadImageFile(input.Path());
    if (read.format != nullptr && std::string_view(read.format->name) == "mcx-card") {
      FUZZ_CHECK(loaded, "a PocketStation card the format table reads was refused");
      return 0;
    }
  }
  FUZZ_CHECK(loaded == accept, loaded ? "a file the layout rules refuse was loaded"
                                      : "a valid image file was refused");
  FUZZ_CHECK(core.ContentsAssigned() == loaded, "ContentsAssigned does not follow the load");
  if (!loaded) {
    FUZZ_CHECK(image == *before, "a failed load changed the image");
    return 0;
  }
  FUZZ_CHECK(image == *expected, "the loaded image is not the file's card image");

  robust::Findings findings;
  robust::CheckView(core, image.Bytes(), /*fileStyle=*/true, /*checkIcons=*/false, findings);
  FUZZ_CHECK(findings.Empty(), findings.Text());

  // Written raw and read back, the card must come back byte for byte.
  saved.Remove();
  core.FileName = saved.Path();
  FUZZ_CHECK(core.SaveContents(), "saving the image failed");
  const std::vector<std::uint8_t> written = saved.Read();
  FUZZ_CHECK(written.size() == card::kCardSize &&
                 std::equal(written.begin(), written.end(), expected->begin()),
             "the saved file is not the raw image");
  // A card whose own third byte is 'V' or 'X' saves into a file the layout rules take for a
  // headered or single-save file; only the others can come back.
  if ((*expected)[2] == 'V' || (*expected)[2] == 'X') return 0;
  core::CardCore again;
  again.FileName = saved.Path();
  FUZZ_CHECK(again.LoadContents(), "a saved image does not load");
  FUZZ_CHECK(again.FileAccessor()->Image == *expected, "a saved image loads differently");
  return 0;
}
