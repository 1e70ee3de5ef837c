// The built program driven through pipes one answer at a time, as a script
// that reads each question before it answers would drive it.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quenbrastile::testing
