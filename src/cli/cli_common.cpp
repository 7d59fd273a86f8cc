// The file layer and the failure handling of the cps tool.
//
// Regular outputs go through a temporary file beside the target ("." + name + random suffix),
// created with O_EXCL so that it never clobbers anything, and renamed over the target only once
// the whole output is written. Without -f the rename refuses to replace a target that appeared
// while the coder ran (renameat2 RENAME_NOREPLACE, or link + unlink where the file system lacks
// it). An interrupt (SIGINT, SIGTERM, SIGHUP) removes the temporary file before the tool dies.
// Devices and FIFOs are opened as they are (O_NOFOLLOW except for the links of /dev, /proc and
// /sys; no O_CREAT, no O_TRUNC) and checked again after opening, so a name swapped for a regular
// file meanwhile is not written in place.
#include "cli/cli_common.h"

#include "cli/progress_line.h"
#include "cps/errors.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace cps::cli {

namespace {

// RunApp returns this when a command ends without an exception. A caught failure returns its own
// status instead, whatever was set here.
int exitStatus = kExitOk;

[[noreturn]] void RaiseExists(const std::string& path) {
    RaiseFileError(AboutFile(Tr("%s: already exists; use -f to replace it"), path));
}

// --- removal of the temporary file on interrupts -----------------------------------------
// One output is open at a time; its temporary name sits in a fixed buffer so that the signal
// handler only calls async-signal-safe functions (unlink, signal, raise).
char pendingTemp[4096];
// True while pendingTemp holds a complete name. The signal handler tests it before it touches the
// buffer, so a writer must lower it before changing the name.
std::atomic<bool> pendingSet{false};

extern "C" void RemovePendingTemp(int signal) {
    if (pendingSet.load()) ::unlink(pendingTemp);
    // Restoring the default action and raising the signal again lets the process die of the signal
    // itself, so the calling shell sees an interrupted command and not an ordinary exit status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void SetPendingTemp(const std::string& path) {
    static bool installed = false;
    // The terminating zero has to fit as well, so the longest name registered is 4095 bytes.
    if (path.size() >= sizeof pendingTemp) return;
    // Lowered during the copy: a signal that arrives halfway must not unlink a half-written name.
    pendingSet.store(false);
    std::memcpy(pendingTemp, path.c_str(), path.size() + 1);
    pendingSet.store(true);
    if (!installed) {
        installed = true;
        for (int s : {SIGINT, SIGTERM, SIGHUP}) {
            // std::signal returns the previous handler. SIG_IGN means the tool was started with
            // this signal ignored, as nohup does for SIGHUP, and that choice is put back.
            if (std::signal(s, RemovePendingTemp) == SIG_IGN) std::signal(s, SIG_IGN);
        }
    }
}

void ClearPendingTemp() {
    pendingSet.store(false);
}

// "out/a.txt" gives "out", "a.txt" gives "." and "/a.txt" gives "/", so a "/" and a name can be
// appended to the result.
std::string FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The deepest selected (sub)command, and its path of names for the usage line.
const CLI::App* SelectedCommand(const CLI::App& app, std::string& path) {
    const CLI::App* current = &app;
    path = app.get_name();
    for (;;) {
        // Follows the parsed subcommands one level at a time. For `archive create` the loop passes
        // archive, stops at create, and path ends in " archive create".
        std::vector<CLI::App*> selected = current->get_subcommands();
        const CLI::App* next = nullptr;
        for (const CLI::App* sub : selected) {
            if (!sub->get_name().empty()) next = sub; // skip option groups (nameless)
        }
        if (!next) return current;
        current = next;
        path += " " + current->get_name();
    }
}

class THelpFormatter : public CLI::Formatter {
public:
    THelpFormatter() {
        label("Usage", Tr("Usage"));
        label("Positionals", Tr("Positionals"));
        label("REQUIRED", Tr("REQUIRED"));
    }

