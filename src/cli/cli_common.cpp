// The file layer and the failure handling of the cps tool.
//
// Outputs go through a temporary file beside the target ("." + name + random suffix), created
// with O_EXCL so that it never clobbers anything, and renamed over the target only once the
// whole output is written. Without -f the rename refuses to replace a target that appeared
// while the coder ran (renameat2 RENAME_NOREPLACE, or link + unlink where the file system lacks
// it). An interrupt (SIGINT, SIGTERM, SIGHUP) removes the temporary file before the tool dies.
#include "cli/cli_common.h"

#include "cps/errors.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace cps::cli {

namespace {

int exitStatus = kExitOk;

[[noreturn]] void RaiseWriteError(const std::string& path) {
    throw EWriteError(Format("ファイル %s に書き込めません", path.c_str()));
}

// --- removal of the temporary file on interrupts -----------------------------------------
// One output is open at a time; its temporary name sits in a fixed buffer so that the signal
// handler only calls async-signal-safe functions (unlink, signal, raise).
char pendingTemp[4096];
std::atomic<bool> pendingSet{false};

extern "C" void RemovePendingTemp(int signal) {
    if (pendingSet.load()) ::unlink(pendingTemp);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void SetPendingTemp(const std::string& path) {
    static bool installed = false;
    if (path.size() >= sizeof pendingTemp) return;
    pendingSet.store(false);
    std::memcpy(pendingTemp, path.c_str(), path.size() + 1);
    pendingSet.store(true);
    if (!installed) {
        installed = true;
        for (int s : {SIGINT, SIGTERM, SIGHUP}) {
            if (std::signal(s, RemovePendingTemp) == SIG_IGN) std::signal(s, SIG_IGN);
        }
    }
}

void ClearPendingTemp() {
    pendingSet.store(false);
}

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

bool EndsWithEnc(const std::string& name) {
    const std::size_t n = std::strlen(kEncodedExtension);
    if (name.size() < n) return false;
    return strcasecmp(name.c_str() + name.size() - n, kEncodedExtension) == 0;
}

// The deepest selected (sub)command, and its path of names for the usage line.
const CLI::App* SelectedCommand(const CLI::App& app, std::string& path) {
    const CLI::App* current = &app;
    path = app.get_name();
    for (;;) {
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
    std::string make_expanded(const CLI::App* sub) const override {
        if (!sub->get_name().empty()) return CLI::Formatter::make_expanded(sub);
        std::string out = "\n" + sub->get_group() + ":\n";
        if (!sub->get_description().empty()) out += "  " + sub->get_description() + "\n";
        for (const CLI::Option* option : sub->get_options()) {
            if (option == sub->get_help_ptr() || option->get_group().empty()) continue;
            out += make_option(option, false);
        }
        return out;
    }
};

int ReportUsage(const CLI::App& app, const std::string& message) {
    std::string path;
    const CLI::App* command = SelectedCommand(app, path);
    std::cerr << "cps: " << message << "\n";
    auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(command->get_formatter());
    if (formatter) std::cerr << formatter->make_usage(command, path);
    std::cerr << "Run '" << path << " --help' for more information.\n";
    return kExitUsage;
}

} // namespace

// --- inputs -------------------------------------------------------------------------------

TInputSource::TInputSource(const std::string& path) : path_(path) {
    if (path == kStdName) {
        fd_ = 0;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) RaiseFileOpenError(path);
    }
    struct stat st;
    if (::fstat(fd_, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            if (fd_ > 0) ::close(fd_);
            fd_ = -1;
            RaiseFileOpenError(path);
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
}

TInputSource::~TInputSource() {
    if (fd_ > 0) ::close(fd_);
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
            return got;
        }
        if (errno != EINTR) RaiseFileOpenError(path_);
    }
}

const std::string& TInputSource::Peek(std::size_t count) {
    char buffer[4096];
    while (peeked_.size() < count) {
        const std::size_t ask = std::min(sizeof buffer, count - peeked_.size());
        ssize_t got = ::read(fd_, buffer, ask);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) RaiseFileOpenError(path_);
        if (got == 0) break;
        bytesRead_ += got;
        peeked_.append(buffer, static_cast<std::size_t>(got));
    }
    return peeked_;
}

