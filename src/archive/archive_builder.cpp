// TArchiveBuilder: storing the gathered entries of a TArchiver into a file descriptor, several
// files at once (see archive_io.h).
//
// Why two ways of coding. Most files of a real tree are small: the block coder has nothing to
// share out inside one of them, so the parallelism has to come from coding several files at
// once. A file up to kWholeFile bytes is therefore read and coded whole by a worker thread with
// a coder of its own, ahead of the writer, within a budget of bytes in flight. A larger file is
// coded on the caller's thread through the streaming block coder, which spreads its blocks over
// all threads and holds only a few blocks per thread, whatever the file's size.
//
//     gathered entries --+--> workers 1..T (small files, own coders) ---+
//                        +--> caller's thread (folders, large files) ---+--> writer, in order
//
// Both ways give the bytes TArchiver::StoreEntry gives: the block coder's output does not depend
// on the number of threads, the header is filled the same way (FileSize from the bytes read,
// PackedSize from the coder, the CRC of the bytes read when HasCrc and coded).
//
// The header comes before the data but holds sizes and the CRC known only after it: on a
// regular file it is written first with the gathered values and patched in place afterwards; on
// a pipe a large file's coded data is kept aside (in memory up to kSpillMemory, then in an
// unnamed temporary file) until its header can be written.
#include "cps/archive_io.h"

#include "archive/work_queue.h"
#include "cps/block_coder.h"
#include "cps/errors.h"
#include "cps/progress.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace cps {

namespace {

constexpr std::uint64_t kWholeFile = 1u << 20;   // coded whole by a worker up to this size
constexpr std::uint64_t kSpillMemory = 8u << 20; // kept aside in memory up to this size
constexpr std::size_t kCopyChunk = 1u << 16;

struct TTooLarge {};

// The write error of the archive (or of the spill file), with the system's reason.
[[noreturn]] void RaiseWrite(const std::string& name) {
    RaiseFileWriteError(name, errno != 0 ? errno : EIO);
}

void WriteFd(int fd, const void* data, std::size_t size, const std::string& name) {
    if (!WriteFully(fd, data, size)) RaiseWrite(name);
}

// Opens a gathered file for reading: never through a link when links are not followed (one may
// have been put in its place since), never anything but a regular file (a FIFO put in its
// place would block the reader).
int OpenGathered(const std::string& path, bool followLinks, TArchiveIssue& issue,
                 std::string& detail, std::int64_t& sizeAtOpen) {
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int err = errno;
        issue = err == ENOENT || err == ENOTDIR ? TArchiveIssue::kGone
                : err == ELOOP && !followLinks  ? TArchiveIssue::kLink
                                                : TArchiveIssue::kUnreadable;
        detail = issue == TArchiveIssue::kUnreadable ? std::strerror(err) : "";
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        issue = TArchiveIssue::kNotRegular;
        detail.clear();
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    sizeAtOpen = static_cast<std::int64_t>(st.st_size);
    return fd;
}

// Whether a file read to its end with `read` bytes changed while it was read: its size at
// opening, or now, differs from what was read (tar's "file shrank", "file changed as we read
// it"). `now` gets its size now.
bool ChangedWhileRead(int fd, std::int64_t sizeAtOpen, std::uint64_t read, std::int64_t& now) {
    struct stat st {};
    now = ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    const auto got = static_cast<std::int64_t>(read);
    return sizeAtOpen != got || (now >= 0 && now != got);
}

// The bytes of a file, counted and checksummed as they are read.
class TCountingSource : public TByteSource {
public:
    TCountingSource(int fd, const std::string& name) : file_(fd, name) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        const std::size_t got = file_.Read(buffer, count);
        crc_.Update(buffer, got);
        count_ += got;
        if (count_ > 0xFFFFFFFFu) throw TTooLarge{};
        return got;
    }
    std::uint64_t Count() const { return count_; }
    std::uint32_t Crc() const { return crc_.Value(); }

private:
    TFdSource file_;
    TCrc32 crc_;
    std::uint64_t count_ = 0;
};