    std::string make_expanded(const CLI::App* sub) const override {
        // Option groups reach the formatter as nameless subcommands. Real commands keep the
        // library's layout; groups are laid out below as a heading with their options.
        if (!sub->get_name().empty()) return CLI::Formatter::make_expanded(sub);
        std::string out = "\n" + sub->get_group() + ":\n";
        if (!sub->get_description().empty()) out += "  " + sub->get_description() + "\n";
        for (const CLI::Option* option : sub->get_options()) {
            // CLI11 hides an option whose group is empty, and the help flag is not repeated in
            // each section.
            if (option == sub->get_help_ptr() || option->get_group().empty()) continue;
            out += make_option(option, false);
        }
        return out;
    }
};

int ReportUsage(const CLI::App& app, const std::string& message) {
    std::string path;
    const CLI::App* command = SelectedCommand(app, path);
    PrintError(message);
    auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(command->get_formatter());
    if (formatter) std::cerr << formatter->make_usage(command, path);
    std::cerr << Format(Tr("Run '%s --help' for more information.\n"), path.c_str());
    return kExitUsage;
}

std::string OutOfMemoryMessage(const std::string& path) {
    return path.empty() ? std::string(Tr("out of memory"))
                        : AboutFile(Tr("%s: out of memory"), path);
}

// The message of the exception being handled, about `path` (none: a failure of the run as a
// whole). Called only inside a catch block.
std::string CurrentFailure(const std::string& path) {
    try {
        throw;
    } catch (const TCommandError& e) {
        return e.what();
    } catch (const EOutOfMemory&) {
        return OutOfMemoryMessage(path);
    } catch (const std::bad_alloc&) {
        return OutOfMemoryMessage(path);
    } catch (const Exception& e) {
        // The library's fixed messages, exactly as it words them.
        return path.empty() ? e.Message() : DataErrorMessage(path, e.Message());
    } catch (const std::exception& e) {
        return path.empty() ? std::string(e.what()) : DataErrorMessage(path, e.what());
    }
}

// What remains of `text` after `prefix`, or nothing when it does not start so.
bool After(const std::string& text, const std::string& prefix, std::string& rest) {
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    rest = text.substr(prefix.size());
    return true;
}

bool Before(const std::string& text, const std::string& suffix, std::string& rest) {
    if (text.size() < suffix.size() ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    rest = text.substr(0, text.size() - suffix.size());
    return true;
}

// The argument parser words its refusals in English; those the tool's options can meet are
// said again from the catalogue, so that a usage error is in the user's language like every
// other message. (Refusals of the tool's own checks, RangeOf and OneOf, are already.)
std::string ParseErrorText(const CLI::App& app, const CLI::ParseError& e) {
    const std::string what = e.what();
    std::string rest;
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        if (After(what, "The following argument was not expected: ", rest))
            return Format(Tr("unexpected argument: %s"), rest.c_str());
        if (After(what, "The following arguments were not expected: ", rest))
            return Format(Tr("unexpected arguments: %s"), rest.c_str());
    } else if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        if (what == "A subcommand is required") {
            std::string path;
            const CLI::App* command = SelectedCommand(app, path);
            // A word where the command's name belongs names none of its commands.
            const std::vector<std::string> left = command->remaining();
            if (!left.empty() && !left.front().empty() && left.front()[0] != '-')
                return Format(Tr("unknown command %s (the commands: %s)"), left.front().c_str(),
                              CommandList(*command).c_str());
            return Format(Tr("a command is required (the commands: %s)"),
                          CommandList(*command).c_str());
        }
        if (Before(what, " is required", rest)) return Format(Tr("%s is required"), rest.c_str());
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        // "NAME: 1 required TYPE missing": an option given last, without its value.
        const std::size_t colon = what.find(": ");
        if (colon != std::string::npos && what.find(" required ", colon) != std::string::npos &&
            Before(what, " missing", rest))
            return Format(Tr("%s needs a value"), what.substr(0, colon).c_str());
    } else if (dynamic_cast<const CLI::ConversionError*>(&e)) {
        std::string name;
        if (Before(what, ": too many inputs for a flag", name) ||
            Before(what, ": Should be true/false or a number", name))
            return Format(Tr("%s takes no value"), name.c_str());
        if (After(what, "Could not convert: ", rest)) {
            const std::size_t equals = rest.find(" = ");
            if (equals != std::string::npos)
                return Format(Tr("%s: %s is not allowed"), rest.substr(0, equals).c_str(),
                              rest.substr(equals + 3).c_str());
        }
    }
    return what;
}

} // namespace

// --- option checks ------------------------------------------------------------------------

