#include "platform/catalogue_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/number_text.h"
#include "testing/standard_fixed.h"

namespace quenbrastile::platform {

// How a failed check names a row.
void PrintTo(CatalogueChannel::Writing writing, std::ostream* out) {
  *out << (writing == CatalogueChannel::Writing::kOverlapped ? "overlapped" : "on the main line");
}

namespace {

using ::testing::Each;
using ::testing::Eq;
using ::testing::IsEmpty;
using ::testing::Ne;
using Writing = CatalogueChannel::Writing;

// What a channel did to its file. Written by whichever thread writes; read
// by the test once the channel has closed or gone, which waits for that
// thread, or through the atomics meanwhile.
struct Record {
  std::vector<std::string> writes;
  std::vector<std::thread::id> writers;  // the thread of each write
  std::atomic<int> writes_ended = 0;
  std::size_t writes_before_commit = 0;
  int commits = 0;
  bool destroyed = false;
  std::size_t failing_write = SIZE_MAX;  // the write, counted from 0, that fails
  // Set, the first write waits for it before it ends.
  std::optional<std::shared_future<void>> first_write_waits_for;
  bool first_write_waited_out = false;
};

class RecordingFile final : public ReplacementFile {
 public:
  explicit RecordingFile(Record& record) : record_(record) {}
  ~RecordingFile() override { record_.destroyed = true; }
  void Write(std::string_view bytes) override {
    record_.writers.push_back(std::this_thread::get_id());
    if (record_.writers.size() == 1 && record_.first_write_waits_for &&
        record_.first_write_waits_for->wait_for(std::chrono::minutes(1)) ==
            std::future_status::timeout) {
      record_.first_write_waited_out = true;
    }
    if (record_.writers.size() - 1 == record_.failing_write)
      Fail("cannot write test.ssc", "No space left on device");
    record_.writes.emplace_back(bytes);
    ++record_.writes_ended;
  }
  void Commit() override {
    record_.writes_before_commit = record_.writes.size();
    ++record_.commits;
  }

 private:
  Record& record_;
};

// One line, in room of its own.
void WriteLine(CatalogueChannel& channel, std::string_view text) {
  channel.Reserve(text.size() + 1).WriteLine(text);
}

std::string Joined(const std::vector<std::string>& writes) {
  std::string all;
  for (const auto& w : writes) all += w;
  return all;
}

// Every behaviour holds alike written on the main line and overlapped.
class CatalogueChannelTest : public ::testing::TestWithParam<Writing> {
 protected:
  CatalogueChannel Channel(std::size_t buffer_size = CatalogueChannel::kDefaultBufferSize) {
    return CatalogueChannel(std::make_unique<RecordingFile>(record_), buffer_size, GetParam());
  }
  bool Overlapped() const { return GetParam() == Writing::kOverlapped; }

  Record record_;
};

INSTANTIATE_TEST_SUITE_P(Writings, CatalogueChannelTest,
                         ::testing::Values(Writing::kOnTheMainLine, Writing::kOverlapped),
                         [](const ::testing::TestParamInfo<Writing>& row) {
                           return row.param == Writing::kOverlapped ? "Overlapped"
                                                                    : "OnTheMainLine";
                         });

// A file that fits in one buffer goes out in one write on the main line:
// a small catalogue starts no thread.
TEST_P(CatalogueChannelTest, LinesEndInALineFeedAndGoOutOnClose) {
  CatalogueChannel channel = Channel();
  WriteLine(channel, "{");
  WriteLine(channel, "");
  WriteLine(channel, "          Albedo 0.1");
  EXPECT_THAT(record_.writes, IsEmpty()) << "buffered lines went out one by one";
  channel.Close();
  EXPECT_EQ(Joined(record_.writes), "{\n\n          Albedo 0.1\n");
  EXPECT_THAT(record_.writers, ::testing::ElementsAre(std::this_thread::get_id()));
  EXPECT_EQ(record_.commits, 1);
  EXPECT_TRUE(record_.destroyed);
}

// Overlapped, every buffer goes out on one other thread, the last one too,
// and all of them before the file is put in place.
TEST_P(CatalogueChannelTest, WritesInBufferSizedPiecesWithNothingLostAtTheSeams) {
  constexpr std::size_t kBuffer = 64;
  CatalogueChannel channel = Channel(kBuffer);
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    const std::string line(static_cast<std::size_t>(i % 17), static_cast<char>('a' + i % 26));
    WriteLine(channel, line);
    expected += line + "\n";
  }
  channel.Close();

  EXPECT_EQ(Joined(record_.writes), expected);
  EXPECT_LT(record_.writes.size(), expected.size() / (kBuffer / 2));
  for (const auto& w : record_.writes) EXPECT_LE(w.size(), kBuffer) << "the buffer overran";
  EXPECT_EQ(record_.writes_before_commit, record_.writes.size());
  ASSERT_FALSE(record_.writers.empty());
  EXPECT_THAT(record_.writers, Each(Eq(record_.writers.front())));
  if (Overlapped()) {
    EXPECT_NE(record_.writers.front(), std::this_thread::get_id());
  } else {
    EXPECT_EQ(record_.writers.front(), std::this_thread::get_id());
  }
}

// A number written in place, however near the buffer's end its line falls
// and however long the line is.
TEST_P(CatalogueChannelTest, NumberLinesComeOutExactlyAtTheSeams) {
  constexpr std::size_t kBuffer = 300;
  CatalogueChannel channel = Channel(kBuffer);
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string left(static_cast<std::size_t>(i % 41), 'k');
    const double number = (i % 2 ? -1 : 1) * (1.0 + i) * std::pow(10.0, -(i % 100));
    const std::string right(static_cast<std::size_t>(i % 5), 'r');
    channel.Reserve(ReservedLines::RoomForNumberLine(left, right))
        .WriteNumberLine(left, RealNumber{number}, right);
    expected += left + testing::TextWritten(RealNumber{number}) + right + "\n";
  }
  channel.Close();
  EXPECT_EQ(Joined(record_.writes), expected);
  for (const auto& w : record_.writes) EXPECT_LE(w.size(), kBuffer) << "the buffer overran";
}

