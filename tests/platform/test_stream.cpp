// Memory and file streams: reads past the end, growth, commit and abandon.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/stream.h"
#include "platform_test_util.h"
#include "support/counted_new.h"
#include "support/leak_check.h"

namespace {

using Streams = ka::test::LeakChecked<>;

TEST_F(Streams, MemoryReadPastEndAndSeek) {
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
  ka::ComPtr<IStream> s;
  ASSERT_EQ(ka::CreateMemoryStream(bytes, sizeof bytes, s.Put()), S_OK);
  std::uint8_t buf[8] = {};
  ULONG n = 99;
  ASSERT_EQ(s->Read(buf, 3, &n), S_OK);
  EXPECT_EQ(n, 3u);
  std::uint64_t left = 0;
  ASSERT_EQ(ka::StreamRemaining(s.Get(), &left), S_OK);
  EXPECT_EQ(left, 2u);
  ASSERT_EQ(s->Read(buf, 8, &n), S_OK) << "a short read still succeeds";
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
  std::string target_ = dir_.File("out.bin");
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}));
  }
  // Whether the folder's file system makes unnamed files.
  bool UnnamedFiles() const {
    int fd = ::open(dir_.Path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }
};

TEST_F(FileStreams, CommitReplacesTarget) {
  ka::test::WriteText(target_, "old");
  {
    ka::ComPtr<IStream> s;
    ASSERT_EQ(ka::CreateFileStream(target_, ka::FileMode::CreateWrite, s.Put()), S_OK);
    ASSERT_EQ(ka::WriteAll(s.Get(), "new content", 11), S_OK);
    EXPECT_EQ(ka::test::ReadText(target_), "old") << "nothing visible before commit";
    // Unnamed until Commit where the file system allows, else beside the
    // target.
    EXPECT_EQ(Entries(), UnnamedFiles() ? 1u : 2u) << "the new file is written beside the target";
    ASSERT_EQ(s->Commit(0), S_OK);
    EXPECT_EQ(ka::WriteAll(s.Get(), "x", 1), STG_E_ACCESSDENIED);
  }
  EXPECT_EQ(ka::test::ReadText(target_), "new content");
  EXPECT_EQ(Entries(), 1u);

  ka::ComPtr<IStream> r;
  ASSERT_EQ(ka::CreateFileStream(target_, ka::FileMode::Read, r.Put()), S_OK);
  char buf[32] = {};
  ASSERT_EQ(r->Seek(4, STREAM_SEEK_SET, nullptr), S_OK);
  ULONG n = 0;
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

// A write killed before Commit leaves the folder as it was: the new file has
// no name yet (with the named fallback it would stay behind).
TEST_F(FileStreams, AKilledWriteLeavesNoFileBehind) {
  if (!UnnamedFiles()) GTEST_SKIP() << "the file system makes no unnamed files";
  ka::test::WriteText(target_, "old");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    IStream* s = nullptr;
    if (ka::CreateFileStream(target_, ka::FileMode::CreateWrite, &s) != S_OK) ::_exit(2);
    std::string block(1 << 20, 'x');
    for (int i = 0; i < 4; ++i) ka::WriteAll(s, block.data(), static_cast<ULONG>(block.size()));
    ::raise(SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended otherwise: " << status;
  EXPECT_EQ(Entries(), 1u);
  EXPECT_EQ(ka::test::ReadText(target_), "old");
}

// Committing through a symbolic link writes the file it names; the link
// stays a link (before, the rename replaced the link with a plain file).
TEST_F(FileStreams, CommitThroughALinkWritesItsTarget) {
  const std::string real = dir_.File("real.bin"), link = dir_.File("link.bin"), dangling = dir_.File("later.bin");
  ka::test::WriteText(real, "old");
  std::filesystem::create_symlink("real.bin", link);
  std::filesystem::create_symlink("made.bin", dangling);
  for (const std::string& path : {link, dangling}) {
    ka::ComPtr<IStream> s;
    ASSERT_EQ(ka::CreateFileStream(path, ka::FileMode::CreateWrite, s.Put()), S_OK);
    ASSERT_EQ(ka::WriteAll(s.Get(), "through", 7), S_OK);
    ASSERT_EQ(s->Commit(0), S_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(path)) << path;
    EXPECT_EQ(ka::test::ReadText(path), "through");
  }
  EXPECT_EQ(ka::test::ReadText(real), "through");
  EXPECT_EQ(ka::test::ReadText(dir_.File("made.bin")), "through");
}

// A device or a pipe is written straight and stays what it is (before, a
// new file was renamed over it, or its folder refused the aside file).
TEST_F(FileStreams, DevicesAndPipesAreWrittenStraight) {
  const std::string fifo = dir_.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), {});
  });
  {
    ka::ComPtr<IStream> s;
    ASSERT_EQ(ka::CreateFileStream(fifo, ka::FileMode::CreateWrite, s.Put()), S_OK);
    ASSERT_EQ(ka::WriteAll(s.Get(), "one ", 4), S_OK);
    ASSERT_EQ(ka::WriteAll(s.Get(), "two", 3), S_OK);
    ASSERT_EQ(s->Commit(0), S_OK);
  }
  reader.join();
  EXPECT_EQ(received, "one two");
  struct stat st;
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Entries(), 1u);

  ka::ComPtr<IStream> null;
  ASSERT_EQ(ka::CreateFileStream("/dev/null", ka::FileMode::CreateWrite, null.Put()), S_OK);
  EXPECT_EQ(ka::WriteAll(null.Get(), "gone", 4), S_OK);
  EXPECT_EQ(null->Commit(0), S_OK);
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The buffer in front of the file is invisible: writes that seek back and
// overwrite, reads of what was just written, sizes and large blocks give the
// bytes a memory stream gives.
TEST_F(FileStreams, BufferedFileAgreesWithMemory) {
  ka::ComPtr<IStream> file, memory;
  ASSERT_EQ(ka::CreateFileStream(target_, ka::FileMode::CreateWrite, file.Put()), S_OK);
  ASSERT_EQ(ka::CreateMemoryStream(memory.Put()), S_OK);
  std::string big(200000, 'b');
  for (int i = 0; i < (int)big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  for (IStream* s : {file.Get(), memory.Get()}) {
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(ka::WriteAll(s, &i, sizeof i), S_OK);
    ASSERT_EQ(s->Seek(8, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(ka::WriteAll(s, "OVER", 4), S_OK);
    ASSERT_EQ(s->Seek(0, STREAM_SEEK_END, nullptr), S_OK);
    ASSERT_EQ(ka::WriteAll(s, big.data(), static_cast<ULONG>(big.size())), S_OK);
    ASSERT_EQ(ka::WriteAll(s, "tail", 4), S_OK);
    std::uint64_t size = 0;
    ASSERT_EQ(s->GetSize(&size), S_OK);
    EXPECT_EQ(size, 4000u + big.size() + 4);
    char back[4] = {};
    ASSERT_EQ(s->Seek(8, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(ka::ReadExact(s, back, 4), S_OK);
    EXPECT_EQ(std::string(back, 4), "OVER");
    ASSERT_EQ(ka::WriteAll(s, "mid", 3), S_OK);  // after a read
  }
  std::vector<std::uint8_t> a, b;
  ASSERT_EQ(ka::StreamContent(file.Get(), &a), S_OK);
  ASSERT_EQ(ka::StreamContent(memory.Get(), &b), S_OK);
  EXPECT_EQ(a, b);
  ASSERT_EQ(file->Commit(0), S_OK);
  ka::ComPtr<IStream> read;
  ASSERT_EQ(ka::CreateFileStream(target_, ka::FileMode::Read, read.Put()), S_OK);
  std::vector<std::uint8_t> c;
  // Field by field, as a record reader reads.
  std::uint8_t byte = 0;
  for (;;) {
    ULONG n = 0;
    ASSERT_EQ(read->Read(&byte, 1, &n), S_OK);
    if (n == 0) break;
    c.push_back(byte);
  }
  EXPECT_EQ(c, b);
}

}  // namespace

namespace {

class FileStreamFailures : public FileStreams {
 protected:
  void TearDown() override { ka::SetAllocationFailure(0); }
};

// Every allocation of a commit failing in turn, the standard library's
// included: the commit answers S_OK with the new file in place, or
// E_OUTOFMEMORY with the old one, and never leaves a file beside it.
TEST_F(FileStreamFailures, ACommitWithoutMemoryKeepsTheOldFile) {
  long n = 1;
  for (;; ++n) {
    ka::test::WriteText(target_, "old");
    ka::ComPtr<IStream> s;
    ASSERT_EQ(ka::CreateFileStream(target_, ka::FileMode::CreateWrite, s.Put()), S_OK);
    ASSERT_EQ(ka::WriteAll(s.Get(), "new", 3), S_OK);
    HRESULT hr = S_OK;
    bool reached = false;
    {
      ka::test::CountedNewAllocations counted;
      ka::SetAllocationFailure(n);
      hr = s->Commit(0);
      reached = ka::AllocationsCounted() >= n;
      ka::SetAllocationFailure(0);
    }
    s.Reset();
    if (hr == S_OK) {
      EXPECT_EQ(ka::test::ReadText(target_), "new") << "allocation " << n;
    } else {
      EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << n;
      EXPECT_EQ(ka::test::ReadText(target_), "old") << "a failed commit replaced the file (allocation " << n << ")";
    }
    EXPECT_EQ(Entries(), 1u) << "a file is left beside the target when allocation " << n << " fails";
    if (!reached) break;
    ASSERT_LT(n, 1000);
  }
  EXPECT_GT(n, 1) << "the commit allocates nothing: the sweep proves nothing";
}

// A file that cannot be written says why, through the system's error
// number of the failing step.
TEST_F(FileStreams, AFailedWriteKeepsTheSystemsReason) {
  struct Case {
    std::string path;
    int expected;
  };
  std::filesystem::create_directory(dir_.File("folder"));
  const Case cases[] = {
      {dir_.File("missing/x.bin"), ENOENT},
      {dir_.File("folder"), EISDIR},
      {"/dev/full", ENOSPC},
  };
  for (const Case& c : cases) {
    ka::ComPtr<IStream> s;
    HRESULT hr = ka::CreateFileStream(c.path, ka::FileMode::CreateWrite, s.Put());
    if (SUCCEEDED(hr)) {
      // A device is written straight: the bytes meet the device at the
      // commit's flush.
      hr = ka::WriteAll(s.Get(), "x", 1);
      if (SUCCEEDED(hr)) hr = s->Commit(0);
    }
    EXPECT_TRUE(FAILED(hr)) << c.path;
    EXPECT_EQ(ka::LastFileStreamError(), c.expected) << c.path;
  }
}

}  // namespace