CLI::Validator RangeOf(int lo, int hi, int step) {
    const std::string allowed =
        step > 1 ? Format(Tr("%d..%d, a multiple of %d"), lo, hi, step) : Format("%d..%d", lo, hi);
    return CLI::Validator(
        [lo, hi, step, allowed](std::string& text) -> std::string {
            std::size_t used = 0;
            long value = 0;
            try {
                value = std::stol(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != text.size() || value < lo || value > hi || value % step != 0)
                return Format(Tr("%s is not allowed (allowed: %s)"), text.c_str(), allowed.c_str());
            return std::string();
        },
        allowed);
}

CLI::Validator OneOf(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
    const std::string shown = "{" + list + "}";
    return CLI::Validator(
        [names, shown](std::string& text) -> std::string {
            if (std::find(names.begin(), names.end(), text) != names.end()) return std::string();
            return Format(Tr("%s is not allowed (allowed: %s)"), text.c_str(), shown.c_str());
        },
        shown);
}

// --- inputs -------------------------------------------------------------------------------

int OpenForReading(const std::string& path, bool allowNonRegular, const char* nonRegular,
                   struct stat& st) {
    // Unless it may be read, a FIFO without a writer is refused below rather than waited for
    // here; O_NONBLOCK is taken off again for what is read.
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (allowNonRegular ? 0 : O_NONBLOCK));
    if (fd < 0) RaiseSystemError(Tr("%s: cannot open: %s"), path, errno);
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        RaiseSystemError(Tr("%s: cannot open: %s"), path, error);
    }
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
    if (S_ISREG(st.st_mode)) {
        sizeHint_ = static_cast<std::int64_t>(st.st_size);
        device_ = static_cast<std::uint64_t>(st.st_dev);
        inode_ = static_cast<std::uint64_t>(st.st_ino);
        haveIdentity_ = true;
        mode_ = static_cast<unsigned>(st.st_mode) & 0777;
        timeSeconds_ = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        timeNanoseconds_ = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    }
}

TInputSource::~TInputSource() {
    if (fd_ > 0) ::close(fd_);
}

bool TInputSource::IsTerminal() const {
    return fd_ >= 0 && ::isatty(fd_) != 0;
}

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

const std::string& TInputSource::Peek(std::size_t count) {
    char buffer[4096];
    while (peeked_.size() < count) {
        const std::size_t ask = std::min(sizeof buffer, count - peeked_.size());
        const ssize_t got = ::read(fd_, buffer, ask);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) RaiseSystemError(Tr("%s: cannot read: %s"), path_, errno);
        if (got == 0) break;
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
        if (size == allocated) {
            // Geometric growth keeps reading a pipe of unknown length linear.
            allocated = std::min(size + (size < 131072 ? 65536 : size / 2), most);
            stream.Reserve(allocated, most);
        }
        stream.SetSize(allocated);
        std::int64_t got = Read(stream.Memory() + size, allocated - size);
        size += got;
        stream.SetSize(size);
        if (got == 0) break;
    }
    stream.SetPosition(0);
    if (TProgressLine* line = TProgressLine::Current()) line->InputComplete(size);
}

bool TInputSource::SameFileAs(const std::string& otherPath) const {
    if (!haveIdentity_) return false;
    struct stat st;
    if (::lstat(otherPath.c_str(), &st) != 0) return false; // a link is replaced, not followed
    return static_cast<std::uint64_t>(st.st_dev) == device_ &&
           static_cast<std::uint64_t>(st.st_ino) == inode_;
}

// --- outputs ------------------------------------------------------------------------------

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
    const std::string prefix = FolderOf(path_) + "/." + NameOf(path_) + ".";
    static unsigned counter = 0;
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long stamp =
            static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, "%06lx%u.tmp",
                      (stamp ^ (static_cast<unsigned long>(::getpid()) << 20)) & 0xFFFFFF,
                      counter++);
        std::string candidate = prefix + suffix;
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            tempPath_ = candidate;
            direct_ = false;
            SetPendingTemp(tempPath_);
            return;
        }
        error = errno;
        if (error != EEXIST && error != EINTR) break;
    }
    RaiseCreateError(path_, error);
}

TOutputSink::~TOutputSink() {
    if (!committed_) Discard();
}

bool TOutputSink::IsTerminal() const {
    return !expected_ && fd_ >= 0 && ::isatty(fd_) != 0;
}

void TOutputSink::Discard() noexcept {
    if (toStdout_ || expected_) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    ClearPendingTemp();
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
    int fd = fd_;
    fd_ = -1;
    mode_t mode = static_cast<mode_t>(mode_);
    if (mode_ < 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // Best effort, as cp -p does: a file system without modes or times leaves the temporary
    // file's owner-only mode, never a wider one.
    (void)::fchmod(fd, mode);
    if (haveTime_) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(timeSeconds_);
        times[1].tv_nsec = static_cast<long>(timeNanoseconds_);
        (void)::futimens(fd, times);
    }
    if (::close(fd) != 0) RaiseWriteError(path_, errno);
    if (force_) {
        if (::rename(tempPath_.c_str(), path_.c_str()) != 0) RaiseCreateError(path_, errno);
    } else if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, path_.c_str(),
                           RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) RaiseExists(path_);
        if (errno != EINVAL && errno != ENOSYS) RaiseCreateError(path_, errno);
        // No RENAME_NOREPLACE on this file system: link refuses an existing name as well.
        if (::link(tempPath_.c_str(), path_.c_str()) != 0) {
            if (errno == EEXIST) RaiseExists(path_);
            RaiseCreateError(path_, errno);
        }
        ::unlink(tempPath_.c_str());
    }
    tempPath_.clear();
    ClearPendingTemp();
    committed_ = true;
}

