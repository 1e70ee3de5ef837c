#include "catalogue_generator.h"

#include <cstdint>
#include <limits>
#include <string>

#include "asteroid_entry.h"
#include "catalogue_name.h"
#include "closing_line.h"
#include "platform/catalogue_channel.h"
#include "platform/failure.h"
#include "platform/whole_number_input.h"

namespace quenbrastile {

namespace {

// The progress of the writing, ended however the run leaves the writing:
// the line is gone before a failure's message.
class ProgressShown {
 public:
  ProgressShown(platform::Progress& progress, std::int32_t count) : progress_(progress) {
    progress_.Begin(count > 0 ? count : 0);
  }
  ~ProgressShown() { progress_.End(); }
  ProgressShown(const ProgressShown&) = delete;
  ProgressShown& operator=(const ProgressShown&) = delete;
  void Written(std::int32_t written) { progress_.Written(written); }

 private:
  platform::Progress& progress_;
};

// The catalogue, one entry per body, put in place; the progress ended.
void WriteCatalogue(platform::Platform& platform, RunSettings& settings) {
  platform::CatalogueChannel channel =
      platform::OpenFileForOutput(platform.file_system, kCatalogueFileName);
  settings.EntryIndex = 1;
  const std::int32_t loop_bound = settings.AsteroidCount;
  ProgressShown progress(platform.progress, loop_bound);
  if (settings.EntryIndex <= loop_bound) {
    do {
      WriteAsteroidEntry(settings, channel, platform.random);
      // Every few thousand entries, a few milliseconds apart: the progress
      // is told, and a Ctrl-Z held while its line is up takes effect here,
      // so a stop acts within a few milliseconds. A modulo of the index,
      // so that the loop pays for nothing more.
      if (settings.EntryIndex % platform::Progress::kEntriesBetweenReports == 0) {
        progress.Written(settings.EntryIndex);
      }
    } while (AdvanceEntryIndex(settings, loop_bound));
    progress.Written(loop_bound);
  }
  channel.Close();
}

// The closing line, once the catalogue is in place: where it cannot be
// shown, a warning says so, and the run still ends as done.
void SayWhereTheRingWent(platform::Platform& platform, std::int32_t count) {
  const std::string path = platform.file_system.FullPathOf(kCatalogueFileName);
  try {
    platform.console.Show(ClosingLine(count, path, platform.characters));
  } catch (const platform::Failure& failure) {
    platform::ReportOnStandardError(
        "warning: " + std::string(failure.what()) + "; " + path + " is in place",
        platform.characters);
  }
}

}  // namespace

bool AdvanceEntryIndex(RunSettings& settings, std::int32_t loop_bound) {
  if (settings.EntryIndex == std::numeric_limits<std::int32_t>::max()) return false;
  ++settings.EntryIndex;
  return settings.EntryIndex <= loop_bound;
}

void RunCatalogueGenerator(platform::Platform& platform) {
  platform::Console& console = platform.console;
  RunSettings settings;
  platform.file_system.RefuseAnUnwritableFolder(kCatalogueFileName);

  platform::WindowPlacement window;
  window.width = console.WindowWidth();
  window.height = console.WindowHeight();
  console.OpenWindow(window);

  settings.AsteroidCount =
      platform::PromptWholeNumber(console, "Number of asteroids (for example 1000): ", "1000");
  settings.SemiMajorAxisMinimum =
      platform::PromptWholeNumber(console, "SemiMajorAxis minimum (for example 9000): ", "9000");
  settings.SemiMajorAxisMaximum =
      platform::PromptWholeNumber(console, "SemiMajorAxis maximum (for example 10000): ", "10000");
  settings.SemiMajorAxisRange =
      std::int64_t{settings.SemiMajorAxisMaximum} - std::int64_t{settings.SemiMajorAxisMinimum};

  console.CloseWindow(window.number);

  // A disk that cannot take even the smallest such catalogue is told of
  // before a byte is written, not after a long write that fills it.
  const std::uint64_t smallest = SmallestCatalogueSize(settings.AsteroidCount);
  if (const auto free = platform.file_system.FreeSpace(kCatalogueFileName);
      free && *free < smallest) {
    platform::Fail("cannot write " + std::string(kCatalogueFileName),
                   std::to_string(settings.AsteroidCount) + " bodies take at least " +
                       std::to_string(smallest) + " bytes, and the disk has " +
                       std::to_string(*free) + " bytes free");
  }

  WriteCatalogue(platform, settings);
  // Said where the answers were typed, after the progress line and any
  // warning: a script has its status, and a pipe wants the prompts alone.
  if (console.AnswersAreTyped()) SayWhereTheRingWent(platform, settings.AsteroidCount);
}

}  // namespace quenbrastile
