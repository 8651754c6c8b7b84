#pragma once
// backup and restore over a reader that moves whole cards only (Unirom on a console): the card
// read out whole into a file, or a card image sent whole and the card read back and compared.
#include <string>

#include "card/ImageFormats.h"

#include "cli/commands/CommandRun.h"

namespace cli {

// Whether device is such a reader.
bool IsWholeCardDevice(const std::string& device);
// Says that the header frame of the card on device does not begin with "MC" and that a backup
// takes every frame as it lies all the same (the rescue copy of a damaged card).
void WarnOfDamagedHeader(CommandRun& run, const std::string& device);
// The card on device into the raw image file outPath (already checked and locked), or to
// standard output in layout (nullptr: raw).
int BackupWholeCard(CommandRun& run, const std::string& device, const std::string& outPath,
                    const card::ImageFormat* layout);
// The card image of source (a whole card) onto the card on device; the card is read first
// (for the write history, and to see that a formatted card answers).
int RestoreWholeCard(CommandRun& run, const std::string& device, Side& source);

}  // namespace cli