// Coded data on its way out: straight to the archive, or kept aside until its header is known.
class TEntrySink : public TByteSink {
public:
    TEntrySink(int fd, std::string name, bool direct)
        : fd_(fd), name_(std::move(name)), direct_(direct) {}
    ~TEntrySink() override {
        if (spill_ >= 0) ::close(spill_);
    }
    void Write(const void* buffer, std::size_t count) override {
        count_ += count;
        if (count_ > 0xFFFFFFFFu) throw TTooLarge{};
        if (direct_) {
            WriteFd(fd_, buffer, count, name_);
            return;
        }
        if (spill_ < 0 && memory_.size() + count <= kSpillMemory) {
            const auto* p = static_cast<const std::uint8_t*>(buffer);
            memory_.insert(memory_.end(), p, p + count);
            return;
        }
        if (spill_ < 0) {
            OpenSpill();
            WriteFd(spill_, memory_.data(), memory_.size(), kSpillName);
            memory_.clear();
            memory_.shrink_to_fit();
        }
        WriteFd(spill_, buffer, count, kSpillName);
    }
    std::uint64_t Count() const { return count_; }
    // Copies what was kept aside to the archive.
    void CopyOut() {
        if (spill_ < 0) {
            WriteFd(fd_, memory_.data(), memory_.size(), name_);
            return;
        }
        if (::lseek(spill_, 0, SEEK_SET) != 0) RaiseWrite(kSpillName);
        std::vector<std::uint8_t> chunk(kCopyChunk);
        for (;;) {
            const ssize_t got = ::read(spill_, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) RaiseWrite(kSpillName);
            if (got == 0) break;
            WriteFd(fd_, chunk.data(), static_cast<std::size_t>(got), name_);
        }
    }

private:
    static constexpr const char* kSpillName = "(temporary file)";
    void OpenSpill() {
        const char* tmp = std::getenv("TMPDIR");
        const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        spill_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (spill_ < 0) {
            std::string pattern = folder + "/.cps-spill-XXXXXX";
            spill_ = ::mkstemp(&pattern[0]);
            if (spill_ >= 0) ::unlink(pattern.c_str());
        }
        if (spill_ < 0) RaiseWrite(folder);
    }

    int fd_;
    std::string name_;
    bool direct_;
    std::uint64_t count_ = 0;
    std::vector<std::uint8_t> memory_;
    int spill_ = -1;
};

void CopyCoder(TCompress& from, TCompress& to, int threads) {
    to.SetBlockSize(from.BlockSize());
    to.SetThreads(threads);
    CopyCoderSettings(from.Huffman(), to.Huffman());
    CopyCoderSettings(from.SlideDic(), to.SlideDic());
}

} // namespace

// One small file coded by a worker.
struct TArchiveBuilder::TCoded {
    bool Done = false;
    bool Ok = false;
    bool TooBig = false;  // it grew past what a worker codes whole: the caller streams it
    bool Changed = false; // its size changed while it was read (stored as read)
    std::int64_t SizeAtOpen = -1, SizeAtEnd = -1;
    TArchiveIssue Issue = TArchiveIssue::kUnreadable;
    std::string Detail;
    TFileHeader Header;
    std::vector<std::uint8_t> Data;
};

int DefaultBuildThreads() {
    return std::min(EffectiveThreads(0), 8);
}

TArchiveBuilder::TArchiveBuilder(TArchiver& archiver, int fd, std::string name)
    : archiver_(archiver), fd_(fd), name_(std::move(name)) {
    struct stat st {};
    seekable_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                ::lseek(fd, 0, SEEK_CUR) != static_cast<off_t>(-1);
}

void TArchiveBuilder::Put(const void* data, std::size_t size) {
    WriteFd(fd_, data, size, name_);
    written_ += static_cast<std::int64_t>(size);
}

void TArchiveBuilder::Store(const TFileHeader& header, const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    PackFileHeader(header, bytes);
    bytes.insert(bytes.end(), data, data + size);
    Put(bytes.data(), bytes.size());
    stored_.push_back(header);
}

