// Running the built cps executable from a test: arguments or a shell line, standard input from
// bytes or from a file, a working folder and extra environment variables, with standard output,
// standard error and the exit status collected; and scratch folders that clean up after
// themselves.
//
// Output is captured in anonymous temporary files (created and unlinked at once), so nothing
// appears in the folder the tool works in, a chatty child never blocks on a full pipe, and a
// child started with Start may run as long as the test likes before Finish collects it. Every
// run has a deadline: a child that outlives it is killed and reported with status -1, so a hung
// tool fails its test instead of stalling the suite.
#pragma once

#include "support/test_data.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace cps::testing {

// The path of `name` in the folder of the running test binary.
std::string BesideTestBinary(const std::string& name);

// The cps executable under test: the path the build passes as CPS_EXECUTABLE, else "cps" beside
// the running test binary. (Static, so that each test file may be built with or without the
// definition.)
static inline std::string CpsExecutable() {
#ifdef CPS_EXECUTABLE
    return CPS_EXECUTABLE;
#else
    return BesideTestBinary("cps");
#endif
}

// True when `path` names an executable file.
bool IsExecutable(const std::string& path);

// One finished run. Status is the exit status, 128 + the signal for a child ended by a signal,
// or -1 when it could not be started or was killed at its deadline (Err then says so).
struct TToolRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// A started child; Finish waits for it (up to the deadline) and collects its output. A child
// never finished is killed and reaped by the destructor.
class TToolChild {
public:
    TToolChild() = default;
    TToolChild(TToolChild&& other) noexcept;
    TToolChild& operator=(TToolChild&& other) noexcept;
    TToolChild(const TToolChild&) = delete;
    TToolChild& operator=(const TToolChild&) = delete;
    ~TToolChild();

    pid_t Pid() const { return Pid_; }
    bool Started() const { return Pid_ > 0; }
    TToolRun Finish();

    // Stops the child (SIGSTOP) and waits until every thread of it has stopped, since the
    // signal is delivered asynchronously and a thread may go on reading until then (a thread
    // that ended counts as stopped). False when that did not happen within about two seconds.
    bool Stop();
    void Continue();
    // The bytes the child has read so far through its descriptor open on `path`, or -1 while
    // it has none open. Exact only while the child is stopped.
    long long ReadPosition(const std::filesystem::path& path) const;

private:
    friend class TTool;
    void Release();

    pid_t Pid_ = -1;
    int OutFd_ = -1;
    int ErrFd_ = -1;
    std::string StartError_;
    std::chrono::steady_clock::time_point Deadline_{};
};

// How to run one program: its path, the folder it starts in, and environment variables set
// (or replaced) on top of the test's own environment. Runs start in the C.UTF-8 locale
// (LC_ALL=C.UTF-8, LANGUAGE empty), so messages are English unless a test sets LC_ALL itself.
class TTool {
public:
    explicit TTool(std::string program = CpsExecutable());

    const std::string& Program() const { return Program_; }
    bool Built() const { return IsExecutable(Program_); }

    void SetFolder(const std::filesystem::path& folder) { Folder_ = folder.string(); }
    void SetEnv(const std::string& name, const std::string& value);
    // The longest a run may take before it is killed (default 300 s: the sanitizer builds are
    // slow, a hang is still caught).
    void SetTimeout(std::chrono::milliseconds timeout) { Timeout_ = timeout; }

    // Runs the program with `args`, `input` on its standard input.
    TToolRun Run(const std::vector<std::string>& args, const std::string& input = "") const;
    // Runs `/bin/sh -c line` in the same folder and environment, with $CPS naming the program:
    // for pipelines and redirections.
    TToolRun Shell(const std::string& line, const std::string& input = "") const;
    // Starts the program with standard input read from `inputPath` (a FIFO, say) and returns
    // at once.
    TToolChild Start(const std::vector<std::string>& args, const std::string& inputPath) const;

private:
    TToolChild Spawn(const std::string& file, const std::vector<std::string>& argv,
                     const std::string* input, const std::string* inputPath) const;

    std::string Program_;
    std::string Folder_;
    std::vector<std::pair<std::string, std::string>> Env_;
    std::chrono::milliseconds Timeout_{300000};
};

// A fresh folder below the system's temporary folder, removed with everything in it (read-only
// files and folders included) when the object goes.
class TScratchFolder {
public:
    explicit TScratchFolder(const std::string& tag = "cps-test");
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    bool Made() const { return !Path_.empty(); }
    const std::filesystem::path& Path() const { return Path_; }
    std::filesystem::path operator/(const std::string& name) const { return Path_ / name; }

private:
    std::filesystem::path Path_;
};

// A test that runs the tool in a scratch folder of its own, with small file helpers there.
class TToolTest : public ::testing::Test {
protected:
    explicit TToolTest(const std::string& scratchTag) : Scratch(scratchTag) {}

    void SetUp() override {
        if (!Tool.Built()) GTEST_SKIP() << "cps is not built: " << Tool.Program();
        ASSERT_TRUE(Scratch.Made());
        dir_ = Scratch.Path().string();
        Tool.SetFolder(dir_);
    }

    std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
    // The tool under LANG=C, or under LANG=ja_JP.UTF-8. The Japanese locale is made by the
    // project's set-up; without it, gettext is reached through LANGUAGE instead (it ignores
    // LANGUAGE only in the plain C locale).
    TTool InLanguage(bool japanese) const;
    void Write(const std::string& name, const Bytes& bytes) const;
    Bytes Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

    TScratchFolder Scratch;
    TTool Tool;
    std::string dir_;
};

// Arguments as one line, for a trace ("encode -f in ").
std::string JoinedArgs(const std::vector<std::string>& args);

// Removes `path` and everything below it, giving read-only folders their write bit back first.
void RemoveTree(const std::filesystem::path& path);

// Whole files as bytes or text; a missing file reads as empty.
Bytes ReadFileBytes(const std::filesystem::path& path);
std::string ReadFileText(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes);
void WriteFileText(const std::filesystem::path& path, const std::string& text);

} // namespace cps::testing
