#pragma once
// A card image kept on the heap, so that a whole new image can take its place by handing over
// storage instead of copying 131072 bytes: an image file is read into a spare image and, once
// it has passed every check, swapped in. Otherwise it is used like the CardImage it holds
// (indexing, iterators, data(), assignment and comparison with a CardImage). It does not turn
// into a CardImage reference by itself: Bytes() says so where one is wanted, since the storage
// behind such a reference is handed back by the next load. Copies are deep.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "layout/CardLayout.h"

namespace card {

class CardImageBuffer {
 public:
  using iterator = CardImage::iterator;
  using const_iterator = CardImage::const_iterator;

  // An all-zero image.
  CardImageBuffer() : bytes_(std::make_unique<CardImage>()) {}
  CardImageBuffer(const CardImageBuffer& other)
      : bytes_(std::make_unique<CardImage>(*other.bytes_)) {}
  explicit CardImageBuffer(const CardImage& image) : bytes_(std::make_unique<CardImage>(image)) {}
  CardImageBuffer& operator=(const CardImageBuffer& other) {
    *bytes_ = *other.bytes_;
    return *this;
  }
  CardImageBuffer& operator=(const CardImage& image) {
    *bytes_ = image;
    return *this;
  }
  // No move operations are declared, so moving copies (the copies above take it): the storage
  // is never left empty.

  // The image it holds now. A load puts other storage in its place, so a reference taken
  // from here is good only until the next load: hold the buffer, not the reference.
  CardImage& Bytes() { return *bytes_; }
  const CardImage& Bytes() const { return *bytes_; }

  // Puts image's storage in place of this one's and hands this one's back in image. An empty
  // image is left as it is.
  void Swap(std::unique_ptr<CardImage>& image) {
    if (image) std::swap(bytes_, image);
  }

  std::uint8_t* data() { return bytes_->data(); }
  const std::uint8_t* data() const { return bytes_->data(); }
  static constexpr std::size_t size() { return kCardSize; }
  iterator begin() { return bytes_->begin(); }
  iterator end() { return bytes_->end(); }
  const_iterator begin() const { return bytes_->begin(); }
  const_iterator end() const { return bytes_->end(); }
  std::uint8_t& operator[](std::size_t i) { return (*bytes_)[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return (*bytes_)[i]; }

  bool operator==(const CardImage& other) const { return *bytes_ == other; }
  bool operator==(const CardImageBuffer& other) const { return *bytes_ == *other.bytes_; }

 private:
  std::unique_ptr<CardImage> bytes_;
};

}  // namespace card
