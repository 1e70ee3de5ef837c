// Formatting cost alone: entries written through the catalogue channel into
// a sink that only counts the bytes, so no disk time is included.

#include <benchmark/benchmark.h>

#include <memory>

#include "asteroid_entry.h"
#include "platform/catalogue_channel.h"
#include "platform/unit_random.h"

namespace {

using namespace quenbrastile;

class CountingFile final : public platform::ReplacementFile {
 public:
  explicit CountingFile(std::size_t& bytes) : bytes_(bytes) {}
  void Write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    bytes_ += bytes.size();
  }
  void Commit() override {}

 private:
  std::size_t& bytes_;
};

void BM_WriteAsteroidEntry(benchmark::State& state) {
  std::size_t bytes = 0;
  platform::CatalogueChannel channel(std::make_unique<CountingFile>(bytes));
  platform::SeededUnitRandom random(20261231);
  RunSettings settings;
  settings.SemiMajorAxisMinimum = 9000;
  settings.SemiMajorAxisMaximum = 10000;
  settings.SemiMajorAxisRange = 1000;
  settings.EntryIndex = 1;
  for (auto _ : state) {
    WriteAsteroidEntry(settings, channel, random);
    if (++settings.EntryIndex == 1000000) settings.EntryIndex = 1;
  }
  channel.Close();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteAsteroidEntry);

}  // namespace

BENCHMARK_MAIN();
