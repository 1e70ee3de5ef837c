/*
 * Reads the command line once and takes one of three ways: print a ready answer, list places, or
 * run the catalogue generator. An answer comes first, so nothing else runs when there is one.
 */
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_generator.h"
#include "command_line.h"
#include "platform/arguments.h"
#include "platform/celestia_survey.h"
#include "platform/platform.h"
#include "platform/shown_text.h"
#include "where.h"

int main(int argc, char* argv[]) {
  using namespace quenbrastile;
  // Read once, before anything is said: what every message may show as it is.
  const platform::TextCharacters characters = platform::SystemTextCharacters();
  const std::vector<std::string> typed = platform::ProgramArguments(argc, argv);
  // These are views into the strings of `typed`, which must outlive them.
  const std::vector<std::string_view> arguments(typed.begin(), typed.end());
  const CommandLine line = ReadCommandLine(arguments, characters);
  if (const auto& answer = line.answer) {
    return platform::PrintAnswer(answer->text, answer->on_standard_error, answer->status,
                                 characters);
  }
  if (line.where) {
    // argc may be 0 and argv[0] null, hence the fallback name.
    const std::string_view started_as = argc > 0 && argv[0] != nullptr ? argv[0] : "quenbrastile";
    return platform::PrintAnswer(
        WhereListing(*platform::SystemCelestiaSurvey(), characters, started_as), false, 0,
        characters);
  }
  // A seed of 0 still counts as given, because presence is tested and not the value.
  return platform::StartProgram(
      RunCatalogueGenerator,
      line.seed ? *line.seed : platform::SeededUnitRandom::UnforeseeableSeed(), characters,
      line.directory.value_or(""));
}
