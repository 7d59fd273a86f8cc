// Header bytes, the CRC-32, the entry-by-entry archive reader and the checked decoding of one
// entry's data (see archive_io.h).
//
// The reader applies the scan's rules to each header as it comes (at least one name byte, a
// HeaderSize equal to 28 + NameLength with all of it present, the magic) and steps over the data
// as the scan does: PackedSize bytes when Compressed, FileSize bytes otherwise, whatever the
// folder bit says. It holds one buffer of 64 KiB, so memory does not grow with the archive.
#include "cps/archive_io.h"

#include "cps/block_coder.h"
#include "cps/common.h"
#include "cps/crc32.h"
#include "cps/errors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace cps {

namespace {

constexpr std::size_t kReadBuffer = 65536;
constexpr std::uint32_t kSmallEntry = 1u << 20;

// Writes the low byte first whatever the machine's own byte order: 0x1234 with bytes = 2 gives 34
// 12. bytes may be at most 4, since a 32-bit value can't be shifted by 32 or more.
void PutLE(std::uint8_t* p, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Each byte is widened to unsigned 32 bits before the shift; as a plain int, a top byte of 0x80 or
// more would be shifted into the sign bit.
std::uint32_t GetLE(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[i]} << (8 * i);
    return v;
}

} // namespace

// ---- header bytes and the CRC -------------------------------------------------------------

void PackFileHeader(const TFileHeader& header, std::vector<std::uint8_t>& out) {
    // A negative NameLength takes no room for a name, yet the field itself is still written below
    // as it stands.
    const std::int32_t nameLength = header.NameLength > 0 ? header.NameLength : 0;
    const std::size_t at = out.size();
    // The header is appended to what out already holds. Growing may move the storage, so p is
    // taken only afterwards; the new bytes are zero, which the name's fill relies on.
    out.resize(at + static_cast<std::size_t>(kFileHeaderFixedSize + nameLength));
    std::uint8_t* p = out.data() + at;
    PutLE(p + 0, static_cast<std::uint16_t>(header.HeaderSize), 2);
    std::memcpy(p + 2, header.Magic, 5);
    p[7] = header.Compressed ? 1 : 0;
    PutLE(p + 8, header.PackedSize, 4);
    PutLE(p + 12, header.FileSize, 4);
    p[16] = header.HasCrc ? 1 : 0;
    PutLE(p + 17, header.Crc, 4);
    PutLE(p + 21, header.FileDate, 4);
    p[25] = header.Attributes;
    PutLE(p + 26, static_cast<std::uint16_t>(header.NameLength), 2);
    // Exactly NameLength bytes of the name, zero-filled should the text be shorter.
    std::memcpy(p + kFileHeaderFixedSize, header.EntryName.data(),
                std::min<std::size_t>(header.EntryName.size(), nameLength));
}

// Returns how many of the available bytes the header really used: the fixed part plus the name
// bytes present. With 10 bytes available it returns 10, PackedSize has just its low two bytes and
// the later fields read as zero. The caller compares this count with HeaderSize to find a cut
// header.
std::int32_t UnpackFileHeader(const std::uint8_t* data, std::size_t available,
                              TFileHeader& header) {
    std::uint8_t p[kFileHeaderFixedSize] = {};
    const std::size_t fixed = std::min<std::size_t>(available, kFileHeaderFixedSize);
    std::memcpy(p, data, fixed);
    // The cast to 16 signed bits brings negative values back: stored FF FF becomes -1, not 65535.
    header.HeaderSize = static_cast<std::int16_t>(GetLE(p + 0, 2));
    std::memcpy(header.Magic, p + 2, 5);
    header.Compressed = p[7] != 0;
    header.PackedSize = GetLE(p + 8, 4);
    header.FileSize = GetLE(p + 12, 4);
    header.HasCrc = p[16] != 0;
    header.Crc = GetLE(p + 17, 4);
    header.FileDate = GetLE(p + 21, 4);
    header.Attributes = p[25];
    header.NameLength = static_cast<std::int16_t>(GetLE(p + 26, 2));
    header.EntryName.clear();
    auto count = static_cast<std::int32_t>(fixed);
    if (header.NameLength > 0 && available > kFileHeaderFixedSize) {
        const std::size_t name = std::min<std::size_t>(available - kFileHeaderFixedSize,
                                                       static_cast<std::size_t>(header.NameLength));
        header.EntryName.assign(reinterpret_cast<const char*>(data) + kFileHeaderFixedSize, name);
        count += static_cast<std::int32_t>(name);
    }
    return count;
}