void TArchiveBuilder::CodeWhole(TCompress& coder, std::int32_t index, TCoded& result) const {
    result.Header = archiver_.Headers_[static_cast<std::size_t>(index)];
    TFileHeader& h = result.Header;
    std::string rel, error;
    if (!TArchiver::EntryNameToDisk(h.EntryName, rel, error)) {
        result.Issue = TArchiveIssue::kUnsafeName;
        return;
    }
    std::int64_t sizeAtOpen = -1;
    const int fd = OpenGathered(JoinPath(archiver_.BaseFolder_, rel), archiver_.FollowLinks_,
                                result.Issue, result.Detail, sizeAtOpen);
    if (fd < 0) return;
    TFileHandle file(fd);
    TBitStream& in = coder.InStream();
    coder.Clear();
    // Up to twice the limit, so that a file that grew a little since it was gathered still goes
    // whole; beyond that the caller streams it.
    const std::uint64_t cap = 2 * kWholeFile;
    in.SetSize(static_cast<std::int64_t>(std::max<std::uint64_t>(h.FileSize, 4096) + 1));
    std::uint64_t size = 0;
    for (;;) {
        if (size == static_cast<std::uint64_t>(in.Size())) {
            if (size > cap) {
                result.TooBig = true;
                return;
            }
            in.SetSize(static_cast<std::int64_t>(size * 2));
        }
        const ssize_t got =
            ::read(fd, in.Memory() + size, static_cast<std::size_t>(in.Size()) - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result.Issue = TArchiveIssue::kUnreadable;
            result.Detail = std::strerror(errno);
            return;
        }
        if (got == 0) break;
        size += static_cast<std::uint64_t>(got);
    }
    in.SetSize(static_cast<std::int64_t>(size));
    in.SetPosition(0);
    result.SizeAtOpen = sizeAtOpen;
    result.Changed = ChangedWhileRead(fd, sizeAtOpen, size, result.SizeAtEnd);
    h.FileSize = static_cast<std::uint32_t>(size);
    if (h.Compressed) {
        h.PackedSize = static_cast<std::uint32_t>(coder.Encode());
        if (h.HasCrc) {
            TCrc32 crc;
            crc.Update(in.Memory(), static_cast<std::size_t>(size));
            h.Crc = crc.Value();
        } else {
            h.Crc = 0;
        }
        const TBitStream& out = coder.OutStream();
        result.Data.assign(out.Memory(), out.Memory() + h.PackedSize);
    } else {
        h.PackedSize = h.FileSize;
        h.Crc = 0;
        result.Data.assign(in.Memory(), in.Memory() + size);
    }
    coder.Clear();
    result.Ok = true;
}

