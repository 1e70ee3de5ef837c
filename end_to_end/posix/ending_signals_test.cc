// Every signal whose default action ends the process, sent to the built
// program: each is an interrupt as SIGINT is, unless it came to the program
// ignored, when it stays ignored.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

struct EndingSignal {
  std::string name;  // as the message gives it
  int number;
};

void PrintTo(const EndingSignal& signal, std::ostream* out) { *out << signal.name; }

// All but SIGPIPE and SIGXFSZ, which the program ignores so that the write
// they stand for fails with its reason, and the signals of a fault in the
// program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS), which keep their default.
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
  const Outcome outcome =
      RunProgram(dir_.path(), Launch{.input = std::to_string(kCount) + "\n9000\n10000\n",
                                     .before_exec = IgnoreSignal(signal.number),
                                     .meanwhile = SignalWhileWriting(signal.number)});
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), kCount, 9000, 10000), "");
}

INSTANTIATE_TEST_SUITE_P(, AnEndingSignal, ::testing::ValuesIn(EndingSignals()),
                         [](const ::testing::TestParamInfo<EndingSignal>& row) {
                           std::string name = row.param.name.substr(3);  // no "SIG"
                           std::replace(name.begin(), name.end(), '+', 'p');
                           std::replace(name.begin(), name.end(), '-', 'm');
                           return name;
                         });

}  // namespace
}  // namespace quenbrastile::testing
