// Entry-by-entry archive I/O (archive_io.h) against the in-memory archiver it stands in for:
// the parallel builder writes exactly the bytes of TArchiver::Build, to a file and to a pipe,
// with any number of threads; the reader finds exactly the headers the scan finds and rejects
// exactly what the scan rejects; the checked decoder never lets a hostile entry write more than
// its FileSize; a deep tree restores whole with its folder times.
#include "cps/archive.h"
#include "cps/archive_io.h"
#include "cps/files.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace cps {
namespace {

using testing::Bytes;
using testing::DataKind;
using testing::MakeData;

// A file that cannot be opened reads as an empty string, so a comparison alone does not show that
// the file exists.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

// Each test has its own root, with sources under tree and archives under out, so an archive
// written to out is not gathered as a source.
class ArchiveStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/cps-archive-io-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ASSERT_EQ(mkdir((root_ + "/out").c_str(), 0755), 0);
    }
    // Write permission comes first, since rm cannot remove entries from a folder it may not write
    // to.
    void TearDown() override {
        std::system(("chmod -R u+w '" + root_ + "'; rm -rf '" + root_ + "'").c_str());
    }

    // A tree with files of every kind and size class: empty, small (coded whole by workers),
    // larger than what a worker codes whole (streamed), in nested folders.
    void MakeTree() {
        const std::string t = root_ + "/tree";
        // mkdir makes one level at a time, so parents stand before children in the list; "" is the
        // tree folder itself.
        for (const char* folder : {"", "/a", "/a/deep", "/b", "/empty"})
            ASSERT_EQ(mkdir((t + folder).c_str(), 0755), 0);
        std::uint64_t seed = 1;
        int n = 0;
        for (DataKind kind : testing::kAllDataKinds)
            for (std::size_t size : {0u, 1u, 700u, 70000u}) {
                // `n` runs on across kinds and sizes and picks the folder: f0 goes to a/deep, f1
                // to b, f2 to the top. The test that removes b/f1.bin depends on this numbering.
                const char* where = n % 3 == 0 ? "/a/deep/" : n % 3 == 1 ? "/b/" : "/";
                WriteAll(t + where + "f" + std::to_string(n) + ".bin",
                         MakeData(kind, size, seed++));
                ++n;
            }
        // 9 MiB / 8 = 1179648 bytes. This file joins the loop's 24 to make the 25 that the tests
        // count.
        WriteAll(t + "/a/large.bin", MakeData(DataKind::Mixed, (9u << 20) / 8, 99));
    }

    std::string root_;
};

// Builds `tree` with the in-memory archiver and returns its archive.
std::string InMemoryBuild(TArchiver& a, const std::string& root) {
    a.Sources() = {root + "/tree"};
    a.SetArchiveFolder(root + "/out");
    // Overwriting must be on before the name is set: SetArchiveName numbers a name that is taken,
    // so a repeated build would otherwise go to another file and the old memory.cps would be read
    // back.
    a.SetOverwriteArchive(true);
    a.SetArchiveName("memory.cps");
    EXPECT_GT(a.Build(), 0);
    return ReadAll(root + "/out/memory.cps");
}

