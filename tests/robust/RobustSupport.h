#pragma once
// Test helpers of the robustness tests: a scratch directory on a memory file system (the
// virtual card writes its image file back after every accepted write), and a card view reading
// the virtual card through a port held to the link's budget.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LinkBounds.h"
#include "TransferChecks.h"
#include "card/TMko_M_Ac.h"
#include "core/CardCore.h"
#include "core/Tmko_MemInf.h"
#include "device/virtual/VirtualCard.h"

namespace robust {

// A directory for one test, on /dev/shm when there is one, removed with its files at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string base = "/dev/shm";
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(base.c_str(), W_OK) != 0) {
      const char* tmp = std::getenv("TMPDIR");
      base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string pattern = base + "/mekoru-robust-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << pattern;
    path_ = buffer.data();
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (size > 0) {
    ASSERT_EQ(std::fwrite(data, 1, size, f), size) << path;
  }
  ASSERT_EQ(std::fclose(f), 0) << path;
}

// A card view over the virtual card holding image (written to path). The card is read with
// the PC-98 timing (the shortest loops; the virtual card has no clock of its own). Every
// operation on the view must be announced with Allow, which sets its budget of port accesses.
class CardOnPort {
 public:
  CardOnPort(const card::CardImage& image, const std::string& path) {
    WriteBytes(path, image.data(), image.size());
    auto virtualCard = std::make_unique<vcard::VirtualCard>(vcard::Wiring{});
    std::string reason;
    EXPECT_TRUE(virtualCard->Open(path, reason)) << reason;
    card = virtualCard.get();
    auto port = std::make_unique<BudgetPort>(std::move(virtualCard));
    budget = port.get();
    view.ANtUse = false;
    view.SetJobType(core::jtMemCard);
    view.MemInf().Setdos_v(false);
    view.CardAccessor()->SetPort(std::move(port));
  }

  void Allow(std::uint64_t transfers, std::string what) {
    budget->Allow(transfers, view.MemInf().ToLinkSettings(), std::move(what));
  }

  std::unique_ptr<card::CardImage> Contents() const {
    auto image = std::make_unique<card::CardImage>();
    std::copy(card->Image().begin(), card->Image().end(), image->begin());
    return image;
  }

  Side AsSide(std::string name) {
    return {view, [this] { return Contents(); }, std::move(name)};
  }

  core::CardCore view;
  vcard::VirtualCard* card = nullptr;  // owned by the view's accessor, behind the budget port
  BudgetPort* budget = nullptr;
};

}  // namespace robust
