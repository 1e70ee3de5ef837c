#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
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

// Through a pointer the compiler cannot see through, so that no allocation
// it could prove unused is left out.
void* (*volatile allocate)(std::size_t) = &::operator new;

void RunOutOfMemory() { ::operator delete(allocate(more_than_there_is)); }

// A run that runs out of memory halfway through writing its catalogue.
void RunOutOfMemoryWhileWriting(Platform& platform) {
  auto file = platform.file_system.CreateReplacement("Quenbrastile.ssc");
  file->Write("half a catalogue\n");
  RunOutOfMemory();
}

// One that runs out once its catalogue is in place, which it looks at
// first itself: where a death test runs in a process started afresh
// (Windows), its folder is not the test's.
void RunOutOfMemoryOnceInPlace(Platform& platform) {
  auto file = platform.file_system.CreateReplacement("Quenbrastile.ssc");
  file->Write("new\n");
  file->Commit();
  if (testing::ReadWholeFile("Quenbrastile.ssc") != "new\n")
    throw std::runtime_error("not in place");
  RunOutOfMemory();
}

struct OutOfMemory {
  const char* name;
  void (*run)(Platform&);
  int status;
  const char* message;    // standard error, whole, as a pattern
  const char* catalogue;  // the earlier one, kept
};

// Out of memory, nothing can be thrown: the run still ends with its one
// line, status 1 and the earlier catalogue as it was, or, once the new one
// is in place, a warning and status 0.
TEST(StartProgram, OutOfMemoryIsOneLineAndTheStatusSaysWhatIsInPlace) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's allocator ends the process itself on a request it "
                    "cannot meet, before any new handler";
  }
  const OutOfMemory cases[] = {
      {"while writing", RunOutOfMemoryWhileWriting, 1,
       "^quenbrastile: out of memory; no catalogue written\n$", "earlier\n"},
      {"once in place", RunOutOfMemoryOnceInPlace, 0,
       "^quenbrastile: warning: out of memory once the new catalogue was in place\n$", nullptr},
  };
  for (const OutOfMemory& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TemporaryDirectory dir;
    const fs::path catalogue = dir / "Quenbrastile.ssc";
    testing::WriteWholeFile(catalogue, "earlier\n");
    EXPECT_EXIT(
        {
          fs::current_path(dir.path());
          std::exit(StartProgram(c.run, 5, TextCharacters::kAscii));
        },
        ::testing::ExitedWithCode(c.status), c.message);
    if (c.catalogue != nullptr) EXPECT_EQ(testing::ReadWholeFile(catalogue), c.catalogue);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
  }
}

}  // namespace
}  // namespace quenbrastile::platform
