// A card reader on a pseudo-terminal, to try mekoru-cli's reader commands without the reader:
// the tests' model of a MemCARDuino, PS1CardLink or DexDrive, answering as its firmware does.
//
//   reader_model [memcarduino | ps1cardlink | dexdrive] IMAGE
//
// IMAGE is a raw card image file: the card in the reader, read at the start and written in
// place, frame by frame, as the card accepts writes. The first line on standard output is the
// device string to give --device ("memcarduino:/dev/pts/N"); the model then answers until it is
// told to end (SIGTERM, SIGINT or SIGHUP).
#include <csignal>
#include <iostream>
#include <memory>
#include <string>

#include "support/ReaderModels.h"

int main(int argc, char** argv) {
  using Kind = testsupport::SerialReaderModel::Kind;
  std::string kindName = "memcarduino";
  std::string image;
  if (argc == 2) {
    image = argv[1];
  } else if (argc == 3) {
    kindName = argv[1];
    image = argv[2];
  } else {
    std::cerr << "usage: reader_model [memcarduino | ps1cardlink | dexdrive] IMAGE\n";
    return 2;
  }
  Kind kind = Kind::Memcarduino;
  if (kindName == "ps1cardlink") {
    kind = Kind::Ps1CardLink;
  } else if (kindName == "dexdrive") {
    kind = Kind::DexDrive;
  } else if (kindName != "memcarduino") {
    std::cerr << "reader_model: no model of '" << kindName
              << "' (memcarduino, ps1cardlink or dexdrive)\n";
    return 2;
  }
  // The signals that end it are taken here, by sigwait, in no other thread (the model's thread
  // is started with them blocked).
  sigset_t ends;
  sigemptyset(&ends);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ends, s);
  pthread_sigmask(SIG_BLOCK, &ends, nullptr);
  const auto model = std::make_unique<testsupport::SerialReaderModel>(kind, image);
  std::cout << model->Device() << std::endl;
  int signal = 0;
  sigwait(&ends, &signal);
  return 0;
}
