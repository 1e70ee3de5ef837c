#include <string_view>
#include <vector>

#include "catalogue_generator.h"
#include "command_line.h"
#include "platform/platform.h"

int main(int argc, char* argv[]) {
  using namespace quenbrastile;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const CommandLine line = ReadCommandLine(arguments);
  if (const auto& answer = line.answer) {
    return platform::PrintAnswer(answer->text, answer->on_standard_error, answer->status);
  }
  return platform::StartProgram(
      RunCatalogueGenerator,
      line.seed ? *line.seed : platform::SeededUnitRandom::UnforeseeableSeed());
}
