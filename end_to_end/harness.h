#pragma once

// Running the built program as a user would, and checking what it wrote.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/test_directory.h"

namespace quenbrastile::testing {

inline constexpr const char* kFirstPrompt = "Number of asteroids (for example 1000): ";
inline constexpr const char* kSecondPrompt = "SemiMajorAxis minimum (for example 9000): ";
inline constexpr const char* kThirdPrompt = "SemiMajorAxis maximum (for example 10000): ";
inline constexpr const char* kEarlierCatalogue = "\"an earlier catalogue\" \"Sol/Venus\"\n{\n}\n";

// How long a test waits for the program or a shell to reach a state before
// it calls it lost: far beyond what a loaded two-core machine needs, since
// only reaching the state matters.
inline constexpr std::chrono::seconds kPatience{60};

// What one look found: not yet, the state awaited, or a state that rules it
// out for good (the process gone).
enum class Look { kNotYet, kReached, kRuledOut };

// The one wait of the tests: looks again, a millisecond apart, until
// `look(seen)` reaches the state `what` names or rules it out, for at most
// kPatience. `look` puts what it saw in `seen`; a failure names what was
// awaited and what was seen last.
template <typename Looker>
::testing::AssertionResult Until(std::string_view what, Looker look) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  std::string seen;
  for (;;) {
    switch (look(seen)) {
      case Look::kReached:
        return ::testing::AssertionSuccess();
      case Look::kRuledOut:
        return ::testing::AssertionFailure()
               << "waited for " << what << "; saw " << seen << ", which rules it out";
      case Look::kNotYet:
        break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure()
             << "waited " << kPatience.count() << " s for " << what << "; saw " << seen;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Whether the program under test is the Windows build, whose help and exit
// codes follow Windows' habits.
extern const bool kOnWindows;

// How a run ended: its exit status, or the signal that killed it.
struct Ending {
  int status = -1;  // -1 when a signal ended it
  int signal = 0;
  bool operator==(const Ending&) const = default;
};
inline Ending Exited(int status) { return {status, 0}; }
inline Ending KilledBy(int signal) { return {-1, signal}; }
inline void PrintTo(const Ending& ending, std::ostream* out) {
  if (ending.signal != 0) {
    *out << "killed by signal " << ending.signal;
  } else {
    *out << "exit status " << ending.status;
  }
}

struct Outcome {
  Ending ending;
  std::string out;
  std::string err;
};

// Names each TEST_P row of a table of runs by its case's `name`, letters
// and digits alone, so that every row is a ctest test of its own.
struct RowName {
  template <typename Info>
  std::string operator()(const Info& row) const {
    return row.param.name;
  }
};

// Runs the program in `directory` with `input` piped to it as its answers
// and `arguments` on its command line.
Outcome RunProgram(const std::filesystem::path& directory, const std::string& input,
                   const std::vector<std::string>& arguments = {});

// Checks a catalogue entry by entry against the entry template: returns the
// first misfit, or "" when it holds exactly `count` entries numbered from 1,
// every line fits and every value lies in its range.
std::string CatalogueMisfit(const std::string& text, long count, double minimum, double maximum);

// Whether `file` still holds kEarlierCatalogue. A failure tells its size and
// first line only: a run that went through where it should have stopped
// leaves gigabytes, which a message must not print, or diff, whole.
::testing::AssertionResult HoldsTheEarlierCatalogue(const std::filesystem::path& file);

// The names in a folder, sorted.
std::vector<std::string> EntriesOf(const std::filesystem::path& directory);

// A test in a directory of its own, with helpers to set it up and look at it.
class EndToEndTest : public ::testing::Test {
 protected:
  std::filesystem::path Catalogue() const { return dir_ / "Quenbrastile.ssc"; }
  void PutEarlierCatalogue() const { WriteWholeFile(Catalogue(), kEarlierCatalogue); }
  std::vector<std::string> DirectoryEntries() const { return EntriesOf(dir_.path()); }

  TemporaryDirectory dir_;
};

}  // namespace quenbrastile::testing
