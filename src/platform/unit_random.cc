#include "platform/unit_random.h"

#include <array>

namespace quenbrastile::platform {

SeededUnitRandom::SeededUnitRandom() {
  std::random_device device;
  std::array<std::random_device::result_type, 8> seed_words;
  for (auto& word : seed_words) word = device();
  std::seed_seq seed(seed_words.begin(), seed_words.end());
  generator_.seed(seed);
}

}  // namespace quenbrastile::platform
