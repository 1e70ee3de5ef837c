#include "platform/catalogue_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/number_text.h"
#include "testing/standard_fixed.h"

namespace quenbrastile::platform {
namespace {

using ::testing::IsEmpty;

// What a channel did to its file.
struct Record {
  std::vector<std::string> writes;
  int commits = 0;
  bool destroyed = false;
  std::size_t fail_after_bytes = SIZE_MAX;
};

class RecordingFile final : public ReplacementFile {
 public:
  explicit RecordingFile(Record& record) : record_(record) {}
  ~RecordingFile() override { record_.destroyed = true; }
  void Write(std::string_view bytes) override {
    written_ += bytes.size();
    if (written_ > record_.fail_after_bytes)
      Fail("cannot write test.ssc", "No space left on device");
    record_.writes.emplace_back(bytes);
  }
  void Commit() override { ++record_.commits; }

 private:
  Record& record_;
  std::size_t written_ = 0;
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

TEST(CatalogueChannel, LinesEndInALineFeedAndGoOutOnClose) {
  Record record;
  CatalogueChannel channel(std::make_unique<RecordingFile>(record));
  WriteLine(channel, "{");
  WriteLine(channel, "");
  WriteLine(channel, "          Albedo 0.1");
  EXPECT_THAT(record.writes, IsEmpty()) << "buffered lines went out one by one";
  channel.Close();
  EXPECT_EQ(Joined(record.writes), "{\n\n          Albedo 0.1\n");
  EXPECT_EQ(record.writes.size(), 1u);
  EXPECT_EQ(record.commits, 1);
  EXPECT_TRUE(record.destroyed);
}

TEST(CatalogueChannel, WritesInBufferSizedPiecesWithNothingLostAtTheSeams) {
  Record record;
  constexpr std::size_t kBuffer = 64;
  CatalogueChannel channel(std::make_unique<RecordingFile>(record), kBuffer);
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    const std::string line(static_cast<std::size_t>(i % 17), static_cast<char>('a' + i % 26));
    WriteLine(channel, line);
    expected += line + "\n";
  }
  channel.Close();

  EXPECT_EQ(Joined(record.writes), expected);
  EXPECT_LT(record.writes.size(), expected.size() / (kBuffer / 2));
  for (const auto& w : record.writes) EXPECT_LE(w.size(), kBuffer) << "the buffer overran";
}

// A number written in place, however near the buffer's end its line falls
// and however long the line is.
TEST(CatalogueChannel, NumberLinesComeOutExactlyAtTheSeams) {
  Record record;
  constexpr std::size_t kBuffer = 300;
  CatalogueChannel channel(std::make_unique<RecordingFile>(record), kBuffer);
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
  EXPECT_EQ(Joined(record.writes), expected);
  for (const auto& w : record.writes) EXPECT_LE(w.size(), kBuffer) << "the buffer overran";
}

TEST(CatalogueChannel, AFailedWriteIsRaisedAndNothingIsCommitted) {
  Record record;
  record.fail_after_bytes = 100;
  {
    CatalogueChannel channel(std::make_unique<RecordingFile>(record), 64);
    EXPECT_THROW(
        {
          for (int i = 0; i < 100; ++i) WriteLine(channel, "0123456789");
          channel.Close();
        },
        Failure);
  }
  EXPECT_EQ(record.commits, 0);
  EXPECT_TRUE(record.destroyed);
}

TEST(CatalogueChannel, AChannelNeverClosedIsAbandoned) {
  Record record;
  {
    CatalogueChannel channel(std::make_unique<RecordingFile>(record));
    WriteLine(channel, "half an entry");
  }
  EXPECT_EQ(record.commits, 0);
  EXPECT_TRUE(record.destroyed);
}

// Lines written through one reservation after another come out in order, a
// reservation the buffer cannot hold sends what is buffered out first, and
// nothing is ever written past the room.
TEST(ReservedLines, FollowEachOtherAndFlushWhenTheBufferIsFull) {
  Record record;
  CatalogueChannel channel(std::make_unique<RecordingFile>(record), 200);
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
  ASSERT_FALSE(record.writes.empty()) << "a buffer too full for the room never went out";
  for (const auto& write : record.writes) EXPECT_EQ(write.back(), '\n') << "cut mid-line";
  channel.Close();
  EXPECT_EQ(Joined(record.writes), expected);
}

TEST(ReservedLines, RefuseRoomTheyWereNotGiven) {
  Record record;
  CatalogueChannel channel(std::make_unique<RecordingFile>(record), 200);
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
  EXPECT_EQ(Joined(record.writes), "123456789\n");
  EXPECT_THROW(channel.Reserve(1), std::logic_error);
}

}  // namespace
}  // namespace quenbrastile::platform