void TInputSource::ReadAll(TMemoryStream& stream) {
    stream.Clear();
    // One byte beyond a regular file's size, so that the read that sees the end needs no growth.
    std::int64_t allocated = sizeHint_ >= 0 ? sizeHint_ + 1 : 65536;
    std::int64_t size = 0;
    stream.Reserve(allocated);
    for (;;) {
        if (size == allocated) {
            // Geometric growth keeps reading a pipe of unknown length linear.
            allocated = size + (size < 131072 ? 65536 : size / 2);
            stream.Reserve(allocated);
        }
        stream.SetSize(allocated);
        std::int64_t got = Read(stream.Memory() + size, allocated - size);
        size += got;
        stream.SetSize(size);
        if (got == 0) break;
    }
    stream.SetPosition(0);
}

bool TInputSource::SameFileAs(const std::string& otherPath) const {
    if (!haveIdentity_) return false;
    struct stat st;
    if (::stat(otherPath.c_str(), &st) != 0) return false;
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
        throw TCommandError("the output " + path +
                            " is the input file itself; name another output");
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) RaiseFileCreateError(path);
        if (!force) throw TCommandError(path + " already exists; use -f to replace it");
    }

    const std::string prefix = FolderOf(path) + "/." + NameOf(path) + ".";
    static unsigned counter = 0;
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
            SetPendingTemp(tempPath_);
            return;
        }
        if (errno != EEXIST && errno != EINTR) break;
    }
    RaiseFileCreateError(path);
}

TOutputSink::~TOutputSink() {
    if (!committed_) Discard();
}

void TOutputSink::Discard() noexcept {
    if (toStdout_) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    ClearPendingTemp();
}

void TOutputSink::Write(const void* data, std::int64_t count) {
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t put = ::write(fd_, p, static_cast<std::size_t>(count));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) RaiseWriteError(path_);
        p += put;
        count -= put;
        written_ += put;
    }
}

void TOutputSink::SetFileTime(std::int64_t seconds, std::uint32_t nanoseconds) {
    haveTime_ = true;
    timeSeconds_ = seconds;
    timeNanoseconds_ = nanoseconds;
}

void TOutputSink::Commit() {
    if (committed_) return;
    if (toStdout_) {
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
    // Best effort, as a copy keeps what the file system allows: a file system without modes or
    // times leaves the temporary file's owner-only mode, never a wider one.
    (void)::fchmod(fd, mode);
    if (haveTime_) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(timeSeconds_);
        times[1].tv_nsec = static_cast<long>(timeNanoseconds_);
        (void)::futimens(fd, times);
    }
    if (::close(fd) != 0) RaiseWriteError(path_);
    if (force_) {
        if (::rename(tempPath_.c_str(), path_.c_str()) != 0) RaiseFileCreateError(path_);
    } else if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, path_.c_str(),
                           RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) throw TCommandError(path_ + " already exists; use -f to replace it");
        if (errno != EINVAL && errno != ENOSYS) RaiseFileCreateError(path_);
        // No RENAME_NOREPLACE on this file system: link refuses an existing name as well.
        if (::link(tempPath_.c_str(), path_.c_str()) != 0) {
            if (errno == EEXIST) {
                throw TCommandError(path_ + " already exists; use -f to replace it");
            }
            RaiseFileCreateError(path_);
        }
        ::unlink(tempPath_.c_str());
    }
    tempPath_.clear();
    ClearPendingTemp();
    committed_ = true;
}

// --- names, statuses, the run -------------------------------------------------------------

std::string DefaultEncodedName(const std::string& input) {
    if (input == kStdName) return kStdName;
    return input + kEncodedExtension;
}

std::string DefaultDecodedName(const std::string& input) {
    if (input == kStdName) return kStdName;
    const std::string name = NameOf(input);
    const std::size_t n = std::strlen(kEncodedExtension);
    if (!EndsWithEnc(name) || name.size() == n) {
        throw TUsageError("cannot derive an output name from " + input +
                          " (it does not end in \".enc\"); name the output with -o");
    }
    return input.substr(0, input.size() - n);
}

void InstallHelpFormatter(CLI::App& app) {
    app.formatter(std::make_shared<THelpFormatter>());
}

void SetExitStatus(int status) {
    exitStatus = status;
}

int RunApp(CLI::App& app, int argc, const char* const* argv) {
    try {
        app.parse(argc, argv);
        return exitStatus;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e); // --help and friends
        return ReportUsage(app, e.what());
    } catch (const TUsageError& e) {
        return ReportUsage(app, e.what());
    } catch (const TCommandError& e) {
        std::cerr << "cps: " << e.what() << "\n";
    } catch (const Exception& e) {
        // Data and file errors: the message itself, exactly as the library words it.
        std::cerr << e.Message() << "\n";
    } catch (const std::bad_alloc&) {
        std::cerr << EOutOfMemory().Message() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "cps: " << e.what() << "\n";
    }
    return kExitFailure;
}

} // namespace cps::cli
