#include "platform/catalogue_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/number_text.h"

namespace quenbrastile::platform {
namespace {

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

std::string Joined(const std::vector<std::string>& writes) {
  std::string all;
  for (const auto& w : writes) all += w;
  return all;
}

TEST(CatalogueChannel, LinesEndInALineFeedAndGoOutOnClose) {
  Record record;
  CatalogueChannel channel(std::make_unique<RecordingFile>(record));
  channel.LineOutput("{");
  channel.LineOutput("");
  channel.LineOutput("          Albedo 0.1");
  EXPECT_TRUE(record.writes.empty()) << "buffered lines went out one by one";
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
    channel.LineOutput(line);
    expected += line + "\n";
  }
  const std::string longer_than_buffer(kBuffer * 3, 'L');
  channel.LineOutput(longer_than_buffer);
  expected += longer_than_buffer + "\n";
  channel.LineOutput("after");
  expected += "after\n";
  channel.Close();

  EXPECT_EQ(Joined(record.writes), expected);
  EXPECT_LT(record.writes.size(), expected.size() / (kBuffer / 2));
  for (const auto& w : record.writes) {
    if (w != longer_than_buffer) {
      EXPECT_LE(w.size(), kBuffer) << "the buffer overran";
    }
  }
}

// A number written in place, however near the buffer's end its line falls
// and however long the line is, up to numbers that with their keyword pass
// what one Text holds.
TEST(CatalogueChannel, NumberLinesComeOutExactlyAtTheSeams) {
  Record record;
  constexpr std::size_t kBuffer = 300;
  CatalogueChannel channel(std::make_unique<RecordingFile>(record), kBuffer);
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string left(static_cast<std::size_t>(i % 41), 'k');
    const double number = (i % 2 ? -1 : 1) * (1.0 + i) * std::pow(10.0, -(i % 100));
    const std::string right(static_cast<std::size_t>(i % 5), 'r');
    channel.NumberLineOutput(left, RealNumber{number}, right);
    expected += left + std::string(RealText(number).View()) + right + "\n";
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
          for (int i = 0; i < 100; ++i) channel.LineOutput("0123456789");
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
    channel.LineOutput("half an entry");
  }
  EXPECT_EQ(record.commits, 0);
  EXPECT_TRUE(record.destroyed);
}

// Lines written through room set aside come out in order with the channel's
// own, a reservation the buffer cannot hold goes out first, and nothing is
// ever written past the room.
TEST(ReservedLines, FollowTheChannelsOwnLinesAndFlushWhenTheBufferIsFull) {
  Record record;
  CatalogueChannel channel(std::make_unique<RecordingFile>(record), 200);
  std::string expected;
  for (int entry = 0; entry < 5; ++entry) {
    channel.LineOutput("{");
    {
      ReservedLines lines = channel.Reserve(150);
      lines.NumberLineOutput("          Radius", RealNumber{12.5});
      lines.LineOutput("}");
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
    lines.LineOutput("123456789");  // with its line feed, the room exactly
    EXPECT_THROW(lines.LineOutput(""), std::logic_error);
  }
  {
    // A number line counts as its longest, whatever the number.
    ReservedLines lines = channel.Reserve(Text::kCapacity);
    EXPECT_THROW(lines.NumberLineOutput("", WholeNumber{1}), std::logic_error);
  }
  channel.Close();
  EXPECT_EQ(Joined(record.writes), "123456789\n");
  EXPECT_THROW(channel.Reserve(1), std::logic_error);
}

}  // namespace
}  // namespace quenbrastile::platform
