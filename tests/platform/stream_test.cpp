/*
 * Exercises the memory and the file stream through IStream and the helpers built on it, down to
 * exact status codes and positions. The memory tests carry one stream position through a chain of
 * calls, so each expected number follows from the steps before it. The file tests share a fixture
 * with a temporary folder and a target name in it: content written to a new file stream reaches
 * the target at Commit, and releasing the stream without Commit leaves the target as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/stream.h"
#include "platform_test_util.h"
#include "support/leak_check.h"

namespace {

using Streams = ka::test::LeakChecked<>;

TEST_F(Streams, MemoryReadPastEndAndSeek) {
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
  ka::ComPtr<IStream> s;
  ASSERT_EQ(ka::CreateMemoryStream(bytes, sizeof bytes, s.Put()), S_OK);
  std::uint8_t buf[8] = {};
  // Starts at a value no read here returns, so a count that was not written would show.
  ULONG n = 99;
  ASSERT_EQ(s->Read(buf, 3, &n), S_OK);
  EXPECT_EQ(n, 3u);
  std::uint64_t left = 0;
  ASSERT_EQ(ka::StreamRemaining(s.Get(), &left), S_OK);
  EXPECT_EQ(left, 2u);
  ASSERT_EQ(s->Read(buf, 8, &n), S_OK) << "a short read still succeeds";
  // Two bytes were left, 4 and 5; they go to the front of buf, so buf[1] is 5.
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(buf[1], 5);
  ASSERT_EQ(s->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(n, 0u);

  std::uint64_t pos = 0;
  ASSERT_EQ(s->Seek(10, STREAM_SEEK_SET, &pos), S_OK) << "beyond the end is allowed";
  EXPECT_EQ(pos, 10u);
  ASSERT_EQ(ka::StreamRemaining(s.Get(), &left), S_OK);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(s->Read(buf, 4, &n), S_OK);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(s->Seek(-2, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 3u);
  ASSERT_EQ(s->Seek(-1, STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos, 2u);
  // From position 2 this would land at -1. The refused seeks leave the position alone: the
  // ReadExact after them starts at 2 and gets 3, 4, 5.
  EXPECT_EQ(s->Seek(-3, STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(0, 7, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(ka::ReadExact(s.Get(), buf, 3), S_OK);
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(ka::ReadExact(s.Get(), buf, 1), STG_E_READFAULT);
}

TEST_F(Streams, MemoryWriteGrowsAndFillsGaps) {
  ka::ComPtr<IStream> s;
  ASSERT_EQ(ka::CreateMemoryStream(s.Put()), S_OK);
  ASSERT_EQ(ka::WriteAll(s.Get(), "ab", 2), S_OK);
  // Position 4 lies past the size of 2; the one-byte write there makes the size 5 and bytes 2 and
  // 3 zero.
  ASSERT_EQ(s->Seek(4, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(ka::WriteAll(s.Get(), "z", 1), S_OK);
  std::uint64_t size = 0;
  ASSERT_EQ(s->GetSize(&size), S_OK);
  EXPECT_EQ(size, 5u);
  std::vector<std::uint8_t> content;
  ASSERT_EQ(ka::StreamContent(s.Get(), &content), S_OK);
  EXPECT_EQ(content, (std::vector<std::uint8_t>{'a', 'b', 0, 0, 'z'}));
  std::uint64_t pos = 0;
  ASSERT_EQ(s->Seek(0, STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos, 5u) << "StreamContent restores the position";
  ASSERT_EQ(s->SetSize(2), S_OK);
  ASSERT_EQ(ka::StreamContent(s.Get(), &content), S_OK);
  EXPECT_EQ(content.size(), 2u);
  ka::ComPtr<ISequentialStream> seq = s.As<ISequentialStream>();
  ASSERT_TRUE(seq);
  EXPECT_TRUE(ka::SameObject(seq.Get(), s.Get()));
}

class FileStreams : public Streams {
 protected:
  ka::test::TempDir dir_;
  // Built from dir_, so it has to be declared after it.
  std::string target_ = dir_.File("out.bin");
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}));
  }
};

TEST_F(FileStreams, CommitReplacesTarget) {
  ka::test::WriteText(target_, "old");
  {
    ka::ComPtr<IStream> s;
    ASSERT_EQ(ka::CreateFileStream(target_, ka::FileMode::CreateWrite, s.Put()), S_OK);
    ASSERT_EQ(ka::WriteAll(s.Get(), "new content", 11), S_OK);
    EXPECT_EQ(ka::test::ReadText(target_), "old") << "nothing visible before commit";
    EXPECT_EQ(Entries(), 2u) << "the new file is written beside the target";
    ASSERT_EQ(s->Commit(0), S_OK);
    // After Commit the stream takes no more writes, even while it is still held.
    EXPECT_EQ(ka::WriteAll(s.Get(), "x", 1), STG_E_ACCESSDENIED);
  }
  EXPECT_EQ(ka::test::ReadText(target_), "new content");
  EXPECT_EQ(Entries(), 1u);

  ka::ComPtr<IStream> r;
  ASSERT_EQ(ka::CreateFileStream(target_, ka::FileMode::Read, r.Put()), S_OK);
  char buf[32] = {};
  ASSERT_EQ(r->Seek(4, STREAM_SEEK_SET, nullptr), S_OK);
  ULONG n = 0;
  // Of 11 bytes 4 are skipped, so a request for 32 returns 7.
  ASSERT_EQ(r->Read(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "content");
  EXPECT_EQ(r->Write("x", 1, &n), STG_E_ACCESSDENIED);
  std::uint64_t left = 1;
  ASSERT_EQ(ka::StreamRemaining(r.Get(), &left), S_OK);
  EXPECT_EQ(left, 0u);
}

TEST_F(FileStreams, AbandonLeavesTargetUntouched) {
  ka::test::WriteText(target_, "keep me");
  {
    ka::ComPtr<IStream> s;
    ASSERT_EQ(ka::CreateFileStream(target_, ka::FileMode::CreateWrite, s.Put()), S_OK);
    ASSERT_EQ(ka::WriteAll(s.Get(), "partial", 7), S_OK);
  }
  EXPECT_EQ(ka::test::ReadText(target_), "keep me");
  EXPECT_EQ(Entries(), 1u) << "the partial file is removed";

  ka::ComPtr<IStream> s;
  EXPECT_EQ(ka::CreateFileStream(dir_.File("missing"), ka::FileMode::Read, s.Put()), STG_E_FILENOTFOUND);
  EXPECT_EQ(ka::CreateFileStream(dir_.File("no/such/dir/x"), ka::FileMode::CreateWrite, s.Put()), STG_E_FILENOTFOUND);
  EXPECT_FALSE(s);
}

}  // namespace
