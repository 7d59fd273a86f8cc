// The output policy of the cps tool (see output_sink.h).
//
// Regular outputs go through the library's one temporary file (TTemporaryFile, files.h): a short
// name beside the target, created with O_EXCL|O_NOFOLLOW so that it never clobbers anything nor
// writes through a link, and renamed over the target only once the whole output is written.
// Without -f the rename refuses to replace a target that appeared while the coder ran. A signal
// removes the temporary file before the tool dies (signal_cleanup.h). Nothing is created in the
// system folders /dev, /proc and /sys.
// Devices and FIFOs are opened as they are (O_NOFOLLOW except for the links of /dev, /proc and
// /sys; no O_CREAT, no O_TRUNC) and checked again after opening, so a name swapped for a regular
// file meanwhile is not written in place.
#include "cli/output_sink.h"

#include "cli/file_names.h"
#include "cli/i18n.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "cli/signal_cleanup.h"
#include "cps/errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cps::cli {

namespace {

[[noreturn]] void RaiseExists(const std::string& path) {
    RaiseFileError(AboutFile(Tr("%s: already exists; use -f to replace it"), path));
}

} // namespace

TOutputSink::TOutputSink(const std::string& path, bool force, const TInputSource* input)
    : path_(path), force_(force) {
    if (path == kStdName) {
        toStdout_ = true;
        fd_ = 1;
        return;
    }
    if (input && input->SameFileAs(path)) {
        RaiseFileError(AboutFile(Tr("%s: is the input file itself; name another output"), path));
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) RaiseCreateError(path, errno);
        CreateTemporary();
        return;
    }
    switch (st.st_mode & S_IFMT) {
    case S_IFREG:
        if (!force) RaiseExists(path);
        CreateTemporary();
        return;
    case S_IFLNK: {
        // The links of the system folders (/dev/stdout, /dev/fd/N, /proc/self/fd/N) are the
        // system's, never replaced: one that leads to a device or a pipe is written into as
        // the device itself would be, any other is refused, -f or not.
        const std::string system = SystemFolderOf(path);
        if (!system.empty()) {
            struct stat target;
            if (::stat(path.c_str(), &target) == 0 &&
                (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode))) {
                OpenDirect(O_WRONLY | O_NOCTTY | O_CLOEXEC);
                return;
            }
            RaiseFileError(FileMessage(Tr("%s: a link of the system folder %s, not replaced; "
                                          "name another output, or - for standard output"),
                                       path, system, true));
        }
        // Any other link is replaced by the new file, never written through.
        if (!force) {
            RaiseFileError(
                AboutFile(Tr("%s: is a symbolic link; use -f to replace the link with the output"),
                          path, true));
        }
        CreateTemporary();
        return;
    }
    case S_IFCHR:
    case S_IFIFO:
        OpenDirect(O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        return;
    case S_IFDIR:
        RaiseCreateError(path, EISDIR);
    default: // a block device, a socket
        RaiseFileError(FileMessage(Tr("%s: cannot create: %s"), path,
                                   Tr("not a regular file, a character device or a FIFO"), true));
    }
}

TOutputSink::TOutputSink(TInputSource& expected) : path_(expected.Path()) {
    expected_ = &expected;
}

void TOutputSink::RaiseDifferent() const {
    RaiseFileError(AboutFile(Tr("%s: the encoded output does not decode to the input"), path_));
}

void TOutputSink::Compare(const char* data, std::int64_t count) {
    char buffer[65536];
    while (count > 0) {
        const std::int64_t got =
            expected_->Read(buffer, std::min<std::int64_t>(count, sizeof buffer));
        if (got == 0 || std::memcmp(buffer, data, static_cast<std::size_t>(got)) != 0)
            RaiseDifferent();
        data += got;
        count -= got;
        written_ += got;
    }
}

