#pragma once

// `--where`: the add-on folders Celestia would read for this user, in its
// order, what each holds, and where to write the catalogue.

#include <string>
#include <string_view>

#include "platform/celestia_survey.h"
#include "platform/shown_text.h"

namespace quenbrastile {

// Names in it show `characters` as they are; a name that would steer the
// terminal is shown spelled out, and never offered as a command. Which
// folders are listed, which hold a copy and what is offered is decided on
// names' bytes, the same in every locale. Commands name the program as the
// user started it, `started_as`.
std::string WhereListing(platform::CelestiaSurvey& system, platform::TextCharacters characters,
                         std::string_view started_as);

// `word` quoted for the user's shell: single quotes for a POSIX shell, an
// embedded one as '\''; double quotes for Command Prompt, where a file name
// cannot hold one.
std::string QuotedForShell(std::string_view word, bool windows);

}  // namespace quenbrastile
