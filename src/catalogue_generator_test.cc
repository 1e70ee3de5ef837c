#include "catalogue_generator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "asteroid_entry.h"
#include "platform/failure.h"
#include "testing/test_platform.h"

namespace quenbrastile {
namespace {

using testing::EventLog;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::MemoryFileSystem;
using testing::RecordingProgress;
using testing::ScriptedConsole;
using testing::ScriptedRandom;
using ::testing::ThrowsMessage;

constexpr std::string_view kPrompts =
    "Number of asteroids (for example 1000): "
    "SemiMajorAxis minimum (for example 9000): "
    "SemiMajorAxis maximum (for example 10000): ";

struct GeneratorRun {
  EventLog events;
  ScriptedConsole console;
  MemoryFileSystem disk{events};
  ScriptedRandom random{{0.5}};
  RecordingProgress progress{events};
  platform::TextCharacters characters = platform::TextCharacters::kUtf8;

  explicit GeneratorRun(std::vector<std::string> answers) : console(events, std::move(answers)) {}

  void Go() {
    platform::Platform platform{console, disk, random, progress, characters};
    RunCatalogueGenerator(platform);
  }
  const std::string& Catalogue() const { return disk.files.at("Quenbrastile.ssc"); }
};

std::vector<std::string> EntryHeads(const std::string& catalogue) {
  std::vector<std::string> heads;
  for (std::size_t at = 0; (at = catalogue.find("\"ring-asteroid", at)) != std::string::npos;) {
    const std::size_t end = catalogue.find('\n', at);
    heads.push_back(catalogue.substr(at, end - at));
    at = end;
  }
  return heads;
}

// The line where the catalogue went comes last, once it is in place and
// its progress has ended.
TEST(RunCatalogueGenerator, PromptsInOrderThenWritesTheFileAfterTheWindowCloses) {
  GeneratorRun run({"3", "9000", "10000"});
  run.Go();
  const EventLog expected = {
      "open window 1 at 0,0 size 132x43",
      "show Number of asteroids (for example 1000): ",
      "answer 3",
      "show SemiMajorAxis minimum (for example 9000): ",
      "answer 9000",
      "show SemiMajorAxis maximum (for example 10000): ",
      "answer 10000",
      "close window 1",
      "create Quenbrastile.ssc",
      "progress of 3",
      "progress 3",
      "commit Quenbrastile.ssc",
      "progress end",
      "show 3 bodies written to /home/ada/.celestia/extras/Quenbrastile.ssc; restart Celestia to "
      "see them.\n",
  };
  EXPECT_EQ(run.events, expected);
}

// Only typed answers get the closing line: one line, the count of bodies
// (an empty catalogue saying what it does to the ring), the catalogue's
// full path spelled out for the screen, and the restart Celestia needs.
TEST(RunCatalogueGenerator, EndsWithWhereTheRingWentWhereTheAnswersWereTyped) {
  const std::string kZero =
      "; the catalogue holds no bodies, so Celestia shows no ring once restarted.\n";
  const struct {
    const char* count;
    bool typed;
    std::string folder;
    platform::TextCharacters characters;
    std::string closing;
  } cases[] = {
      {"1000", true, "/home/ada/.celestia/extras", platform::TextCharacters::kUtf8,
       "1000 bodies written to /home/ada/.celestia/extras/Quenbrastile.ssc; restart Celestia to "
       "see them.\n"},
      {"2", true, "/r", platform::TextCharacters::kUtf8,
       "2 bodies written to /r/Quenbrastile.ssc; restart Celestia to see them.\n"},
      {"1", true, "/r", platform::TextCharacters::kUtf8,
       "1 body written to /r/Quenbrastile.ssc; restart Celestia to see it.\n"},
      {"0", true, "/r", platform::TextCharacters::kUtf8,
       "0 bodies written to /r/Quenbrastile.ssc" + kZero},
      {"-7", true, "/r", platform::TextCharacters::kUtf8,
       "0 bodies written to /r/Quenbrastile.ssc" + kZero},
      {"1000", false, "/r", platform::TextCharacters::kUtf8, ""},
      {"0", false, "/r", platform::TextCharacters::kUtf8, ""},
      // A name can hold anything: nothing in it may steer the terminal.
      {"1", true, "/home/zo\xc3\xab/\x1b]0;x\x07", platform::TextCharacters::kUtf8,
       "1 body written to /home/zo\xc3\xab/\\x1b]0;x\\x07/Quenbrastile.ssc; restart Celestia to "
       "see it.\n"},
      {"1", true, "/home/zo\xc3\xab", platform::TextCharacters::kAscii,
       "1 body written to /home/zo\\xc3\\xab/Quenbrastile.ssc; restart Celestia to see it.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.count) + (c.typed ? " typed in " : " piped in ") + c.folder);
    GeneratorRun run({c.count, "9000", "10000"});
    run.console.typed = c.typed;
    run.disk.folder = c.folder;
    run.characters = c.characters;
    run.Go();
    EXPECT_EQ(run.console.shown, std::string(kPrompts) + c.closing);
  }
}

// The events from the catalogue's creation on.
EventLog FromTheCreation(const EventLog& events) {
  return EventLog(std::find(events.begin(), events.end(), "create Quenbrastile.ssc"), events.end());
}

TEST(RunCatalogueGenerator, TellsItsProgressEveryFewThousandEntriesAndEndsItLast) {
  static_assert(platform::Progress::kEntriesBetweenReports == 4096);
  struct Case {
    const char* count;
    EventLog from_the_creation;
  } cases[] = {
      {"10000",
       {"create Quenbrastile.ssc", "progress of 10000", "progress 4096", "progress 8192",
        "progress 10000", "commit Quenbrastile.ssc", "progress end"}},
      {"8192",
       {"create Quenbrastile.ssc", "progress of 8192", "progress 4096", "progress 8192",
        "progress 8192", "commit Quenbrastile.ssc", "progress end"}},
      {"0",
       {"create Quenbrastile.ssc", "progress of 0", "commit Quenbrastile.ssc", "progress end"}},
      {"-7",
       {"create Quenbrastile.ssc", "progress of 0", "commit Quenbrastile.ssc", "progress end"}},
  };
  for (const Case& c : cases) {
    GeneratorRun run({c.count, "9000", "10000"});
    run.console.typed = false;  // piped: no closing line comes after the progress
    run.Go();
    EXPECT_EQ(FromTheCreation(run.events), c.from_the_creation) << "count " << c.count;
  }
}

TEST(RunCatalogueGenerator, AFailedWriteEndsTheProgressBeforeItsMessageGoesOut) {
  GeneratorRun run({"100000", "9000", "10000"});
  run.disk.write_failure = "No space left on device";
  EXPECT_THAT([&] { run.Go(); }, ThrowsMessage<platform::Failure>(
                                     "cannot write Quenbrastile.ssc: No space left on device"));
  // The message goes out only once the failure has left the run: by then
  // the progress has ended.
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.back(), "progress end");
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "commit Quenbrastile.ssc"), 0);
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "progress end"), 1);
  EXPECT_EQ(run.console.shown, kPrompts) << "a closing line for a catalogue not written";
}

