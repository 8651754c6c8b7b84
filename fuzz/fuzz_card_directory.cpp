// Directory and icon decoding behind the card view, over the link: the input is a card in the
// compact layout (FuzzSupport.h), put into the virtual card. The card view reads it frame by
// frame over the port and must show what the image view shows for the same card (the
// continuation titles aside: "(Link)" on the card), and what the card reference reads.
#include <memory>

#include "FuzzSupport.h"
#include "card/TMko_F_Ac.h"
#include "card/TMko_M_Ac.h"
#include "core/CardCore.h"
#include "core/Tmko_MemInf.h"
#include "device/virtual/VirtualCard.h"
#include "robust/ReferenceCard.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallSilentMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::ScratchFile file("card-directory.mcr");
  const auto image = std::make_unique<card::CardImage>();
  fuzz::ExpandCompact(data, size, 0, *image);
  file.Write(*image);

  auto port = std::make_unique<vcard::VirtualCard>(vcard::Wiring{});
  std::string reason;
  FUZZ_CHECK(port->Open(file.Path(), reason), reason);

  core::CardCore cardView;
  cardView.ANtUse = false;
  cardView.SetJobType(core::jtMemCard);
  cardView.MemInf().Setdos_v(false);  // the shortest timing loops; the virtual card has no clock
  cardView.CardAccessor()->SetPort(std::move(port));
  const bool loaded = cardView.LoadContents();
  FUZZ_CHECK(loaded == robust::HasHeader(*image), "the card read does not follow its header");
  if (!loaded) return 0;

  robust::Findings findings;
  robust::CheckView(cardView, *image, /*fileStyle=*/false, /*checkIcons=*/true, findings);
  FUZZ_CHECK(findings.Empty(), findings.Text());

  core::CardCore fileView;
  fileView.FileAccessor()->Image = *image;
  fileView.RebuildItems();
  const card::TBlockinf& onCard = cardView.Accessor().BlockInf;
  const card::TBlockinf& inFile = fileView.Accessor().BlockInf;
  FUZZ_CHECK(onCard.Links == inFile.Links, "the card and the image decode to different links");
  for (int e = 1; e <= 15; ++e)
    if (card::IsFirstBlock(onCard.Links[static_cast<std::size_t>(e)]))
      FUZZ_CHECK(
          onCard.Titles[static_cast<std::size_t>(e)] == inFile.Titles[static_cast<std::size_t>(e)],
          "a title differs between card and image");
  FUZZ_CHECK(cardView.Items() == fileView.Items(), "the card and the image show different items");
  FUZZ_CHECK(cardView.IconImages().size() == fileView.IconImages().size(),
             "icon image count differs");
  for (std::size_t i = 0; i < cardView.IconImages().size(); ++i)
    FUZZ_CHECK(cardView.IconImages()[i].Pixels() == fileView.IconImages()[i].Pixels(),
               "an icon image differs");
  return 0;
}