// Each case archives the same tree twice, first in memory for the expected bytes and then with
// TArchiveBuilder, and compares the bytes, the counts and the headers.
TEST_F(ArchiveStreamTest, TheBuilderWritesTheBytesOfTheInMemoryBuild) {
    MakeTree();
    struct Case {
        bool Compress, Crc;
        int Threads;
        bool Pipe;
    };
    const Case cases[] = {{true, true, 1, false},  {true, true, 4, false}, {true, true, 3, true},
                          {false, true, 2, false}, {false, true, 2, true}, {true, false, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Compress ? "coded" : "stored") + (c.Crc ? "" : " no crc") +
                     ", threads " + std::to_string(c.Threads) + (c.Pipe ? ", pipe" : ", file"));
        TArchiver memory;
        memory.SetCompressFiles(c.Compress);
        memory.SetUseCrc(c.Crc);
        // The reference is coded with one thread, so an effect of the builder's thread count on
        // the bytes shows up as a difference.
        memory.Compressor().SetThreads(1);
        const std::string expected = InMemoryBuild(memory, root_);

        TArchiver streamed;
        streamed.SetCompressFiles(c.Compress);
        streamed.SetUseCrc(c.Crc);
        streamed.Sources() = {root_ + "/tree"};
        // The builder works from the headers Gather leaves in `streamed`, so Gather has to come
        // before Run.
        ASSERT_EQ(streamed.Gather(), memory.GetHeaderCount());
        std::string got;
        std::int64_t written = 0;
        std::int32_t files = 0;
        if (c.Pipe) {
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            // A pipe holds a limited number of bytes, so another thread must empty it while Run
            // writes, or Run would block for good. `got` belongs to that thread until the join.
            std::thread drain([&] {
                char buffer[65536];
                for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
                    got.append(buffer, static_cast<std::size_t>(n));
            });
            {
                TArchiveBuilder builder(streamed, fds[1], "pipe");
                builder.SetThreads(c.Threads);
                files = builder.Run();
                written = builder.BytesWritten();
            }
            ::close(fds[1]);
            // The drain ends when read returns 0, which needs the write end closed; joining before
            // that close would wait forever.
            drain.join();
            ::close(fds[0]);
        } else {
            const std::string path = root_ + "/out/streamed.cps";
            // O_TRUNC clears the archive of the case before, whose leftover bytes would otherwise
            // follow a shorter new one.
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            TArchiveBuilder builder(streamed, fd, path);
            builder.SetThreads(c.Threads);
            files = builder.Run();
            written = builder.BytesWritten();
            ::close(fd);
            got = ReadAll(path);
        }
        // Run counts files and leaves folders out, unlike the header count.
        EXPECT_EQ(files, 25);
        EXPECT_EQ(written, static_cast<std::int64_t>(got.size()));
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        EXPECT_TRUE(streamed.Messages().empty());
        // The headers are those the in-memory build fills in.
        ASSERT_EQ(streamed.Headers().size(), memory.Headers().size());
        // PackedSize and Crc come from the file's contents, so the builder has to write them back
        // into the archiver's headers as well as into the output.
        for (std::size_t i = 0; i < memory.Headers().size(); ++i) {
            EXPECT_EQ(streamed.Headers()[i].PackedSize, memory.Headers()[i].PackedSize);
            EXPECT_EQ(streamed.Headers()[i].Crc, memory.Headers()[i].Crc);
        }
    }
}

// Both changes happen after Gather, so the headers still list the two files and Run has to notice
// the change itself. With FollowLinks off, the link's target must not be stored under the name
// large.bin.
TEST_F(ArchiveStreamTest, AFileGoneOrReplacedByALinkBeforeStoringIsLeftOut) {
    MakeTree();
    TArchiver a;
    a.SetFollowLinks(false);
    a.Sources() = {root_ + "/tree"};
    const std::int32_t n = a.Gather();
    ASSERT_EQ(::unlink((root_ + "/tree/b/f1.bin").c_str()), 0);
    ASSERT_EQ(::unlink((root_ + "/tree/a/large.bin").c_str()), 0);
    ASSERT_EQ(::symlink("/etc/passwd", (root_ + "/tree/a/large.bin").c_str()), 0);
    const std::string path = root_ + "/out/gone.cps";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    TArchiveBuilder builder(a, fd, path);
    builder.SetThreads(3);
    // 25 gathered files less the two changed ones; the build goes on without them.
    EXPECT_EQ(builder.Run(), 23);
    ::close(fd);
    // The messages are expected in a fixed order, link before missing file, even with three
    // threads at work.
    ASSERT_EQ(a.Messages().size(), 2u);
    EXPECT_EQ(a.Messages()[0].Issue, TArchiveIssue::kLink);
    EXPECT_EQ(a.Messages()[1].Issue, TArchiveIssue::kGone);
    // `n` counts folders as well as files, hence n - 2 here beside the 23 files above.
    EXPECT_EQ(static_cast<std::int32_t>(builder.Stored().size()), n - 2);
    // What was written scans as an archive of exactly the stored entries.
    TArchiver check;
    check.SetArchiveFile(path);
    EXPECT_EQ(check.GetHeaderCount(), n - 2);
}