// count holds the bytes that were there, so one comparison covers both a wrong HeaderSize and a
// cut name. With NameLength 5, HeaderSize must be 33; if only 3 name bytes arrived, count is 31
// and the header is refused. As HeaderSize is a signed 16-bit value, a name longer than 32739
// bytes can't pass.
bool HeaderScansSound(const TFileHeader& header, std::int32_t count) {
    return count >= kFileHeaderFixedSize + 1 && count == header.HeaderSize &&
           std::memcmp(header.Magic, kArchiveMagic, 5) == 0;
}

void TCrc32::Update(const void* data, std::size_t size) {
    value_ = Crc32Update(value_, data, size);
}

// ---- reading --------------------------------------------------------------------------------

TArchiveReader::TArchiveReader(int fd, std::string name)
    : fd_(fd), name_(std::move(name)), buffer_(kReadBuffer) {
    struct stat st {};
    // Only a regular file whose position can be asked for counts as seekable; for a pipe or a
    // device SkipRaw reads the bytes through instead.
    seekable_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                ::lseek(fd, 0, SEEK_CUR) != static_cast<off_t>(-1);
}

// The caller's memory stands in for a buffer that is already full, so Fill has nothing to add and
// the end of the memory is the end of the archive. The bytes are not copied and must outlive the
// reader.
TArchiveReader::TArchiveReader(const std::uint8_t* data, std::size_t size)
    : memory_(data), end_(size) {}

// Adds bytes behind the unread ones and returns false when no more will come. There must be room
// left after the move to the front: a read of zero bytes would look like the end of the file. Both
// callers call it only when everything buffered has been used.
bool TArchiveReader::Fill() {
    if (memory_ != nullptr || fd_ < 0) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) return false;
        // A read interrupted by a signal is simply tried again; other errors are reported under
        // the archive's name.
        if (errno != EINTR) RaiseFileReadError(name_, errno);
    }
}

// Returns less than count only when the input ends, as short reads from a pipe are joined here.
// offset_ counts the bytes handed out, not those fetched into the buffer, so it gives the true
// place of a header.
std::size_t TArchiveReader::ReadRaw(void* buffer, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (begin_ == end_ && !Fill()) break;
        const std::size_t n = std::min(count - done, end_ - begin_);
        std::memcpy(out + done, (memory_ ? memory_ : buffer_.data()) + begin_, n);
        begin_ += n;
        done += n;
        offset_ += static_cast<std::int64_t>(n);
    }
    return done;
}

// Takes what is buffered first, then seeks, and reads through whatever a seek can't cover. A
// result below count means the input ended: skipping 100000 with 60000 buffered and 30000 more in
// the file returns 90000.
std::uint64_t TArchiveReader::SkipRaw(std::uint64_t count) {
    std::uint64_t done = std::min<std::uint64_t>(count, end_ - begin_);
    begin_ += static_cast<std::size_t>(done);
    offset_ += static_cast<std::int64_t>(done);
    if (done == count) return done;
    // Here the buffer is used up, so the descriptor's position is the reader's own position and a
    // relative seek lands right.
    if (seekable_) {
        // Seek over the rest, but never past the end of the file.
        struct stat st {};
        // lseek goes beyond the end of a file without an error, so the step is capped by the size;
        // otherwise an entry cut short would seem complete.
        if (::fstat(fd_, &st) == 0) {
            const off_t here = ::lseek(fd_, 0, SEEK_CUR);
            const std::uint64_t left =
                here >= 0 && st.st_size > here ? static_cast<std::uint64_t>(st.st_size - here) : 0;
            const std::uint64_t step = std::min(count - done, left);
            if (::lseek(fd_, static_cast<off_t>(step), SEEK_CUR) != static_cast<off_t>(-1)) {
                begin_ = end_ = 0;
                offset_ += static_cast<std::int64_t>(step);
                return done + step;
            }
        }
    }
    while (done < count) {
        if (begin_ == end_ && !Fill()) break;
        const std::uint64_t n = std::min<std::uint64_t>(count - done, end_ - begin_);
        begin_ += static_cast<std::size_t>(n);
        offset_ += static_cast<std::int64_t>(n);
        done += n;
    }
    return done;
}