bool TArchiveBuilder::CodeStreaming(std::int32_t index, TFileHeader& h) {
    h = archiver_.Headers_[static_cast<std::size_t>(index)];
    std::string rel, error;
    if (!TArchiver::EntryNameToDisk(h.EntryName, rel, error)) {
        archiver_.AddMessage(index, h.EntryName, TArchiveIssue::kUnsafeName);
        return false;
    }
    TArchiveIssue issue = TArchiveIssue::kUnreadable;
    std::string detail;
    std::int64_t sizeAtOpen = -1;
    const int fd = OpenGathered(JoinPath(archiver_.BaseFolder_, rel), archiver_.FollowLinks_, issue,
                                detail, sizeAtOpen);
    if (fd < 0) {
        archiver_.AddMessage(index, rel, issue, detail);
        return false;
    }
    TFileHandle file(fd);
    const std::int64_t start = written_;
    std::vector<std::uint8_t> head;
    if (seekable_) {
        PackFileHeader(h, head);
        Put(head.data(), head.size());
    }
    TCountingSource source(fd, rel);
    TEntrySink sink(fd_, name_, seekable_);
    try {
        if (h.Compressed) {
            EncodeBlockStream(archiver_.Compressor(), source, sink);
        } else {
            std::vector<std::uint8_t> chunk(kCopyChunk);
            while (const std::size_t got = source.Read(chunk.data(), chunk.size()))
                sink.Write(chunk.data(), got);
        }
    } catch (const EWriteError&) {
        throw;
    } catch (...) {
        TArchiveIssue why = TArchiveIssue::kUnreadable;
        std::string text;
        try {
            throw;
        } catch (const ECancelled&) {
            throw;
        } catch (const TTooLarge&) {
            why = TArchiveIssue::kTooLarge;
        } catch (const EReadError& e) {
            text = std::strerror(e.SystemError());
        } catch (const std::bad_alloc&) {
            why = TArchiveIssue::kOutOfMemory;
        } catch (const EOutOfMemory&) {
            why = TArchiveIssue::kOutOfMemory;
        } catch (const std::exception& e) {
            text = e.what();
        }
        // Take back what was written of this entry.
        if (seekable_) {
            if (::ftruncate(fd_, static_cast<off_t>(start)) != 0 ||
                ::lseek(fd_, static_cast<off_t>(start), SEEK_SET) != static_cast<off_t>(start))
                RaiseWrite(name_);
            written_ = start;
        }
        archiver_.AddMessage(index, rel, why, text);
        return false;
    }
    std::int64_t now = -1;
    if (ChangedWhileRead(fd, sizeAtOpen, source.Count(), now))
        NoteChanged(index, rel, sizeAtOpen, now, source.Count());
    h.FileSize = static_cast<std::uint32_t>(source.Count());
    h.PackedSize = h.Compressed ? static_cast<std::uint32_t>(sink.Count()) : h.FileSize;
    h.Crc = h.Compressed && h.HasCrc ? source.Crc() : 0;
    head.clear();
    PackFileHeader(h, head);
    if (seekable_) {
        written_ += static_cast<std::int64_t>(sink.Count());
        errno = ENOSPC; // a short write sets none
        if (::pwrite(fd_, head.data(), head.size(), static_cast<off_t>(start)) !=
            static_cast<ssize_t>(head.size()))
            RaiseWrite(name_);
    } else {
        Put(head.data(), head.size());
        sink.CopyOut();
        written_ += static_cast<std::int64_t>(sink.Count());
    }
    stored_.push_back(h);
    return true;
}

void TArchiveBuilder::NoteChanged(std::int32_t index, const std::string& rel,
                                  std::int64_t sizeAtOpen, std::int64_t sizeAtEnd,
                                  std::uint64_t read) {
    archiver_.AddMessage(index, rel, TArchiveIssue::kChanged);
    archiver_.Messages_.back().SizeAtOpen = sizeAtOpen;
    archiver_.Messages_.back().SizeAtEnd = sizeAtEnd;
    archiver_.Messages_.back().SizeRead = static_cast<std::int64_t>(read);
}

