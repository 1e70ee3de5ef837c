#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "end_to_end/harness.h"

namespace quenbrastile::testing {

// How to start the program, for the faults only POSIX systems can stage.
struct Launch {
  std::filesystem::path program = QUENBRASTILE_BINARY;
  std::string input;
  std::vector<std::string> arguments;
  std::optional<rlim_t> file_size_limit;
  bool remove_directory_first = false;
  bool close_standard_output = false;
  bool keep_input_open = false;  // stdin stays open, so the program waits at its prompt
  int ignored_signal = 0;        // ignored when the program starts, as nohup does
  bool without_root = false;     // run as root, it runs as nobody, so permissions count
  // Called while the program runs, with its pid and what it has printed so
  // far, until it returns true: it has done its part.
  std::function<bool(pid_t, const std::string& out)> meanwhile;
};

Outcome RunProgram(const std::filesystem::path& directory, const Launch& launch);

// The exit statuses of a child that could not give up root as asked, and of
// one that could not reach the program it was to run.
inline constexpr int kCannotGiveUpRoot = 123;
inline constexpr int kCannotReachProgram = 124;

// Replaces this process (a forked child) with the program, run with
// `arguments` through the emulator a build for another processor runs under;
// returns only if it could not be started, with errno set.
void ExecProgram(const std::filesystem::path& program,
                 const std::vector<std::string>& arguments = {});

// The command a shell runs the program with, emulator and all.
std::string ProgramCommand();

// How long a test waits for the program or a shell to reach a state before
// it calls it lost: far beyond what a loaded two-core machine needs, since
// only reaching the state matters.
inline constexpr std::chrono::seconds kPatience{60};

// A process's state letter as the kernel lists it ('T' stopped, 'S'
// sleeping, 'R' running), or '?' once it is gone.
char StateOf(pid_t pid);

// Waits for a process to be stopped, as the kernel lists it.
::testing::AssertionResult UntilProcessStopped(pid_t pid);

// Waits for the child to end; past kPatience, a failure that says so, and
// the child killed.
Ending WaitForExit(pid_t pid);

// True once the program holds a file open in `directory` with something
// written to it: named or not, its catalogue is then being written.
bool WritingIn(pid_t pid, const std::filesystem::path& directory);
::testing::AssertionResult UntilWritingIn(pid_t pid, const std::filesystem::path& directory);

// Sends the signal once the program is surely in the middle of writing,
// or once it shows its first prompt.
std::function<bool(pid_t, const std::string&)> SignalWhileWriting(int signal_number,
                                                                  std::filesystem::path directory);
std::function<bool(pid_t, const std::string&)> SignalAtFirstPrompt(int signal_number);

// The one line an interrupt leaves, naming it ("SIGINT").
std::string StoppedBy(const char* name);

inline constexpr const char* kManyAnswers =
    "3000000\n9000\n10000\n";  // long enough to be caught writing

class PosixEndToEndTest : public EndToEndTest {
 protected:
  std::function<bool(pid_t, const std::string&)> SignalWhileWriting(int signal_number) const {
    return testing::SignalWhileWriting(signal_number, dir_.path());
  }

  void ExpectOnlyTheEarlierCatalogue() const {
    EXPECT_TRUE(HoldsTheEarlierCatalogue(Catalogue()));
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
  }
};

}  // namespace quenbrastile::testing
