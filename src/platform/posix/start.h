#pragma once

// Readying the standard streams at the start, with what stands in for a
// closed one named, so that a test can name one that cannot be opened.

namespace quenbrastile::platform {

// Fills each closed standard descriptor with `stand_in` (/dev/null), opened
// the wrong way round for output, so that writing a prompt to a closed
// standard output still fails as it should. Where it cannot be opened, ends
// the process at once with one line on standard error and status 1: a
// descriptor left closed would be handed to the next file opened.
void FillClosedStandardStreams(const char* stand_in);

}  // namespace quenbrastile::platform