void TOutputSink::OpenDirect(int flags) {
    fd_ = ::open(path_.c_str(), flags);
    if (fd_ < 0) RaiseCreateError(path_, errno);
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // Swapped for something else since it was looked at: write nothing into it.
        ::close(fd_);
        fd_ = -1;
        RaiseCreateError(path_, EEXIST);
    }
}

void TOutputSink::CreateTemporary() {
    const std::string system = SystemFolderOf(path_);
    if (!system.empty())
        RaiseFileError(FileMessage(Tr("%s: nothing is created in the system folder %s; name "
                                      "another output, or - for standard output"),
                                   path_, system, true));
    InstallSignalCleanup();
    if (!temp_.CreateBeside(path_)) RaiseCreateError(path_, errno);
    fd_ = temp_.Fd();
    direct_ = false;
}

TOutputSink::~TOutputSink() {
    if (!committed_) Discard();
}

bool TOutputSink::IsTerminal() const {
    return !expected_ && fd_ >= 0 && ::isatty(fd_) != 0;
}

void TOutputSink::Discard() noexcept {
    if (toStdout_ || expected_) return;
    if (direct_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    temp_.Discard();
}

void TOutputSink::Write(const void* data, std::int64_t count) {
    const char* p = static_cast<const char*>(data);
    if (expected_) return Compare(p, count);
    while (count > 0) {
        ssize_t put = ::write(fd_, p, static_cast<std::size_t>(count));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) RaiseWriteError(path_, put < 0 ? errno : ENOSPC);
        p += put;
        count -= put;
        written_ += put;
    }
    if (TProgressLine* line = TProgressLine::Current()) line->OutputWritten(written_);
}

void TOutputSink::SetFileTime(std::int64_t seconds, std::uint32_t nanoseconds) {
    haveTime_ = true;
    timeSeconds_ = seconds;
    timeNanoseconds_ = nanoseconds;
}

void TOutputSink::SetFileOwner(std::uint32_t owner, std::uint32_t group) {
    haveOwner_ = true;
    owner_ = owner;
    group_ = group;
}

void TOutputSink::Commit() {
    if (committed_) return;
    if (expected_) {
        char byte;
        if (expected_->Read(&byte, 1) != 0) RaiseDifferent();
        committed_ = true;
        return;
    }
    if (IsDirect()) {
        if (!toStdout_ && fd_ >= 0 && ::close(fd_) != 0) {
            fd_ = -1;
            RaiseWriteError(path_, errno);
        }
        if (!toStdout_) fd_ = -1;
        committed_ = true;
        return;
    }
    const int fd = fd_;
    fd_ = -1;
    mode_t mode = static_cast<mode_t>(mode_);
    if (mode_ < 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // Best effort, as cp -p does: a file system without modes or times leaves the temporary
    // file's owner-only mode, never a wider one. The owner first, since a change of owner
    // clears the set-user-ID bits that fchmod then sets.
    if (haveOwner_) {
        // Only what differs: an unprivileged user can give a file a group of its own but
        // not an owner other than itself.
        const uid_t owner = owner_ == ::geteuid() ? static_cast<uid_t>(-1) : owner_;
        if (::fchown(fd, owner, group_) != 0 && owner != static_cast<uid_t>(-1))
            (void)::fchown(fd, static_cast<uid_t>(-1), group_);
    }
    (void)::fchmod(fd, mode);
    if (haveTime_) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(timeSeconds_);
        times[1].tv_nsec = static_cast<long>(timeNanoseconds_);
        (void)::futimens(fd, times);
    }
    if (!temp_.Close()) RaiseWriteError(path_, errno);
    if (!temp_.Commit(NameOf(path_), force_)) {
        if (errno == EEXIST && existsFormat_) RaiseFileError(AboutFile(existsFormat_, path_));
        if (errno == EEXIST) RaiseExists(path_);
        RaiseCreateError(path_, errno);
    }
    committed_ = true;
}

} // namespace cps::cli