struct CountCase {
  const char* count;
  std::vector<std::string> heads;
};

TEST(RunCatalogueGenerator, WritesOneEntryPerIndexFromOne) {
  const CountCase cases[] = {
      {"0", {}},
      {"-5", {}},
      {"-2147483648", {}},
      {"1", {R"("ring-asteroid 1" "Sol/Venus")"}},
      {"3",
       {R"("ring-asteroid 1" "Sol/Venus")", R"("ring-asteroid 2" "Sol/Venus")",
        R"("ring-asteroid 3" "Sol/Venus")"}},
  };
  for (const CountCase& c : cases) {
    GeneratorRun run({c.count, "9000", "10000"});
    run.Go();
    EXPECT_EQ(EntryHeads(run.Catalogue()), c.heads) << "count " << c.count;
    EXPECT_EQ(std::count(run.Catalogue().begin(), run.Catalogue().end(), '\n'),
              20 * static_cast<std::ptrdiff_t>(c.heads.size()))
        << "count " << c.count;
    EXPECT_EQ(run.random.draws(), 4 * c.heads.size()) << "count " << c.count;
  }
}

TEST(RunCatalogueGenerator, EmptyCountStillReplacesAnEarlierCatalogue) {
  GeneratorRun run({"0", "9000", "10000"});
  run.disk.files["Quenbrastile.ssc"] = "an earlier catalogue\n";
  run.Go();
  EXPECT_EQ(run.Catalogue(), "");
}

