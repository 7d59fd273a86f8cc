// The inputs of the cps tool (see input_source.h).
#include "cli/input_source.h"

#include "cli/i18n.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "cps/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cps::cli {

// The returned descriptor belongs to the caller. Every failure after a successful open closes it
// before raising, since the Raise functions throw and nothing else would release it.
int OpenForReading(const std::string& path, bool allowNonRegular, const char* nonRegular,
                   struct stat& st) {
    // Unless it may be read, a FIFO without a writer is refused below rather than waited for
    // here; O_NONBLOCK is taken off again for what is read.
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (allowNonRegular ? 0 : O_NONBLOCK));
    if (fd < 0) RaiseSystemError(Tr("%s: cannot open: %s"), path, errno);
    if (::fstat(fd, &st) != 0) {
        // close() may overwrite errno, so the reason fstat failed is saved first.
        const int error = errno;
        ::close(fd);
        RaiseSystemError(Tr("%s: cannot open: %s"), path, error);
    }
    // Opening a folder read-only succeeds, so it has to be refused here, even when non-regular
    // inputs are allowed.
    if (S_ISDIR(st.st_mode) || (!S_ISREG(st.st_mode) && !allowNonRegular)) {
        ::close(fd);
        RaiseFileError(FileMessage(Tr("%s: cannot open: %s"), path,
                                   S_ISDIR(st.st_mode) ? SystemReason(EISDIR) : nonRegular));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

TInputSource::TInputSource(const std::string& path, bool allowNonRegular) : path_(path) {
    struct stat st;
    if (path == kStdName) {
        fd_ = 0;
        if (::fstat(fd_, &st) != 0) RaiseSystemError(Tr("%s: cannot open: %s"), path, errno);
        if (S_ISDIR(st.st_mode))
            RaiseFileError(FileMessage(Tr("%s: cannot open: %s"), path, SystemReason(EISDIR)));
    } else {
        fd_ =
            OpenForReading(path, allowNonRegular, Tr("not a regular file (use -f to read it)"), st);
    }
    // Only a regular file fills these fields, and standard input redirected from one counts too.
    // For a pipe or terminal sizeHint_ stays -1 and haveIdentity_ false, which BytesExpected,
    // SizeNow and SameFileAs test.
    if (S_ISREG(st.st_mode)) {
        sizeHint_ = static_cast<std::int64_t>(st.st_size);
        // With a size of 1000 and an offset of 400, BytesExpected gives 600. An offset beyond the
        // end is held to the size, so the difference is never negative; a failed seek counts as 0.
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        startOffset_ = at > 0 ? std::min<std::int64_t>(at, sizeHint_) : 0;
        device_ = static_cast<std::uint64_t>(st.st_dev);
        inode_ = static_cast<std::uint64_t>(st.st_ino);
        haveIdentity_ = true;
        mode_ = static_cast<unsigned>(st.st_mode) & 0777;
        timeSeconds_ = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        timeNanoseconds_ = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
        owner_ = static_cast<std::uint32_t>(st.st_uid);
        group_ = static_cast<std::uint32_t>(st.st_gid);
    }
}

TInputSource::~TInputSource() {
    // Descriptor 0 is standard input, which was not opened here and stays open.
    if (fd_ > 0) ::close(fd_);
}

bool TInputSource::IsTerminal() const {
    return fd_ >= 0 && ::isatty(fd_) != 0;
}

// Bytes held by Peek go out first and on their own, so a call may return fewer than `count` in the
// middle of the input. For a positive count only 0 means the end.
std::int64_t TInputSource::Read(void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    if (!peeked_.empty()) {
        const std::size_t n = std::min(peeked_.size(), static_cast<std::size_t>(count));
        std::memcpy(buffer, peeked_.data(), n);
        peeked_.erase(0, n);
        return static_cast<std::int64_t>(n);
    }
    for (;;) {
        ssize_t got = ::read(fd_, buffer, static_cast<std::size_t>(count));
        if (got >= 0) {
            bytesRead_ += got;
            if (TProgressLine* line = TProgressLine::Current()) line->InputRead(bytesRead_);
            return got;
        }
        if (errno != EINTR) RaiseSystemError(Tr("%s: cannot read: %s"), path_, errno);
    }
}

// Reads the descriptor directly, because Read would hand back the bytes already held. The result
// is the buffer itself, so the next Read changes it; it is shorter than `count` at the end of the
// input and may be longer after a larger Peek.
const std::string& TInputSource::Peek(std::size_t count) {
    char buffer[4096];
    while (peeked_.size() < count) {
        const std::size_t ask = std::min(sizeof buffer, count - peeked_.size());
        const ssize_t got = ::read(fd_, buffer, ask);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) RaiseSystemError(Tr("%s: cannot read: %s"), path_, errno);
        if (got == 0) break;
        // Counted when taken from the descriptor; Read does not count these bytes again when it
        // gives them out.
        bytesRead_ += got;
        peeked_.append(buffer, static_cast<std::size_t>(got));
    }
    return peeked_;
}

void TInputSource::ReadAll(TMemoryStream& stream) {
    stream.Clear();
    // One byte beyond a regular file's size, so that the read that sees the end needs no growth.
    const std::int64_t most = kLongestWholeStream + 1;
    std::int64_t allocated = std::min(sizeHint_ >= 0 ? sizeHint_ + 1 : 65536, most);
    std::int64_t size = 0;
    stream.Reserve(allocated);
    for (;;) {
        if (size == most) break;
        // An input of unknown length starts at 65536 bytes and grows to 131072, 196608 and 294912,
        // up to `most`.
        if (size == allocated) {
            // Geometric growth keeps reading a pipe of unknown length linear.
            allocated = std::min(size + (size < 131072 ? 65536 : size / 2), most);
            stream.Reserve(allocated, most);
        }
        // The size covers the whole allocation while Read writes into it, and is then cut back to
        // what arrived.
        stream.SetSize(allocated);
        std::int64_t got = Read(stream.Memory() + size, allocated - size);
        size += got;
        stream.SetSize(size);
        if (got == 0) break;
    }
    stream.SetPosition(0);
    if (TProgressLine* line = TProgressLine::Current()) line->InputComplete(size);
}

// Asks the open descriptor, not the path, so a file renamed or replaced meanwhile is still the one
// measured.
std::int64_t TInputSource::SizeNow() const {
    struct stat st;
    if (sizeHint_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool TInputSource::SameFileAs(const std::string& otherPath) const {
    if (!haveIdentity_) return false;
    struct stat st;
    if (::lstat(otherPath.c_str(), &st) != 0) return false; // a link is replaced, not followed
    // Inode numbers are unique only within a device, so both must agree. A hard link to the input
    // under another name matches as well.
    return static_cast<std::uint64_t>(st.st_dev) == device_ &&
           static_cast<std::uint64_t>(st.st_ino) == inode_;
}

} // namespace cps::cli
