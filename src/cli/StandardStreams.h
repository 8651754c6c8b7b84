#pragma once
// "-" as an operand: standard input where a command reads a whole file, standard output where it
// writes one (its layout then given by --format, or the command's own). A command that changes
// a file in place takes no "-".
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

namespace cli {

inline constexpr std::string_view kStandardStream = "-";
inline bool IsStandardStream(std::string_view operand) { return operand == kStandardStream; }
// How messages name "-" where it is read or written.
inline constexpr const char* kStandardInputName = "standard input";
inline constexpr const char* kStandardOutputName = "standard output";

// Standard input read in whole into a file in memory (memfd), which the image loader opens by
// Path() as it opens any file. More than kLimit bytes (more than a card image of any layout
// holds) are refused rather than kept.
class StandardInputFile {
 public:
  static constexpr std::size_t kLimit = 4u << 20;

  StandardInputFile() = default;
  ~StandardInputFile();
  StandardInputFile(const StandardInputFile&) = delete;
  StandardInputFile& operator=(const StandardInputFile&) = delete;

  // Reads in until its end; false with the reason when it cannot.
  bool Read(std::istream& in, std::string& reason);
  // The file's name as the process may open it ("/proc/self/fd/N").
  std::string Path() const;

 private:
  int fd_ = -1;
};

}  // namespace cli
