// Every signal whose default action ends the process, sent to the built
// program: each is an interrupt as SIGINT is, unless it came to the program
// ignored, when it stays ignored; the signals of a fault remove the hidden
// file and end the program as their default action does.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

namespace fs = std::filesystem;

struct EndingSignal {
  std::string name;  // as the message gives it
  int number;
};

void PrintTo(const EndingSignal& signal, std::ostream* out) { *out << signal.name; }

// All but SIGPIPE and SIGXFSZ, which the program ignores so that the write
// they stand for fails with its reason, and the signals of a fault in the
// program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS), below.
std::vector<EndingSignal> EndingSignals() {
  return {
      {"SIGHUP", SIGHUP},
      {"SIGINT", SIGINT},
      {"SIGQUIT", SIGQUIT},
      {"SIGTERM", SIGTERM},
      {"SIGALRM", SIGALRM},
      {"SIGUSR1", SIGUSR1},
      {"SIGUSR2", SIGUSR2},
      {"SIGPROF", SIGPROF},
      {"SIGVTALRM", SIGVTALRM},
      {"SIGXCPU", SIGXCPU},
      {"SIGIO", SIGIO},
#ifdef SIGSTKFLT
      {"SIGSTKFLT", SIGSTKFLT},
#endif
#ifdef SIGPWR
      {"SIGPWR", SIGPWR},
#endif
      {"SIGRTMIN", SIGRTMIN},
      {"SIGRTMIN+1", SIGRTMIN + 1},
      {"SIGRTMAX-1", SIGRTMAX - 1},
      {"SIGRTMAX", SIGRTMAX},
  };
}

class AnEndingSignal : public PosixEndToEndTest,
                       public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(AnEndingSignal, UndoesTheRunAndEndsItByTheSameSignal) {
  const EndingSignal& signal = GetParam();
  for (const bool while_writing : {true, false}) {
    SCOPED_TRACE(while_writing ? "while writing" : "at the first prompt");
    Outcome outcome;
    ASSERT_NO_FATAL_FAILURE(SignalARun(signal.number, while_writing, outcome));
    EXPECT_EQ(outcome.ending, KilledBy(signal.number));
    EXPECT_EQ(outcome.err, StoppedBy(signal.name.c_str()));
    ExpectOnlyTheEarlierCatalogue();
  }
}

TEST_P(AnEndingSignal, IgnoredAtTheStartStaysIgnored) {
  const EndingSignal& signal = GetParam();
  constexpr long kCount = 100000;
  PutEarlierCatalogue();
  // Sent while the program waits for its last answer, a state it is sure to
  // be seen in; one it held instead of leaving ignored would be taken at the
  // writing's first safe point.
  Running running(dir_.path(),
                  Launch{.keep_input_open = true, .before_exec = IgnoreSignal(signal.number)});
  ASSERT_TRUE(running.Type(std::to_string(kCount) + "\n9000\n"));
  ASSERT_TRUE(running.Shows(kThirdPrompt));
  ASSERT_EQ(kill(running.pid(), signal.number), 0);
  ASSERT_TRUE(running.Type("10000\n"));
  const Outcome outcome = running.End();
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), kCount, 9000, 10000), "");
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"Quenbrastile.ssc"});
}

class AFaultSignal : public PosixEndToEndTest,
                     public ::testing::WithParamInterface<EndingSignal> {};

// Sent from outside while the catalogue is written under its hidden name, a
// fault signal leaves nothing but the earlier catalogue, and the program
// ends by it, silent, as its default action ends it.
TEST_P(AFaultSignal, LeavesNoHiddenFileAndEndsTheProgramByIt) {
  if (!ProcCanBeHidden())
    GTEST_SKIP() << "cannot hide /proc in a mount namespace here (takes root)";
  const EndingSignal& signal = GetParam();
  PutEarlierCatalogue();
  bool hidden_file_seen = false;
  const Outcome outcome = RunProgram(
      dir_.path(),
      Launch{.input = kManyAnswers,
             .before_exec = WithoutProc(),
             .meanwhile = [&](pid_t pid, const std::string&) {
               if (!WritingIn(pid, dir_.path())) return false;
               for (const auto& entry : fs::directory_iterator(dir_.path())) {
                 if (entry.path().filename().string().rfind(".Quenbrastile.ssc.", 0) == 0) {
                   hidden_file_seen = true;
                 }
               }
               kill(pid, signal.number);
               return true;
             }});
  EXPECT_TRUE(hidden_file_seen) << "the run wrote no hidden file to leave";
  EXPECT_EQ(outcome.ending, KilledBy(signal.number)) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  ExpectOnlyTheEarlierCatalogue();
}

INSTANTIATE_TEST_SUITE_P(
    , AFaultSignal,
    ::testing::Values(EndingSignal{"SIGSEGV", SIGSEGV}, EndingSignal{"SIGBUS", SIGBUS},
                      EndingSignal{"SIGFPE", SIGFPE}, EndingSignal{"SIGILL", SIGILL},
                      EndingSignal{"SIGABRT", SIGABRT}, EndingSignal{"SIGTRAP", SIGTRAP},
                      EndingSignal{"SIGSYS", SIGSYS}),
    [](const ::testing::TestParamInfo<EndingSignal>& row) { return row.param.name.substr(3); });

INSTANTIATE_TEST_SUITE_P(, AnEndingSignal, ::testing::ValuesIn(EndingSignals()),
                         [](const ::testing::TestParamInfo<EndingSignal>& row) {
                           std::string name = row.param.name.substr(3);  // no "SIG"
                           std::replace(name.begin(), name.end(), '+', 'p');
                           std::replace(name.begin(), name.end(), '-', 'm');
                           return name;
                         });

}  // namespace
}  // namespace quenbrastile::testing
