// Running the cps executable from tests, and scratch folders (see run_tool.h).
#include "support/run_tool.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <locale.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts a program with posix_spawn, waits for it against a deadline and hands back its status and
// output, and also makes, fills and removes test folders. Run, Shell and Start all go through
// Spawn, which opens the three standard files, builds the argument and environment arrays and
// returns a TToolChild owning the process and its output files. Finish polls that child, reads the
// files and calls Release, which the destructor and move assignment use too. A failed start
// travels the same path as text in StartError_, so callers need no separate error check before
// Finish.
extern char** environ;

namespace cps::testing {

namespace fs = std::filesystem;

namespace {

// An unlinked temporary file, open for reading and writing, closed on exec (the spawn's dup2
// gives the child its own copy without the flag).
int AnonymousFile() {
    // mkostemp writes the final name over the X's, so the pattern has to be a writable string; the
    // same string then names the file to unlink. A failure is passed on as -1.
    std::string pattern = (fs::temp_directory_path() / "cps-run-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
    return fd;
}

// Writes everything despite short writes and interrupted calls, then rewinds. The rewind matters
// because the child's duplicated descriptor shares this file offset: without it the child would
// start reading at the end and see no input.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

// Reads with explicit offsets, as the offset shared with the child stands wherever its last write
// ended. A negative descriptor gives an empty text, and a read error ends it with what was
// gathered so far.
std::string ReadAll(int fd) {
    std::string text;
    if (fd < 0) return text;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return text;
}

// Resetting the descriptor to -1 makes a second close harmless, even when the number has since
// been given to another file.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The test's environment with `changes` set on top (a name given twice takes the last value).
std::vector<std::string>
Environment(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Names are compared whole up to the '=', so a change to PATH drops "PATH=/bin" but keeps
        // "PATHS=/x".
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& change : changes) replaced = replaced || change.first == name;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& change : changes) env.push_back(change.first + "=" + change.second);
    return env;
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into the strings of
// `texts`, which must stay alive and unchanged for as long as the array is used.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

// Resolves the link to the running binary, so the answer does not depend on the working folder. If
// the link cannot be read, the bare name comes back.
std::string BesideTestBinary(const std::string& name) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return name;
    return (self.parent_path() / name).string();
}

bool IsExecutable(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// ---- TToolChild ------------------------------------------------------------------------------

TToolChild::TToolChild(TToolChild&& other) noexcept {
    *this = std::move(other);
}

TToolChild& TToolChild::operator=(TToolChild&& other) noexcept {
    if (this != &other) {
        // The child held until now is killed and reaped first, since its pid and descriptors are
        // about to be overwritten. The source is left with -1 in all three, so just one object
        // owns the process.
        Release();
        Pid_ = std::exchange(other.Pid_, -1);
        OutFd_ = std::exchange(other.OutFd_, -1);
        ErrFd_ = std::exchange(other.ErrFd_, -1);
        StartError_ = std::move(other.StartError_);
        Deadline_ = other.Deadline_;
    }
    return *this;
}

TToolChild::~TToolChild() {
    Release();
}

// Kills a child still held and waits for it, so that no zombie remains, then closes the output
// files. Setting Pid_ to -1 keeps a later call from signalling a pid the system may have reused.
void TToolChild::Release() {
    if (Pid_ > 0) {
        ::kill(Pid_, SIGKILL);
        int status = 0;
        while (::waitpid(Pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    Pid_ = -1;
    CloseFd(OutFd_);
    CloseFd(ErrFd_);
}

// Uses the child up: afterwards Pid_ is -1 and the files are closed. A child that never started
// gives status -1 with StartError_ as its error text.
TToolRun TToolChild::Finish() {
    TToolRun run;
    if (Pid_ <= 0) {
        run.Err = StartError_;
        Release();
        return run;
    }
    // Polled rather than blocking so that the deadline holds; the pause grows from 0.1 ms, so a
    // quick run costs almost nothing and a long one few wake-ups.
    auto pause = std::chrono::microseconds(100);
    int status = 0;
    bool ended = false;
    for (;;) {
        // Asked before the deadline is checked, so a child that ended by itself is still collected
        // normally when Finish is called long after the deadline.
        const pid_t got = ::waitpid(Pid_, &status, WNOHANG);
        if (got == Pid_) {
            ended = true;
            break;
        }
        if (got < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= Deadline_) break;
        std::this_thread::sleep_for(pause);
        // The pauses run 0.1, 0.2, 0.4 ms and so on to 6.4 ms, then stay at 10 ms.
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    if (ended) {
        // The child is already reaped here, so Release must not kill or wait for this pid again.
        // An exit with 3 gives status 3, an end by SIGKILL (9) gives 137.
        Pid_ = -1;
        run.Status = WIFEXITED(status)     ? WEXITSTATUS(status)
                     : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                           : -1;
    }
    run.Out = ReadAll(OutFd_);
    run.Err = ReadAll(ErrFd_);
    // Whatever the child wrote before the deadline is kept ahead of this note; the kill itself
    // happens in Release below.
    if (!ended) run.Err += "\n[run_tool: the child did not end in time and was killed]\n";
    Release();
    return run;
}

// ---- TTool -----------------------------------------------------------------------------------

TTool::TTool(std::string program) : Program_(std::move(program)) {
    // English messages whatever the test's own locale; a test of another language sets its own.
    SetEnv("LC_ALL", "C.UTF-8");
    SetEnv("LANGUAGE", "");
}

void TTool::SetEnv(const std::string& name, const std::string& value) {
    for (auto& entry : Env_) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    Env_.emplace_back(name, value);
}

TToolRun TTool::Run(const std::vector<std::string>& args, const std::string& input) const {
    std::vector<std::string> argv{Program_};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(Program_, argv, &input, nullptr).Finish();
}

TToolRun TTool::Shell(const std::string& line, const std::string& input) const {
    return Spawn("/bin/sh", {"/bin/sh", "-c", line}, &input, nullptr).Finish();
}

// The caller owns the running child: dropping the result without Finish kills it. `inputPath` is
// opened by the test process, so a relative path counts from the test's working folder, not from
// Folder_.
TToolChild TTool::Start(const std::vector<std::string>& args, const std::string& inputPath) const {
    std::vector<std::string> argv{Program_};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(Program_, argv, nullptr, &inputPath);
}

// Exactly one source of input is used: `input` when it is not null, otherwise `inputPath`, which
// must then be valid.
TToolChild TTool::Spawn(const std::string& file, const std::vector<std::string>& argvText,
                        const std::string* input, const std::string* inputPath) const {
    TToolChild child;
    // The time runs from here, not from the call of Finish.
    child.Deadline_ = std::chrono::steady_clock::now() + Timeout_;
    int inFd = -1;
    if (input) {
        inFd = AnonymousFile();
        if (inFd >= 0 && !WriteAll(inFd, *input)) CloseFd(inFd);
    } else {
        // Opened without waiting for a FIFO's writer, then made blocking again for the child.
        inFd = ::open(inputPath->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (inFd >= 0) ::fcntl(inFd, F_SETFL, ::fcntl(inFd, F_GETFL) & ~O_NONBLOCK);
    }
    child.OutFd_ = AnonymousFile();
    child.ErrFd_ = AnonymousFile();
    // Pid_ is still -1 on this path, which is how Finish recognizes a failed start; output files
    // already opened are closed by the child object.
    if (inFd < 0 || child.OutFd_ < 0 || child.ErrFd_ < 0) {
        child.StartError_ = "[run_tool: cannot make the child's standard files: " +
                            std::string(std::strerror(errno)) + "]";
        CloseFd(inFd);
        return child;
    }

    // posix_spawn takes pointers to non-const characters, hence a copy of the arguments. This copy
    // and envText must outlive the spawn call.
    std::vector<std::string> argvCopy = argvText;
    std::vector<char*> argv = Pointers(argvCopy);
    std::vector<std::pair<std::string, std::string>> changes = Env_;
    changes.emplace_back("CPS", Program_);
    std::vector<std::string> envText = Environment(changes);
    std::vector<char*> envp = Pointers(envText);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order added. The duplicates 0, 1 and 2 survive the exec,
    // while the originals close by their own flag.
    posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    posix_spawn_file_actions_adddup2(&actions, child.OutFd_, 1);
    posix_spawn_file_actions_adddup2(&actions, child.ErrFd_, 2);
    if (!Folder_.empty()) posix_spawn_file_actions_addchdir_np(&actions, Folder_.c_str());
    pid_t pid = -1;
    // The error comes back as the return value, not in errno, so the message below is built from
    // rc.
    const int rc = ::posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    CloseFd(inFd);
    if (rc != 0) {
        child.StartError_ = "[run_tool: cannot start " + file + ": " + std::strerror(rc) + "]";
        return child;
    }
    child.Pid_ = pid;
    return child;
}

// ---- folders and files -----------------------------------------------------------------------

void RemoveTree(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link still counts as present and gets
    // removed.
    if (!fs::exists(fs::symlink_status(path, ec))) return;
    // A folder without its write bit cannot lose its entries (for a user other than root).
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        // The iterator enters a folder only when it is incremented, so each folder gets its
        // permissions back before its entries are listed. The top folder needed them even before
        // the iterator was made.
        for (auto it = fs::recursive_directory_iterator(path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // is_directory follows links, so links are excluded here; otherwise the permissions of
            // a folder outside the tree would be changed.
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(path, ec);
}

TScratchFolder::TScratchFolder(const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / (tag + "-XXXXXX")).string();
    // When no folder can be made, Path_ stays empty, Made() is false and the destructor removes
    // nothing.
    if (::mkdtemp(pattern.data()) != nullptr) Path_ = pattern;
}

TScratchFolder::~TScratchFolder() {
    if (!Path_.empty()) RemoveTree(Path_);
}

Bytes ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const fs::path& path, const Bytes& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are handed to the
    // system before the function returns. An existing file is replaced.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TTool TToolTest::InLanguage(bool japanese) const {
    TTool tool = Tool;
    tool.SetEnv("LC_ALL", "");
    tool.SetEnv("LANG", japanese ? "ja_JP.UTF-8" : "C");
    locale_t ja = japanese ? ::newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr) : nullptr;
    if (ja) ::freelocale(ja);
    if (japanese && !ja) {
        tool.SetEnv("LANG", "C.UTF-8");
        tool.SetEnv("LANGUAGE", "ja");
    }
    return tool;
}

std::string JoinedArgs(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += a + " ";
    return text;
}

void TToolTest::Write(const std::string& name, const Bytes& bytes) const {
    WriteFileBytes(PathOf(name), bytes);
}

Bytes TToolTest::Read(const std::string& name) const {
    return ReadFileBytes(PathOf(name));
}

bool TToolTest::Exists(const std::string& name) const {
    std::error_code ec;
    // A symbolic link counts as existing even when its target is missing.
    return fs::exists(fs::symlink_status(PathOf(name), ec));
}

bool TToolChild::Stop() {
    if (Pid_ <= 0 || ::kill(Pid_, SIGSTOP) != 0) return false;
    const std::string tasks = "/proc/" + std::to_string(Pid_) + "/task";
    for (int attempt = 0; attempt < 2000; ++attempt) {
        bool all = true;
        std::error_code ec;
        for (const auto& task : fs::directory_iterator(tasks, ec)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos || close + 2 >= line.size()) continue; // gone
            const char state = line[close + 2];
            if (state != 'T' && state != 't' && state != 'Z' && state != 'X') all = false;
        }
        if (all && !ec) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void TToolChild::Continue() {
    if (Pid_ > 0) ::kill(Pid_, SIGCONT);
}

long long TToolChild::ReadPosition(const fs::path& path) const {
    const std::string fds = "/proc/" + std::to_string(Pid_) + "/fd";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fds, ec)) {
        std::error_code lec;
        if (fs::read_symlink(entry.path(), lec) != path) continue;
        std::ifstream info("/proc/" + std::to_string(Pid_) + "/fdinfo/" +
                           entry.path().filename().string());
        std::string key;
        long long pos = -1;
        if (info >> key >> pos && key == "pos:") return pos;
    }
    return -1;
}

} // namespace cps::testing