// A write failing at the first buffer, a middle one or the last (the one
// Close sends) is raised on the main line with its own message, by the
// Reserve or the Close after it; nothing is written after it, and the
// file is never put in place.
TEST_P(CatalogueChannelTest, AFailedWriteIsRaisedAndNothingIsCommitted) {
  constexpr int kLines = 100;  // 11 bytes each: 1100 bytes, 20 buffers of 55
  for (const std::size_t failing : {std::size_t{0}, std::size_t{9}, std::size_t{19}}) {
    SCOPED_TRACE("failing write " + std::to_string(failing));
    Record record;
    record.failing_write = failing;
    {
      CatalogueChannel channel(std::make_unique<RecordingFile>(record), 64, GetParam());
      EXPECT_THAT(
          [&] {
            for (int i = 0; i < kLines; ++i) WriteLine(channel, "0123456789");
            channel.Close();
          },
          ::testing::ThrowsMessage<Failure>("cannot write test.ssc: No space left on device"));
    }
    EXPECT_EQ(record.writers.size(), failing + 1) << "written after the failure";
    std::string before;
    for (std::size_t line = 0; line < 5 * failing; ++line) before += "0123456789\n";
    EXPECT_EQ(Joined(record.writes), before);
    EXPECT_EQ(record.commits, 0);
    EXPECT_TRUE(record.destroyed);
  }
}

// Abandoned with buffers on their way out: the channel waits for its
// writes, then the file goes.
TEST_P(CatalogueChannelTest, AChannelNeverClosedIsAbandoned) {
  {
    CatalogueChannel channel = Channel(64);
    for (int i = 0; i < 100; ++i) WriteLine(channel, "half an entry");
  }
  EXPECT_EQ(record_.commits, 0);
  EXPECT_TRUE(record_.destroyed);
  EXPECT_THAT(record_.writes, Each(::testing::EndsWith("half an entry\n")));
}

// Lines written through one reservation after another come out in order, a
// reservation the buffer cannot hold sends what is buffered out first, and
// nothing is ever written past the room.
TEST_P(CatalogueChannelTest, ReservationsFollowEachOtherAndFlushWhenTheBufferIsFull) {
  CatalogueChannel channel = Channel(200);
  std::string expected;
  for (int entry = 0; entry < 5; ++entry) {
    WriteLine(channel, "{");
    {
      ReservedLines lines = channel.Reserve(150);
      lines.WriteNumberLine("          Radius", RealNumber{12.5});
      lines.WriteLine("}");
    }
    expected += "{\n          Radius 12.5\n}\n";
  }
  channel.Close();
  EXPECT_EQ(Joined(record_.writes), expected);
  // Each entry is 20 bytes: had a full buffer not gone out before a
  // reservation it could not hold, the 100 would have gone out in one.
  EXPECT_GT(record_.writes.size(), 1u);
  for (const auto& write : record_.writes) EXPECT_EQ(write.back(), '\n') << "cut mid-line";
}

TEST_P(CatalogueChannelTest, ReservationsRefuseRoomTheyWereNotGiven) {
  CatalogueChannel channel = Channel(200);
  EXPECT_THROW(channel.Reserve(201), std::logic_error);
  {
    ReservedLines lines = channel.Reserve(10);
    lines.WriteLine("123456789");  // with its line feed, the room exactly
    EXPECT_THROW(lines.WriteLine(""), std::logic_error);
    // One reservation at a time: a second would write over the first's lines.
    EXPECT_THROW(channel.Reserve(1), std::logic_error);
    EXPECT_THROW(channel.Close(), std::logic_error);
  }
  channel.Close();
  EXPECT_EQ(Joined(record_.writes), "123456789\n");
  EXPECT_THROW(channel.Reserve(1), std::logic_error);
}

// The point of overlapping: while the first buffer is still being written,
// the main line fills the second; the Close then waits for both writes
// before the file is put in place.
TEST(OverlappedCatalogueChannel, FillsOneBufferWhileTheOtherIsWritten) {
  Record record;
  std::promise<void> let_go;
  record.first_write_waits_for = let_go.get_future().share();
  CatalogueChannel channel(std::make_unique<RecordingFile>(record), 64, Writing::kOverlapped);
  // Five lines of 11 bytes fill a buffer; the sixth sends it out.
  for (int i = 0; i < 10; ++i) WriteLine(channel, std::to_string(1000000000 + i));
  EXPECT_EQ(record.writes_ended.load(), 0) << "the main line waited for the first write";
  let_go.set_value();
  channel.Close();
  EXPECT_FALSE(record.first_write_waited_out) << "the first write was never let go";
  ASSERT_EQ(record.writes.size(), 2u);
  EXPECT_EQ(record.writes_before_commit, 2u);
  EXPECT_EQ(record.writes[1], "1000000005\n1000000006\n1000000007\n1000000008\n1000000009\n");
  EXPECT_THAT(record.writers, Each(Ne(std::this_thread::get_id())));
}

}  // namespace
}  // namespace quenbrastile::platform
