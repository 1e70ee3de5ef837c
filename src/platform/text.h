#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string_view>

namespace quenbrastile::platform {

// A short text held inline. Every catalogue line is built from these, so
// writing an entry allocates nothing however many entries there are.
class Text {
 public:
  // Longer than any catalogue line: the longest is a 25-character keyword
  // followed by a real in fixed notation, which stays under 50 characters for
  // any value the catalogue can hold.
  static constexpr std::size_t kCapacity = 128;

  constexpr Text() = default;
  constexpr explicit Text(std::string_view text) { Append(text); }

  constexpr void Append(std::string_view text) {
    if (text.size() > kCapacity - size_) throw std::length_error("text longer than a line");
    std::copy(text.begin(), text.end(), chars_ + size_);
    size_ += text.size();
  }

  // Room after the text, for a conversion to write into; Grow then takes in
  // what it wrote.
  std::span<char> Spare() { return {chars_ + size_, kCapacity - size_}; }
  void Grow(std::size_t count) { size_ += count; }

  constexpr std::string_view View() const { return {chars_, size_}; }

 private:
  // Left uninitialised: only the first size_ characters are ever read, and
  // clearing the whole array for every line would cost more than the line.
  char chars_[kCapacity];
  std::size_t size_ = 0;
};

// The left text followed directly by the right one.
constexpr Text JoinTexts(std::string_view left, std::string_view right) {
  Text joined(left);
  joined.Append(right);
  return joined;
}

}  // namespace quenbrastile::platform