// --- names, statuses, the run -------------------------------------------------------------

bool EndsInEncodedExtension(const std::string& path) {
    const std::string name = NameOf(path);
    const std::size_t n = std::strlen(kEncodedExtension);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, kEncodedExtension) == 0;
}

bool HasEncodedExtension(const std::string& path) {
    return EndsInEncodedExtension(path) && NameOf(path).size() > std::strlen(kEncodedExtension);
}

std::string DefaultEncodedName(const std::string& input) {
    if (input == kStdName) return kStdName;
    return input + kEncodedExtension;
}

std::string DefaultDecodedName(const std::string& input) {
    if (input == kStdName) return kStdName;
    if (EndsInEncodedExtension(input) && !HasEncodedExtension(input)) {
        RaiseFileError(AboutFile(Tr("%s: the name is only \".enc\", with nothing before it to "
                                    "name the output; name the output with -o"),
                                 input));
    }
    if (!HasEncodedExtension(input)) {
        RaiseFileError(AboutFile(Tr("%s: the name does not end in \".enc\", so there is no "
                                    "output name to derive; name the output with -o"),
                                 input));
    }
    return input.substr(0, input.size() - std::strlen(kEncodedExtension));
}

std::string SystemFolderOf(const std::string& path) {
    char* real = ::realpath(FolderOf(path).c_str(), nullptr);
    if (!real) return std::string(); // a folder that does not exist: creating says so
    const std::string folder = real;
    std::free(real);
    for (const char* system : {"/dev", "/proc", "/sys"}) {
        const std::size_t n = std::strlen(system);
        const bool inside =
            folder.compare(0, n, system) == 0 && (folder.size() == n || folder[n] == '/');
        if (inside && folder.rfind("/dev/shm", 0) != 0) return folder;
    }
    return std::string();
}

void RefuseSystemFolder(const std::string& derivedOutput) {
    const std::string folder = SystemFolderOf(derivedOutput);
    if (!folder.empty()) {
        RaiseFileError(
            FileMessage(Tr("%s: not written into the system folder %s; name the output with -o"),
                        derivedOutput, folder, true));
    }
}

int RunForFile(const std::string& path, const std::function<void()>& work) {
    try {
        work();
        return kExitOk;
    } catch (const TUsageError&) {
        throw;
    } catch (...) {
        PrintError(CurrentFailure(path));
        return kExitFailure;
    }
}

void InstallHelpFormatter(CLI::App& app) {
    app.formatter(std::make_shared<THelpFormatter>());
}

void TranslateHeadings(CLI::App& app) {
    // The parser's default headings, which every option and command carries from its creation.
    for (CLI::Option* option : app.get_options()) {
        if (option->get_group() == "Options") option->group(Tr("Options"));
    }
    for (CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (!sub->get_name().empty() && sub->get_group() == "Subcommands")
            sub->group(Tr("Subcommands"));
        TranslateHeadings(*sub);
    }
}

std::string OptionGroupName(const std::string& set) {
    return Format(Tr("%s options"), set.c_str());
}

void SetExitStatus(int status) {
    exitStatus = std::max(exitStatus, status);
}

std::string CommandList(const CLI::App& app) {
    std::string list;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name().empty()) continue;
        list += (list.empty() ? "" : ", ") + sub->get_name();
    }
    return list;
}

const CLI::App* FindCommand(const CLI::App& app, const std::string& name) {
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (!sub->get_name().empty() && sub->check_name(name)) return sub;
    }
    return nullptr;
}

std::string VersionText() {
    return std::string("cps ") + CPS_VERSION;
}

int RunApp(CLI::App& app, int argc, const char* const* argv) {
    try {
        if (argc > 1 && argv[1][0] != '-' && !FindCommand(app, argv[1])) {
            return ReportUsage(app, Format(Tr("unknown command %s (the commands: %s)"), argv[1],
                                           CommandList(app).c_str()));
        }
        app.parse(argc, argv);
        return exitStatus;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e); // --help and friends
        return ReportUsage(app, ParseErrorText(app, e));
    } catch (const TUsageError& e) {
        return ReportUsage(app, e.what());
    } catch (...) {
        PrintError(CurrentFailure(""));
    }
    return kExitFailure;
}

} // namespace cps::cli
