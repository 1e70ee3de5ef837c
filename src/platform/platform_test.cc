#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "testing/test_directory.h"

namespace quenbrastile::platform {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// More than any allocator can give: past the largest object size
// (PTRDIFF_MAX), which a 32-bit system's quarter of its address space is
// not. Read at run time so that no compiler judges the request itself.
volatile std::size_t more_than_there_is = std::size_t(-1) / 2 + 1;

// A run that runs out of memory halfway through writing its catalogue.
void RunOutOfMemoryWhileWriting(Platform& platform) {
  auto file = platform.file_system.CreateReplacement("Quenbrastile.ssc");
  file->Write("half a catalogue\n");
  const std::unique_ptr<char[]> more(new char[more_than_there_is]);
  file->Write(std::string(more.get(), 1));
  file->Commit();
}

// Out of memory, nothing can be thrown: the run still ends with its one
// line and status 1, and leaves the earlier catalogue as it was.
TEST(StartProgram, OutOfMemoryIsOneLineAndStatusOneWithTheEarlierCatalogueKept) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's allocator ends the process itself on a request it "
                    "cannot meet, before any new handler";
  }
  const testing::TemporaryDirectory dir;
  const fs::path catalogue = dir / "Quenbrastile.ssc";
  testing::WriteWholeFile(catalogue, "earlier\n");
  EXPECT_EXIT(
      {
        fs::current_path(dir.path());
        std::exit(StartProgram(RunOutOfMemoryWhileWriting, 5, TextCharacters::kAscii));
      },
      ::testing::ExitedWithCode(1), "^quenbrastile: out of memory; no catalogue written\n$");
  EXPECT_EQ(testing::ReadWholeFile(catalogue), "earlier\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace quenbrastile::platform