TEST(RunCatalogueGenerator, WideBoundsGiveOrbitSizesBetweenThem) {
  // The difference, 4e9, does not fit in 32 bits; wrapped, it would be negative.
  GeneratorRun run({"1", "-2000000000", "2000000000"});
  run.Go();
  EXPECT_THAT(run.Catalogue(), HasSubstr("          SemiMajorAxis   0\n"));
}

TEST(RunCatalogueGenerator, EndOfInputBeforeTheThirdAnswerCreatesNoFile) {
  for (const std::vector<std::string>& answers :
       {std::vector<std::string>{}, {"1000"}, {"1000", "9000"}}) {
    GeneratorRun run(answers);
    EXPECT_THROW(run.Go(), platform::Failure);
    EXPECT_THAT(run.disk.files, IsEmpty());
    EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "create Quenbrastile.ssc"), 0);
  }
}

TEST(AdvanceEntryIndex, StopsAtTheBoundAndNeverWraps) {
  constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int32_t index, bound;
    bool more;
    std::int32_t next;
  } cases[] = {
      {1, 3, true, 2},
      {3, 3, false, 4},
      {kLargest - 1, kLargest, true, kLargest},
      {kLargest, kLargest, false, kLargest},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    settings.EntryIndex = c.index;
    EXPECT_EQ(AdvanceEntryIndex(settings, c.bound), c.more) << c.index;
    EXPECT_EQ(settings.EntryIndex, c.next) << c.index;
  }
}

// The smallest catalogue is the one of the shortest draws: the least
// radius, rotation period and mean anomaly, and an orbit size of 0. Its
// size is what SmallestCatalogueSize promises, at each length of index.
TEST(SmallestCatalogueSize, IsTheSizeOfTheCatalogueOfTheShortestDraws) {
  for (const std::int32_t count : {0, 1, 9, 10, 11, 99, 100, 101, 12345}) {
    SCOPED_TRACE(count);
    GeneratorRun run({std::to_string(count), "0", "0"});
    run.random = ScriptedRandom{{0.0}};
    run.Go();
    EXPECT_EQ(SmallestCatalogueSize(count), run.Catalogue().size());
  }
  EXPECT_EQ(SmallestCatalogueSize(-5), 0u);
  // As the manual page gives them.
  EXPECT_EQ(SmallestCatalogueSize(1000), 367893u);
  EXPECT_EQ(SmallestCatalogueSize(1000000), 370888896u);
  // Longer draws only ever add: the run of the first test is larger.
  GeneratorRun drawn({"100", "9000", "10000"});
  drawn.Go();
  EXPECT_GT(drawn.Catalogue().size(), SmallestCatalogueSize(100));
}

// A disk with less room than the smallest catalogue of the count asked for
// is refused once the answers are in, with both sizes, before anything is
// made; one with just that room, or that says nothing of its room, is
// written.
TEST(RunCatalogueGenerator, ADiskTooSmallForTheCatalogueIsRefusedBeforeAnythingIsMade) {
  const std::uint64_t smallest = SmallestCatalogueSize(1000);
  const struct {
    std::optional<std::uint64_t> free;
    bool refused;
  } cases[] = {{smallest - 1, true}, {0, true}, {smallest, false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free ? std::to_string(*c.free) : "unknown");
    GeneratorRun run({"1000", "0", "0"});
    run.random = ScriptedRandom{{0.0}};
    run.disk.free_space = c.free;
    if (c.refused) {
      EXPECT_THAT([&] { run.Go(); },
                  ThrowsMessage<platform::Failure>(
                      "cannot write Quenbrastile.ssc: 1000 bodies take at least " +
                      std::to_string(smallest) + " bytes, and the disk has " +
                      std::to_string(*c.free) + " bytes free"));
      EXPECT_THAT(run.disk.files, IsEmpty());
      EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "create Quenbrastile.ssc"), 0);
      EXPECT_EQ(run.console.shown, kPrompts);
    } else {
      run.Go();
      EXPECT_EQ(run.Catalogue().size(), smallest);
    }
  }
}

}  // namespace
}  // namespace quenbrastile
