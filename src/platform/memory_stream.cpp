// TMemoryStream over a malloc'd buffer (realloc keeps large loads from being zero-filled twice).
#include "cps/memory_stream.h"

#include "cps/errors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cps {

TMemoryStream::~TMemoryStream() {
    std::free(data_);
}

// Sets the exact allocation and leaves size_ and position_ alone, so a caller that shrinks it
// below size_ must reset them itself, as Clear does.
void TMemoryStream::SetCapacity(std::int64_t capacity) {
    if (capacity == capacity_) return;
    if (capacity <= 0) {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        return;
    }
    if (static_cast<std::uint64_t>(capacity) > SIZE_MAX / 2) throw EOutOfMemory();
    // The result goes into p first: when realloc fails, the old block is still allocated and data_
    // still owns it, so the stream is unchanged after the throw.
    void* p = std::realloc(data_, static_cast<size_t>(capacity));
    if (!p) throw EOutOfMemory();
    data_ = static_cast<std::uint8_t*>(p);
    capacity_ = capacity;
}

void TMemoryStream::Reserve(std::int64_t capacity, std::int64_t ceiling) {
    if (capacity <= capacity_) return;
    std::int64_t grown = capacity_ + capacity_ / 2;
    if (grown < 256) grown = 256;
    if (grown > ceiling) grown = ceiling;
    SetCapacity(grown > capacity ? grown : capacity);
}

void TMemoryStream::SetSize(std::int64_t newSize) {
    if (newSize < 0) newSize = 0;
    // Growth here is exact rather than geometric, and shrinking keeps the allocation.
    if (newSize > capacity_) SetCapacity(newSize);
    size_ = newSize;
    if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::GrowZeroed(std::int64_t newSize) {
    if (newSize <= size_) return;
    Reserve(newSize);
    std::memset(data_ + size_, 0, static_cast<size_t>(newSize - size_));
    size_ = newSize;
}

void TMemoryStream::Clear() {
    SetCapacity(0);
    size_ = 0;
    position_ = 0;
}

void TMemoryStream::ClearKeeping(std::int64_t keep) {
    if (capacity_ > keep) SetCapacity(0);
    size_ = 0;
    position_ = 0;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    if (position_ < 0 || count < 0) return 0;
    std::int64_t n = size_ - position_;
    if (n <= 0) return 0;
    if (n > count) n = count;
    std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    // With a negative position ruled out, the last test refuses just one more case: zero bytes at
    // position 0.
    if (position_ < 0 || count < 0 || position_ + count <= 0) return 0;
    std::int64_t end = position_ + count;
    if (end > size_) {
        Reserve(end);
        size_ = end;
    }
    if (count > 0) std::memmove(data_ + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

void TMemoryStream::LoadFromStream(TMemoryStream& source) {
    source.SetPosition(0);
    std::int64_t n = source.Size();
    if (&source == this) return;
    SetSize(n);
    // Reading straight into data_ bypasses this stream's Write, so its own position_ stays put;
    // the source ends up at its end.
    if (n > 0) source.Read(data_, n);
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    // Only a regular file is loaded: a device (/dev/zero) or a FIFO has no end, or no size,
    // and would be read until memory runs out. O_NONBLOCK keeps the open of a FIFO without a
    // writer from hanging before it can be refused; O_NOCTTY keeps a terminal from becoming
    // ours. Neither changes how a regular file reads.
    // The errors keep the platform's text and carry the system's reason for a front end.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) RaiseFileOpenError(path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A device or a FIFO has no system reason of its own to give.
        const int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
        ::close(fd);
        if (err != 0) RaiseFileOpenError(path, err);
        RaiseFileOpenError(path);
    }
    // Read until end of file: the size from fstat is only a hint (the file may grow).
    std::int64_t hint = static_cast<std::int64_t>(st.st_size);
    TMemoryStream loaded;
    try {
        loaded.SetCapacity(hint > 0 ? hint + 1 : 65536);
        for (;;) {
            if (loaded.size_ == loaded.capacity_) loaded.Reserve(loaded.capacity_ + 1);
            ssize_t got = ::read(fd, loaded.data_ + loaded.size_,
                                 static_cast<size_t>(loaded.capacity_ - loaded.size_));
            if (got < 0) {
                if (errno == EINTR) continue;
                RaiseFileOpenError(path, errno);
            }
            if (got == 0) break;
            loaded.size_ += got;
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    // Like LoadFromStream: the content is replaced, Position stays unless it lies past the end.
    std::int64_t oldPosition = position_;
    SwapContents(loaded);
    position_ = oldPosition > size_ ? size_ : oldPosition;
}

void TMemoryStream::SaveToFile(const std::string& path) const {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) RaiseFileCreateError(path);
    std::int64_t done = 0;
    while (done < size_) {
        // write may take fewer bytes than asked, so the loop continues from done.
        ssize_t put = ::write(fd, data_ + done, static_cast<size_t>(size_ - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            ::close(fd);
            throw EWriteError(Format("ファイル %s に書き込めません", path.c_str()));
        }
        done += put;
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) throw EWriteError(Format("ファイル %s に書き込めません", path.c_str()));
}

void TMemoryStream::SwapContents(TMemoryStream& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(position_, other.position_);
}

} // namespace cps
