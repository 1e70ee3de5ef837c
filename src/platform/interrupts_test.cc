// The interrupt layer's table as the run's own messages use it, on every
// system: before a warning, only what takes the cursor's line is taken away.

#include "platform/interrupts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenbrastile::platform {
namespace {

// A client that says whether it is on the cursor's line, records what it
// is asked to do, and leaves that line when it takes its drawing away.
struct RecordingClient {
  std::string name;
  bool on_the_cursor_line = false;
  std::vector<std::string>* seen = nullptr;

  InterruptClient AsClient() {
    InterruptClient client;
    client.self = this;
    client.on_the_cursor_line = [](void* self) {
      return static_cast<RecordingClient*>(self)->on_the_cursor_line;
    };
    client.before_message = [](void* self, bool echoed) {
      auto& recording = *static_cast<RecordingClient*>(self);
      recording.seen->push_back(recording.name + (echoed ? " echoed" : " erased"));
      recording.on_the_cursor_line = false;
    };
    return client;
  }
};

TEST(ClearTheCursorLine, AsksOnlyTheClientsOnTheCursorsLineToTakeItAway) {
  std::vector<std::string> seen;
  RecordingClient screen{"screen", false, &seen};
  RecordingClient line{"line", true, &seen};
  RecordingClient other_line{"other line", true, &seen};
  InterruptClient without_hooks;  // a client with no hooks at all is passed over
  InterruptsDeferred deferred;
  const int handles[] = {AddInterruptClient(screen.AsClient()), AddInterruptClient(line.AsClient()),
                         AddInterruptClient(without_hooks),
                         AddInterruptClient(other_line.AsClient())};
  ClearTheCursorLine();
  ClearTheCursorLine();  // a second message finds nothing left to take away
  for (const int handle : handles) RemoveInterruptClient(handle);
  EXPECT_EQ(seen, (std::vector<std::string>{"line erased", "other line erased"}));
}

}  // namespace
}  // namespace quenbrastile::platform