std::int32_t TArchiveBuilder::Run() {
    std::vector<TFileHeader>& headers = archiver_.Headers_;
    const auto n = static_cast<std::int32_t>(headers.size());
    const int threads = EffectiveThreads(threads_);
    // A large file's blocks go to threads of the block coder's own, each with a coder pair; the
    // workers keep theirs meanwhile and go on with the small files ahead. Half as many block
    // threads keep the cores as busy with half the extra coders' memory.
    archiver_.Compressor().SetThreads(threads > 1 ? (threads + 1) / 2 : 1);
    std::int32_t files = 0;

    // The workers and their queue (stopped and joined on every way out); slot i holds the
    // result of entry i while it is coded ahead of the writer.
    std::vector<std::unique_ptr<TCoded>> slots(static_cast<std::size_t>(n));
    TWorkQueue<std::int32_t> pool;
    // Codes small file i into its slot, on a worker or on this thread.
    const auto codeSlot = [this, &pool, &slots](TCompress& coder, std::int32_t i) {
        TCoded& slot = *slots[static_cast<std::size_t>(i)];
        try {
            CodeWhole(coder, i, slot);
        } catch (const EOutOfMemory&) {
            slot.Ok = false;
            slot.Issue = TArchiveIssue::kOutOfMemory;
            coder.Clear();
        } catch (const std::bad_alloc&) {
            slot.Ok = false;
            slot.Issue = TArchiveIssue::kOutOfMemory;
            coder.Clear();
        } catch (const std::exception& e) {
            slot.Ok = false;
            slot.Issue = TArchiveIssue::kUnreadable;
            slot.Detail = e.what();
            coder.Clear();
        }
        pool.Finish([&] { slot.Done = true; });
    };
    // `threads` in all: the workers and this thread, which codes queued files too while it
    // waits for the next one to write (on a coder pair of its own, made on first use).
    std::unique_ptr<TCompress> helper;
    if (threads > 1) {
        pool.Start(threads - 1, [this, &pool, &codeSlot] {
            TCompress coder;
            CopyCoder(archiver_.Compressor(), coder, 1);
            for (std::int32_t i = 0; pool.Take(i);) codeSlot(coder, i);
        });
    }

    // Small files are handed out ahead of the writer, within these bounds.
    const std::uint64_t budget = (8u << 20) + static_cast<std::uint64_t>(threads) * (1u << 20);
    const std::int32_t maxAhead = 64 * threads;
    std::uint64_t inFlight = 0;
    std::int32_t handedOut = 0;
    auto small = [&](const TFileHeader& h) { return !h.IsFolder() && h.FileSize <= kWholeFile; };

    for (std::int32_t i = 0; i < n; ++i) {
        if (threads > 1) {
            handedOut = std::max(handedOut, i);
            while (handedOut < n && handedOut - i < maxAhead && inFlight < budget) {
                const TFileHeader& h = headers[static_cast<std::size_t>(handedOut)];
                if (small(h)) {
                    slots[static_cast<std::size_t>(handedOut)] = std::make_unique<TCoded>();
                    inFlight += h.FileSize;
                    pool.Put(handedOut);
                }
                ++handedOut;
            }
        }
        archiver_.Progress(i, n, headers[static_cast<std::size_t>(i)]);
        const TFileHeader gathered = headers[static_cast<std::size_t>(i)];
        std::string rel, error;
        if (gathered.IsFolder()) {
            if (!TArchiver::EntryNameToDisk(gathered.EntryName, rel, error) ||
                !DirectoryExists(JoinPath(archiver_.BaseFolder_, rel))) {
                archiver_.AddMessage(i, rel, TArchiveIssue::kGone);
                continue;
            }
            Store(gathered, nullptr, 0);
            continue;
        }
        std::unique_ptr<TCoded> coded;
        if (threads > 1 && slots[static_cast<std::size_t>(i)]) {
            TCoded& slot = *slots[static_cast<std::size_t>(i)];
            for (std::int32_t j = 0; !pool.Holds([&] { return slot.Done; }) && pool.TryTake(j);) {
                if (!helper) {
                    helper = std::make_unique<TCompress>();
                    CopyCoder(archiver_.Compressor(), *helper, 1);
                }
                codeSlot(*helper, j);
            }
            pool.WaitUntil([&] { return slot.Done; });
            coded = std::move(slots[static_cast<std::size_t>(i)]);
            inFlight -= gathered.FileSize;
        } else if (small(gathered)) {
            coded = std::make_unique<TCoded>();
            CodeWhole(archiver_.Compressor(), i, *coded);
        }
        TFileHeader h;
        if (coded && coded->Ok) {
            if (coded->Changed) {
                TArchiver::EntryNameToDisk(gathered.EntryName, rel, error);
                NoteChanged(i, rel, coded->SizeAtOpen, coded->SizeAtEnd, coded->Header.FileSize);
            }
            Store(coded->Header, coded->Data.data(), coded->Data.size());
            headers[static_cast<std::size_t>(i)] = coded->Header;
            ++files;
        } else if (coded && !coded->TooBig) {
            TArchiver::EntryNameToDisk(gathered.EntryName, rel, error);
            archiver_.AddMessage(i, rel, coded->Issue, coded->Detail);
        } else if (CodeStreaming(i, h)) {
            headers[static_cast<std::size_t>(i)] = h;
            ++files;
        }
    }
    return files;
}

} // namespace cps
