// The built program driven through pipes one answer at a time, as a script
// that reads each question before it answers would drive it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "end_to_end/posix/harness.h"

namespace quenbrastile::testing {
namespace {

// Each question reaches the pipe before the program waits for its answer:
// held back in a buffer, it would leave both sides waiting for the other.
TEST_F(PosixEndToEndTest, EachQuestionIsOutBeforeItsAnswerIsAwaited) {
  Running running(dir_.path(), Launch{.keep_input_open = true});
  for (const auto& [question, answer] :
       {std::pair{kFirstPrompt, "3\n"}, std::pair{kSecondPrompt, "9000\n"},
        std::pair{kThirdPrompt, "10000\n"}}) {
    SCOPED_TRACE(question);
    const std::size_t from = running.out().size();
    ASSERT_TRUE(running.Shows(question, from));
    ASSERT_TRUE(running.Type(answer));
  }
  const Outcome outcome = running.End();
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 3, 9000, 10000), "");
}

// What follows the third answer is not the program's: a fourth line, which
// would be no answer at all, is left unread, with the pipe still open
// behind it, and the run ends as if it were not there.
TEST_F(PosixEndToEndTest, AFourthLineIsLeftUnread) {
  const Outcome outcome = RunProgram(
      dir_.path(), Launch{.input = "3\n9000\n10000\nnot an answer\n", .keep_input_open = true});
  EXPECT_EQ(outcome.ending, Exited(0)) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(CatalogueMisfit(ReadWholeFile(Catalogue()), 3, 9000, 10000), "");
}

// Standard input from a writer that never ends its line: a pipe fed by a
// process of its own, which ends when the program has gone and its writes
// fail. Made in the child before the exec, with nothing allocated.
int FromAnEndlessLine() {
  int ends[2];
  if (pipe(ends) != 0) return kCannotStage;
  const pid_t writer = fork();
  if (writer < 0) return kCannotStage;
  if (writer == 0) {
    // It holds none of the harness's streams, so their end is the program's.
    for (const int fd : {ends[0], STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) close(fd);
    char ones[4096];
    std::memset(ones, '1', sizeof ones);
    while (write(ends[1], ones, sizeof ones) > 0) {
    }
    _exit(0);
  }
  close(ends[1]);
  if (dup2(ends[0], STDIN_FILENO) != STDIN_FILENO) return kCannotStage;
  close(ends[0]);
  return 0;
}

struct Endless {
  const char* name;
  std::function<int()> input;
  friend void PrintTo(const Endless& c, std::ostream* out) { *out << c.name; }
};

class AnEndlessLine : public PosixEndToEndTest, public ::testing::WithParamInterface<Endless> {};

// Piped, a line is too long once its 4097th character comes: the run ends
// there, as for any answer too long, and does not read on for ever.
TEST_P(AnEndlessLine, EndsTheRunAsTooLong) {
  PutEarlierCatalogue();
  const Outcome outcome = RunProgram(dir_.path(), Launch{.before_exec = GetParam().input});
  EXPECT_EQ(outcome.ending, Exited(1));
  EXPECT_EQ(outcome.err,
            "quenbrastile: the answer on line 1 is longer than 4096 characters; "
            "no catalogue written\n");
  ExpectOnlyTheEarlierCatalogue();
}

INSTANTIATE_TEST_SUITE_P(Input, AnEndlessLine,
                         ::testing::Values(Endless{"DevZero",
                                                   StreamFromFile(STDIN_FILENO, "/dev/zero")},
                                           Endless{"OnesWithoutALineEnd", FromAnEndlessLine}),
                         RowName());

}  // namespace
}  // namespace quenbrastile::testing