// Never reads beyond the entry, so a decoder can't run into the next header. Zero means the
// entry's end if nothing is left, but marks the data short if bytes were still due.
std::size_t TArchiveReader::TDataSource::Read(void* buffer, std::size_t count) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, left_));
    if (n == 0) return 0;
    const std::size_t got = reader_.ReadRaw(buffer, n);
    if (got == 0) short_ = true;
    left_ -= got;
    return got;
}

// Leaves the reader at the next header, however much of the data was read before. False means the
// archive ended inside this entry, whether this skip or an earlier read found that out.
bool TArchiveReader::SkipData() {
    const std::uint64_t left = data_.Left();
    const std::uint64_t skipped = SkipRaw(left);
    data_.Consume(skipped);
    if (skipped < left) data_.MarkShort();
    return !data_.Short();
}

// False stands for both the end of the archive and a bad header; error_ tells them apart, and once
// it is set each later call fails at once.
bool TArchiveReader::Next(TFileHeader& header) {
    if (error_ != TScanError::kNone) return false;
    // The answer is dropped here. After data cut short the next read finds nothing, which looks
    // like a normal end, so a caller who must know asks SkipData before calling Next again.
    SkipData();
    headerOffset_ = offset_;
    std::uint8_t fixed[kFileHeaderFixedSize];
    const std::size_t got = ReadRaw(fixed, sizeof fixed);
    if (got == 0) return false; // the end of the archive, on an entry boundary
    std::vector<std::uint8_t> bytes(fixed, fixed + got);
    if (got == sizeof fixed) {
        const auto nameLength = static_cast<std::int16_t>(GetLE(fixed + 26, 2));
        if (nameLength > 0) {
            bytes.resize(got + static_cast<std::size_t>(nameLength));
            // Trimmed to the bytes that arrived, so that a cut name shows in count.
            bytes.resize(got + ReadRaw(bytes.data() + got, static_cast<std::size_t>(nameLength)));
        }
    }
    const std::int32_t count = UnpackFileHeader(bytes.data(), bytes.size(), header);
    if (!HeaderScansSound(header, count)) {
        const bool complete =
            got == sizeof fixed &&
            (header.NameLength <= 0 || count == kFileHeaderFixedSize + header.NameLength);
        // The magic is judged on the bytes there are: a short file of another kind is no
        // archive cut short.
        const std::size_t magicBytes = got > 2 ? std::min<std::size_t>(got - 2, 5) : 0;
        // Wrong magic goes first, then missing bytes, then a length that doesn't fit. Ten bytes
        // with the right magic give kShortHeader; a complete header with NameLength 5 and
        // HeaderSize 40 gives kBadLength, as does one without a name.
        error_ = std::memcmp(fixed + 2, kArchiveMagic, magicBytes) != 0 ? TScanError::kBadMagic
                 : !complete                                            ? TScanError::kShortHeader
                 : std::memcmp(header.Magic, kArchiveMagic, 5) != 0     ? TScanError::kBadMagic
                                                                        : TScanError::kBadLength;
        return false;
    }
    data_.Reset(header.DataSize());
    ++entries_;
    return true;
}

// ---- one entry's data -----------------------------------------------------------------------

namespace {

// Not derived from Exception, so the handlers for decoding and writing errors let it pass.
struct TOverLimit {};

// Counts, checksums and passes on the decoded bytes; stops the decoder (TOverLimit) as soon as
// it gives more than the header's FileSize, so a hostile entry cannot make it write more.
class TCheckedSink : public TByteSink {
public:
    TCheckedSink(TByteSink& out, std::uint64_t limit) : out_(out), limit_(limit) {}
    void Write(const void* buffer, std::size_t count) override {
        // count_ never exceeds limit_, so the subtraction can't wrap, while adding count first
        // might. With a limit of 10 and 8 bytes passed on, a block of 3 is refused whole.
        if (count > limit_ - count_) throw TOverLimit{};
        crc_.Update(buffer, count);
        try {
            out_.Write(buffer, count);
        } catch (const Exception& e) {
            // Keeps the text because decoder and target both throw Exception; a text here tells
            // DecodeEntryData that the writing failed.
            writeError_ = e.what();
            throw;
        }
        count_ += count;
    }
    std::uint64_t Count() const { return count_; }
    std::uint32_t Crc() const { return crc_.Value(); }
    const std::string& WriteError() const { return writeError_; }

private:
    TByteSink& out_;
    std::uint64_t limit_;
    std::uint64_t count_ = 0;
    TCrc32 crc_;
    std::string writeError_;
};

// Reads to the entry's end, because Short() only turns true once a read finds bytes missing; a
// decoder that stopped early may not have got that far.
void Drain(TByteSource& data) {
    std::uint8_t scratch[4096];
    while (data.Read(scratch, sizeof scratch) > 0) {
    }
}

} // namespace