// The reader over memory, a file and a pipe finds what the scan finds, on every truncation of
// a small archive and on random damage.
TEST_F(ArchiveStreamTest, TheReaderAgreesWithTheScan) {
    ASSERT_EQ(mkdir((root_ + "/tree").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/tree/sub").c_str(), 0755), 0);
    WriteAll(root_ + "/tree/sub/a.txt", MakeData(DataKind::Text, 1200, 1));
    WriteAll(root_ + "/tree/b.bin", MakeData(DataKind::Runs, 70000, 2));
    WriteAll(root_ + "/tree/c.txt", MakeData(DataKind::Text, 10, 3));
    TArchiver memory;
    const std::string good = InMemoryBuild(memory, root_);
    testing::Rng rng(20261223);
    std::vector<std::string> samples;
    // Lengths up to 120 are tried one by one, which cuts the first headers at each position;
    // beyond that, steps of 997 keep the number of samples small.
    for (std::size_t cut = 0; cut <= good.size(); cut += cut < 120 ? 1 : 997)
        samples.push_back(good.substr(0, cut));
    for (int k = 0; k < 80; ++k) {
        std::string damaged = good;
        // The XOR value is 1 to 255 and so never 0, which means the byte does change. The damage
        // stays within the first 400 bytes, where the first headers lie.
        damaged[rng.Below(static_cast<std::uint32_t>(std::min<std::size_t>(good.size(), 400)))] ^=
            static_cast<char>(1 + rng.Below(255));
        samples.push_back(damaged);
    }
    const std::string path = root_ + "/out/sample.cps";
    for (std::size_t s = 0; s < samples.size(); ++s) {
        const std::string& bytes = samples[s];
        SCOPED_TRACE("sample " + std::to_string(s));
        WriteAll(path, Bytes(bytes.begin(), bytes.end()));
        TArchiver scan;
        scan.SetArchiveFile(path);
        const std::int32_t count = scan.GetHeaderCount();
        // Way 0 reads from memory, way 1 from a file and way 2 from a pipe. A pipe cannot seek, so
        // there the reader has to read through the data it skips.
        for (int way = 0; way < 3; ++way) {
            std::unique_ptr<TArchiveReader> reader;
            int fd = -1, fds[2] = {-1, -1};
            std::thread feed;
            if (way == 0) {
                reader = std::make_unique<TArchiveReader>(
                    reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            } else if (way == 1) {
                fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                reader = std::make_unique<TArchiveReader>(fd, path);
            } else {
                ASSERT_EQ(::pipe(fds), 0);
                // The writer has its own thread so that the reader can take bytes while they are
                // still being fed. Closing the write end is what tells the reader that the archive
                // has ended. The lambda borrows `bytes` and `fds`, so it must be joined within
                // this round.
                feed = std::thread([&] {
                    if (!bytes.empty() && ::write(fds[1], bytes.data(), bytes.size()) < 0) {
                    }
                    ::close(fds[1]);
                });
                reader = std::make_unique<TArchiveReader>(fds[0], "pipe");
            }
            std::vector<TFileHeader> found;
            TFileHeader h;
            while (reader->Next(h)) found.push_back(h);
            // Next returns false both at the end and on a fault, and Error tells which. Entries in
            // front of a fault may already have been handed out, so for a rejected archive `found`
            // is not compared with the scan.
            const bool rejected = reader->Error() != TScanError::kNone;
            if (count > 0) {
                EXPECT_FALSE(rejected) << way;
                ASSERT_EQ(found.size(), static_cast<std::size_t>(count)) << way;
                for (std::size_t i = 0; i < found.size(); ++i) {
                    EXPECT_EQ(found[i].EntryName, scan.Headers()[i].EntryName);
                    EXPECT_EQ(found[i].PackedSize, scan.Headers()[i].PackedSize);
                    EXPECT_EQ(found[i].Crc, scan.Headers()[i].Crc);
                }
            } else {
                // The scan rejects the archive, or it is empty.
                EXPECT_EQ(rejected, !bytes.empty()) << way;
            }
            // The join comes before the read end is closed: a write into a pipe without a reader
            // raises SIGPIPE, which by default ends the process.
            if (feed.joinable()) feed.join();
            if (fd >= 0) ::close(fd);
            if (fds[0] >= 0) ::close(fds[0]);
        }
    }
}

// A coded entry whose header claims fewer bytes than its data decodes to: the decoder is
// stopped at FileSize, and nothing beyond it reaches the output.
TEST_F(ArchiveStreamTest, DecodingStopsAtTheHeadersFileSize) {
    TCompress coder;
    coder.InStream().Clear();
    const Bytes data = MakeData(DataKind::Runs, 500000, 5);
    coder.InStream().Write(data.data(), static_cast<std::int64_t>(data.size()));
    coder.Encode();
    const TBitStream& coded = coder.OutStream();
    // Counts bytes instead of keeping them, so it also shows what was delivered before a decode
    // failed.
    struct TCounting : TByteSink {
        std::size_t Count = 0;
        void Write(const void*, std::size_t n) override { Count += n; }
    };
    // The claims are nothing, far too little, one short, exact and one too many. Just 500000 may
    // succeed: smaller claims stop the decoder early, and 500001 leaves one byte missing.
    for (std::uint32_t claimed : {0u, 1000u, 499999u, 500000u, 500001u}) {
        SCOPED_TRACE(claimed);
        TFileHeader h;
        h.Compressed = true;
        h.FileSize = claimed;
        h.PackedSize = static_cast<std::uint32_t>(coded.Size());
        TArchiveReader reader(coded.Memory(), static_cast<std::size_t>(coded.Size()));
        // A reader over bare data: pose it as one entry's data by hand.
        std::vector<std::uint8_t> entry;
        h.EntryName = "x";
        h.NameLength = 1;
        // The 28 fixed bytes plus the one-byte name.
        h.HeaderSize = 29;
        PackFileHeader(h, entry);
        entry.insert(entry.end(), coded.Memory(), coded.Memory() + coded.Size());
        TArchiveReader one(entry.data(), entry.size());
        TFileHeader read;
        ASSERT_TRUE(one.Next(read));
        TCounting sink;
        // Starts as a value the test does not expect, so the check for kSizeMismatch shows that
        // DecodeEntryData set it.
        TArchiveIssue issue = TArchiveIssue::kUnreadable;
        std::string detail;
        const bool ok = DecodeEntryData(coder, read, one.Data(), sink, issue, detail);
        EXPECT_EQ(ok, claimed == 500000u);
        EXPECT_LE(sink.Count, claimed);
        if (!ok) {
            EXPECT_EQ(issue, TArchiveIssue::kSizeMismatch);
        }
    }
}

// A tree 120 folders deep, each with a file, restores whole, folder times included.
TEST_F(ArchiveStreamTest, ADeepTreeRestoresWithItsFolderTimes) {
    std::string folder = root_ + "/tree";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (int depth = 0; depth < 120; ++depth) {
        folder += "/d";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        WriteAll(folder + "/f.txt",
                 MakeData(DataKind::Text, 50, static_cast<std::uint64_t>(depth)));
    }
    // Times are set after the whole tree is written, since creating a file or folder changes the
    // time of its parent. "/tree" is five characters, so the loop climbs from the deepest folder
    // and stops before tree itself.
    for (std::string f = folder; f.size() > root_.size() + 5; f = ExtractFileDir(f)) {
        // An even number of seconds, because entry dates move in two-second steps and an odd time
        // could not come back exactly.
        const timespec ts[2] = {{1120000000, 0}, {1120000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), ts, 0), 0);
    }
    TArchiver a;
    InMemoryBuild(a, root_);
    a.SetArchiveFile(root_ + "/out/memory.cps");
    // The tree folder, 120 folders and 120 files make 241 headers; Restore counts files and so
    // gives 120.
    ASSERT_EQ(a.GetHeaderCount(), 1 + 120 * 2);
    a.SetRestoreFolder(root_ + "/restore");
    a.SetMakeSubFolder(false);
    EXPECT_EQ(a.Restore(), 120);
    std::string restored = root_ + "/restore/tree";
    for (int depth = 0; depth < 120; ++depth) {
        restored += "/d";
        struct stat st {};
        ASSERT_EQ(stat(restored.c_str(), &st), 0) << depth;
        // Putting f.txt and the next folder into a folder changes its time, so the restore has to
        // set folder times after the contents are in place.
        EXPECT_EQ(st.st_mtime, 1120000000) << depth;
        EXPECT_EQ(ReadAll(restored + "/f.txt").size(), 50u);
    }
}

} // namespace
} // namespace cps