// The size and CRC verdicts come after the last byte, so out may already hold data when this
// returns false, and the caller must discard it. issue is set only on failure; detail stays empty
// except for decoding and writing errors.
bool DecodeEntryData(TCompress& coder, const TFileHeader& header, TEntryData& data, TByteSink& out,
                     TArchiveIssue& issue, std::string& detail) {
    detail.clear();
    auto fail = [&](TArchiveIssue why) {
        issue = why;
        return false;
    };
    TCheckedSink sink(out, header.FileSize);
    try {
        if (!header.Compressed) {
            std::vector<std::uint8_t> chunk(kReadBuffer);
            for (;;) {
                const std::size_t got = data.Read(chunk.data(), chunk.size());
                if (got == 0) break;
                sink.Write(chunk.data(), got);
            }
        } else {
            // The decoders themselves stop at FileSize too, before a hostile block could make
            // them allocate what it claims.
            // A small entry is decoded on the caller's thread alone: handing its few blocks to
            // other threads would cost more in waking them than it saves.
            struct TLimit {
                TCompress& Coder;
                std::int64_t Saved;
                int Threads;
                // The coder is the caller's and serves further entries, so its settings are put
                // back on every way out, returns and exceptions alike.
                ~TLimit() {
                    Coder.SetDecodeLimit(Saved);
                    Coder.SetThreads(Threads);
                }
            } limit{coder, coder.DecodeLimit(), coder.Threads()};
            coder.SetDecodeLimit(header.FileSize);
            if (header.FileSize <= kSmallEntry) coder.SetThreads(1);
            try {
                DecodeBlockStream(coder, data, sink);
            } catch (const TOverLimit&) {
                throw;
            } catch (const EDecodeLimit&) {
                // Thrown from a handler, this goes to the outer try, so both limits end in the
                // same verdict.
                throw TOverLimit{};
            } catch (const EOutOfMemory&) {
                return fail(TArchiveIssue::kOutOfMemory);
            } catch (const Exception& e) {
                // A failure of the target goes on to the outer handler and becomes kCannotWrite
                // rather than a decoding error.
                if (!sink.WriteError().empty()) throw;
                Drain(data);
                // Missing bytes usually make the decoder fail as well, so the cut archive is named
                // as the cause before the decoder's own message.
                if (data.Short()) return fail(TArchiveIssue::kPastEnd);
                detail = e.what();
                return fail(TArchiveIssue::kCannotDecode);
            } catch (const std::bad_alloc&) {
                return fail(TArchiveIssue::kOutOfMemory);
            }
            Drain(data);
        }
    } catch (const TOverLimit&) {
        Drain(data);
        return fail(data.Short() ? TArchiveIssue::kPastEnd : TArchiveIssue::kSizeMismatch);
    } catch (const Exception& e) {
        detail = sink.WriteError().empty() ? e.what() : sink.WriteError();
        return fail(TArchiveIssue::kCannotWrite);
    }
    // Checked before the size, since a stored entry cut short would also miss FileSize.
    if (data.Short()) return fail(TArchiveIssue::kPastEnd);
    if (sink.Count() != header.FileSize) return fail(TArchiveIssue::kSizeMismatch);
    // Without a stored CRC the header's value is compared with itself and passes. Entries that
    // aren't compressed are judged by size alone.
    const std::uint32_t crc = header.Compressed && header.HasCrc ? sink.Crc() : header.Crc;
    if (header.Compressed && crc != header.Crc) return fail(TArchiveIssue::kCrcMismatch);
    return true;
}

} // namespace cps
