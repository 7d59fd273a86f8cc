// `cps archive`: the .cps archiver from the command line.
//
//   cps archive create [-o ARCHIVE|-] [--folder DIR] [--name NAME] [--overwrite|--number]
//                      [--store] [--no-crc] [--dereference] [--threads N] [lz77 options] SOURCE...
//   cps archive extract ARCHIVE|- [ENTRY|MASK...] [-C DIR|--folder DIR] [--subfolder]
//                       [--overwrite] [--threads N]
//   cps archive list ARCHIVE|-
//   cps archive test ARCHIVE|- [--threads N]
//
// Sources are given as the archiver takes them: a folder and a mask (quote it: 'docs/*.txt'),
// or the path of one file or folder, all in one folder. The coder is set up as the window sets
// up its archiver (blocks of 65536 bytes, stored blocks allowed, the ratio preset), and the LZ77
// options of `cps encode` change it.
//
// Everything here works entry by entry (archive_io.h): create codes each file as it stores it,
// several small files at once, and writes the archive by the tool's output policy
// (output_sink.h: a temporary name renamed into place at the end, FIFOs and devices written
// into, nothing created in /dev, /proc or /sys); list, test and extract read one header and its
// data at a time, from a file or a pipe. Memory therefore does not grow with the files or the
// archive. The bytes written are those of the window's in-memory build. Extract writes every
// file under a temporary name too (TRestoreTarget), so a killed run leaves no cut file.
//
// Nothing is left out in silence: every source or file not archived, every entry skipped or
// failed gets a line "cps: NAME: what happened: reason" on standard error, names escaped as tar
// escapes them (name_escape.h), and the exit status says whether all went well (0), something
// was left out, changed while read, failed or could not be read (1), or the command was wrong
// (2). Masks and names match letters in their case, as the shell and tar do here.
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/display_width.h"
#include "cli/help_formatter.h"
#include "cli/i18n.h"
#include "cli/lz77_options.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "cli/signal_cleanup.h"
#include "cli/validators.h"
#include "cps/archive.h"
#include "cps/archive_io.h"
#include "cps/common.h"
#include "cps/errors.h"
#include "cps/files.h"
#include "cps/name_escape.h"
#include "cps/ticks.h"
#include "frame/run_texts.h"
#include "platform/dos_time.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cps::cli {

namespace {

struct TArchiveArguments {
    std::vector<std::string> Sources;
    std::string Archive;
    std::vector<std::string> Entries;
    std::string Output;
    std::string Folder;
    std::string Name;
    bool Store = false;
    bool NoCrc = false;
    bool Overwrite = false;
    bool Number = false;
    bool Dereference = false;
    bool SubFolder = false;
    int Threads = 0;
};

// ---- messages -------------------------------------------------------------------------------

const char* IssueText(TArchiveIssue issue) {
    switch (issue) {
    case TArchiveIssue::kMissing:
        return Tr("no such file or folder");
    case TArchiveIssue::kLink:
        return Tr("a symbolic link, not followed (--dereference stores what it points to)");
    case TArchiveIssue::kDanglingLink:
        return Tr("a symbolic link that points to nothing");
    case TArchiveIssue::kNotRegular:
        return Tr("not a regular file or folder");
    case TArchiveIssue::kUnreadable:
        return Tr("cannot be read");
    case TArchiveIssue::kNotUtf8:
        return Tr("its name is not valid UTF-8");
    case TArchiveIssue::kNotCp932:
        return Tr("its name cannot be written in code page 932");
    case TArchiveIssue::kBackslash:
        return Tr("its name contains \"\\\", the archive's separator");
    case TArchiveIssue::kNameTooLong:
        return Tr("its name is too long for the archive");
    case TArchiveIssue::kTooLarge:
        return Tr("4 GiB or larger, more than the archive can hold");
    case TArchiveIssue::kLinkLoop:
        return Tr("a folder that contains itself through a link; its contents were not stored");
    case TArchiveIssue::kGone:
        return Tr("gone before it could be stored");
    case TArchiveIssue::kUnsafeName:
        return Tr("its name points outside the folder");
    case TArchiveIssue::kBadName:
        return Tr("its name is not valid code page 932 text");
    case TArchiveIssue::kBadDate:
        return Tr("its date is not a valid date and time");
    case TArchiveIssue::kNoFolder:
        return Tr("its folder cannot be entered");
    case TArchiveIssue::kPastEnd:
        return Tr("its data runs past the end of the archive");
    case TArchiveIssue::kCannotDecode:
        return Tr("its data cannot be decoded");
    case TArchiveIssue::kSizeMismatch:
        return Tr("its decoded size does not match the header");
    case TArchiveIssue::kCrcMismatch:
        return Tr("its CRC does not match (the data is damaged)");
    case TArchiveIssue::kExists:
        return Tr("exists, not replaced (--overwrite replaces it)");
    case TArchiveIssue::kFolderInWay:
        return Tr("a folder of that name is in the way");
    case TArchiveIssue::kNotFolder:
        return Tr("something other than a folder is in the way");
    case TArchiveIssue::kCannotCreate:
        return Tr("the folder cannot be created");
    case TArchiveIssue::kCannotWrite:
        return Tr("cannot be written");
    case TArchiveIssue::kDriveName:
        return Tr("its name would read as a drive (\"X:\") in the archive");
    case TArchiveIssue::kChanged:
        return Tr("changed while it was read");
    case TArchiveIssue::kOutOfMemory:
        return Tr("out of memory");
    }
    return "";
}

// A name printed as it is, outside the message layer (which escapes the names it is given):
// escaped so that nothing in it acts on the terminal or splits a line (name_escape.h).
std::string Shown(const std::string& name) {
    return EscapedName(name);
}

// "cps: NAME: what happened: reason" (the reason: the system's, the decoder's, or ours): an
// error, or for an entry skipped on purpose a note (-q hides it).
void Complain(const std::string& name, TArchiveIssue issue, const std::string& detail) {
    std::string reason = IssueText(issue);
    // The platform's date conversion words its refusal in the window's Japanese.
    const std::string said = detail == kInvalidDateMessage   ? Tr("no such day")
                             : detail == kInvalidTimeMessage ? Tr("no such time of day")
                                                             : detail;
    if (!said.empty()) reason += ": " + said;
    const std::string text = FileMessage(Tr("%s: %s"), name, reason);
    if (issue == TArchiveIssue::kExists)
        PrintNote(text);
    else
        PrintError(text);
}

// Standard output must have taken everything (a full disk, a closed pipe): exit status 1.
void FinishStandardOutput() {
    std::cout.flush();
    if (!std::cout) throw TCommandError(Tr("standard output: write error"));
}

// ---- signals -------------------------------------------------------------------------------
// A signal that ends the tool removes the temporary file being written (the archive, or the file
// being restored: signal_cleanup.h), and an extract says how many files were restored.

std::atomic<long> restoredSoFar{-1};
char interruptedHead[128], interruptedTail[128];

void AppendNumber(char* buffer, std::size_t& length, long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 23);
    while (n > 0) buffer[length++] = digits[--n];
}

extern "C" void SayRestoredSoFar() {
    const long restored = restoredSoFar.load();
    if (restored < 0) return;
    char line[300];
    std::size_t length = 0;
    for (const char* p = interruptedHead; *p != '\0'; ++p) line[length++] = *p;
    AppendNumber(line, length, restored);
    for (const char* p = interruptedTail; *p != '\0'; ++p) line[length++] = *p;
    if (::write(2, line, length) < 0) {
    }
}

// Installs the cleanup; `counting` arms the "N files restored" line.
void InstallInterruptCleanup(bool counting) {
    if (counting) {
        const std::string text = Tr("\ncps: interrupted; %s files were restored and kept\n");
        const std::size_t at = text.find("%s");
        const std::string head = text.substr(0, at), tail = text.substr(at + 2);
        if (at != std::string::npos && head.size() < sizeof interruptedHead &&
            tail.size() < sizeof interruptedTail) {
            std::memcpy(interruptedHead, head.c_str(), head.size() + 1);
            std::memcpy(interruptedTail, tail.c_str(), tail.size() + 1);
            restoredSoFar.store(0);
        }
    }
    InstallSignalCleanup(counting ? SayRestoredSoFar : nullptr);
}

// ---- shared pieces ----------------------------------------------------------------------------

// A path as the archiver wants it: absolute, normalised, no trailing "/" (but the root).
std::string Normalise(const std::string& path) {
    // With /home/u as the current folder, "docs/" becomes "/home/u/docs". The length test below
    // keeps "/" from shrinking to nothing.
    std::string full = ExpandFileName(path);
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    return full;
}

void ConfigureCoder(TCompress& coder, int threads) {
    coder.SetBlockSize(65536);
    coder.Huffman().SetAllowStore(true);
    ConfigureLZ77(coder.SlideDic(), -1, true);
    coder.SetThreads(threads);
}

// The archive commands' progress line (progress_line.h): the entry at hand, and the share done
// of the bytes the command works through (the files' gathered sizes when creating, the
// archive's size when reading), with the ratio so far.
class TArchiveProgress : public TProgressObserver {
public:
    TArchiveProgress(const char* verb, std::int64_t total, bool encoding)
        : line_(verb, total, encoding) {}
    // Entry i of n (n < 0 when the count is not known yet), `done` bytes of the total done and
    // `written` bytes written so far.
    void Show(std::int64_t i, std::int64_t n, const std::string& name, std::int64_t done,
              std::int64_t written) {
        line_.SetDetail(std::to_string(i + 1) + (n >= 0 ? "/" + std::to_string(n) : std::string()) +
                        " " + Shown(name));
        line_.RatioOf(done, written);
        base_ = done;
        line_.InputRead(done);
    }
    // The coding of a large file by the block coder: its bytes inside the entry.
    void OnProgress(std::int64_t done, std::int64_t) override { line_.InputRead(base_ + done); }
    bool CancelRequested() override { return false; }
    // Erases the line (before a message, and at the end).
    void Done() { line_.Erase(); }

private:
    TProgressLine line_;
    std::int64_t base_ = 0;
};

// The size of an archive read from `fd`, 0 when it is no regular file (standard input).
std::int64_t ArchiveBytes(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
}

// An archive to read: a regular file, or standard input for "-". Anything else (a folder, a
// device such as /dev/zero, a FIFO) gets the file-open error at once.
class TArchiveFile {
public:
    explicit TArchiveFile(const std::string& path) : path_(path) {
        struct stat st {};
        fd_ = path == kStdName ? 0 : OpenForReading(path, false, Tr("not a regular file"), st);
    }
    ~TArchiveFile() {
        if (fd_ > 0) ::close(fd_);
    }
    TArchiveFile(const TArchiveFile&) = delete;
    TArchiveFile& operator=(const TArchiveFile&) = delete;
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    std::string Shown() const {
        return path_ == kStdName ? std::string(Tr("standard input")) : EscapedName(path_);
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The reason a walk stopped early, as the last line of list, test and extract.
void ReportScanError(const TArchiveFile& file, const TArchiveReader& reader) {
    const std::string offset = std::to_string(reader.HeaderOffset());
    // No entry header where the archive begins: another kind of file (a zip file, say).
    if (reader.Error() == TScanError::kBadMagic && reader.HeaderOffset() == 0)
        throw TCommandError(Format(Tr("%s: not a .cps archive"), file.Shown().c_str()));
    const char* text =
        reader.Error() == TScanError::kShortHeader
            ? Tr("%s: the archive is cut short inside the header at offset %s")
        : reader.Error() == TScanError::kBadMagic
            ? Tr("%s: damaged archive: no entry header at offset %s")
            : Tr("%s: damaged archive: the header at offset %s gives a wrong length");
    throw TCommandError(Format(text, file.Shown().c_str(), offset.c_str()));
}

// An archive that gave no entry at all: its scan error, or that it is empty.
void RefuseEmpty(const TArchiveFile& file, const TArchiveReader& reader) {
    if (reader.Entries() > 0) return;
    if (reader.Error() != TScanError::kNone) ReportScanError(file, reader);
    throw TCommandError(Format(Tr("%s: the archive is empty"), file.Shown().c_str()));
}

// The entry's name as a restore would write it, or the name's own bytes when no restore would
// write it; printed through Shown or the message layer, which escape it.
std::string EntryName(const TFileHeader& h) {
    std::string disk, error;
    if (TArchiver::EntryNameToDisk(h.EntryName, disk, error)) return disk;
    return h.EntryName;
}

std::string Count(std::int64_t n, const char* one, const char* many) {
    return n == 1 ? std::string(one) : Format(many, std::to_string(n).c_str());
}

// ---- create ---------------------------------------------------------------------------------

// `cps archive create new.cps docs` as tar and zip take it: the first source, missing and
// named like an archive, is meant as the archive's name. Said before anything is written, where
// otherwise the archive would be built from the other sources under a name derived from them.
void RefuseArchiveNameAsSource(const TArchiveArguments& args) {
    if (!args.Output.empty() || !args.Name.empty() || args.Sources.size() < 2) return;
    const std::string& first = args.Sources.front();
    struct stat st;
    if (strcasecmp(ExtractFileExt(first).c_str(), ".cps") != 0 ||
        ::lstat(first.c_str(), &st) == 0 || errno != ENOENT)
        return;
    throw TUsageError(Format(Tr("%s: no such source; to name the archive, give -o %s"),
                             Shown(first).c_str(), Shown(first).c_str()));
}

// A file stored as it was read although its size changed meanwhile, in the words `cps encode`
// uses (an error: the run exits 1, as tar's does).
void SayChanged(const std::string& file, const TArchiveMessage& m) {
    const std::int64_t now = std::max(m.SizeAtEnd, m.SizeRead);
    if (m.SizeRead < m.SizeAtOpen)
        PrintError(Format(Tr("%s: the file shrank by %lld bytes while it was read"),
                          ShownName(file).c_str(),
                          static_cast<long long>(m.SizeAtOpen - m.SizeRead)));
    else
        PrintError(Format(Tr("%s: the file grew by %lld bytes while it was read"),
                          ShownName(file).c_str(), static_cast<long long>(now - m.SizeAtOpen)));
}

// Leaves the archive itself out of the gathered entries, with a note, as tar says "file is the
// archive; not dumped": the archive being replaced and the one being written.
void LeaveOutArchives(TArchiver& archiver,
                      const std::set<std::pair<std::uint64_t, std::uint64_t>>& archives) {
    if (archives.empty()) return;
    std::vector<TFileHeader> kept;
    for (const TFileHeader& h : archiver.Headers()) {
        std::string rel, error;
        struct stat st {};
        if (!h.IsFolder() && TArchiver::EntryNameToDisk(h.EntryName, rel, error)) {
            const std::string file = JoinPath(archiver.BaseFolder(), rel);
            if (::stat(file.c_str(), &st) == 0 &&
                archives.count({static_cast<std::uint64_t>(st.st_dev),
                                static_cast<std::uint64_t>(st.st_ino)}) != 0) {
                PrintNote(AboutFile(Tr("%s: is the archive itself; not stored"), file));
                continue;
            }
        }
        kept.push_back(h);
    }
    archiver.Headers().swap(kept);
}

void RunCreate(const TArchiveArguments& args) {
    const std::uint32_t start = GetTickCount();
    TArchiver archiver;
    ConfigureCoder(archiver.Compressor(), args.Threads);
    archiver.SetCompressFiles(!args.Store);
    archiver.SetUseCrc(!args.NoCrc);
    archiver.SetFollowLinks(args.Dereference);
    archiver.SetExactCaseMasks(true); // as the shell and tar match names here
    if (args.Overwrite && args.Number)
        throw TUsageError(Tr("--overwrite and --number exclude each other"));
    const bool toStdout = args.Output == kStdName;
    if (!args.Output.empty() && (!args.Folder.empty() || !args.Name.empty()))
        throw TUsageError(Tr("-o names the archive; it goes without --folder and --name"));
    if (!args.Name.empty() && args.Name.find('/') != std::string::npos)
        throw TUsageError(Tr("--name takes a file name; give its folder with --folder"));
    if (toStdout && ::isatty(1))
        throw TUsageError(Tr("refusing to write an archive to a terminal"));
    RefuseArchiveNameAsSource(args);
    for (const std::string& s : args.Sources) archiver.Sources().push_back(Normalise(s));
    if (archiver.FindBaseFolder().empty()) {
        for (const std::string& s : archiver.Sources())
            if (s == "/") throw TUsageError(Tr("the root folder cannot be archived as a source"));
        throw TUsageError(Tr("all sources must lie in one folder"));
    }

    // Gather first: what is left out is said before the long part begins.
    archiver.Gather();
    std::size_t said = 0;
    auto sayLeftOut = [&] {
        for (; said < archiver.Messages().size(); ++said) {
            const TArchiveMessage& m = archiver.Messages()[said];
            // Storing names a gathered entry by its name below the base folder; the gathering
            // names what it met by its path. Every line names a path the user can find.
            const std::string file =
                m.Index >= 0 ? JoinPath(archiver.BaseFolder(), m.Name) : m.Name;
            if (m.Issue == TArchiveIssue::kChanged)
                SayChanged(file, m);
            else
                Complain(file, m.Issue, m.Detail);
        }
    };
    sayLeftOut();
    if (archiver.Headers().empty()) {
        if (!archiver.Messages().empty())
            throw TCommandError(Tr("nothing could be stored; no archive was written"));
        throw TCommandError(Tr("the sources match nothing"));
    }

    // The archive's name: -o, or --folder and --name, or derived from the sources. A taken name
    // is an error unless --overwrite replaces it or --number takes the next free numbered name.
    std::string folder, name;
    if (!toStdout) {
        const std::string output = args.Output.empty() ? std::string() : Normalise(args.Output);
        archiver.SetArchiveFolder(!output.empty()       ? ExtractFileDir(output)
                                  : args.Folder.empty() ? Normalise(".")
                                                        : Normalise(args.Folder));
        archiver.SetOverwriteArchive(!args.Number);
        archiver.SetArchiveName(!output.empty() ? ExtractFileName(output) : args.Name);
        folder = archiver.ArchiveFolder();
        name = archiver.ArchiveName();
        if (name.empty())
            throw TCommandError(Tr("no free archive name (all 256 numbered names are taken)"));
    }
    const std::string path = toStdout ? std::string(kStdName) : JoinPath(folder, name);
    const char* existsText =
        Tr("%s exists (--overwrite replaces it, --number takes a numbered name)");
    if (!toStdout) {
        // Nothing is created in /dev, /proc or /sys: no folder for the archive either (said
        // alike whether or not the system would let it be made).
        for (const std::string& system : {SystemFolderOf(folder), SystemFolderOf(folder + "/.")})
            if (!system.empty() && !DirectoryExists(folder))
                throw TCommandError(FileMessage(
                    Tr("%s: nothing is created in the system folder %s; name another output, "
                       "or - for standard output"),
                    folder, system, true));
        if (!DirectoryExists(folder) && !CreateDir(folder) &&
            !(errno == EEXIST && DirectoryExists(folder))) // made meanwhile: as good
            RaiseCreateError(folder, errno);
        // A file or a link of that name is replaced only with --overwrite; a FIFO or a device
        // is written into, as `cps encode` writes into them (the output policy, output_sink.h).
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) &&
            !args.Overwrite && SystemFolderOf(path).empty())
            throw TCommandError(Format(existsText, Shown(path).c_str()));
    }
    // The archive being replaced, and the one being written when it is a file (standard output
    // redirected into a source folder), are no entries of the new archive.
    std::set<std::pair<std::uint64_t, std::uint64_t>> archives;
    auto noteArchive = [&archives](const struct stat& st) {
        if (S_ISREG(st.st_mode))
            archives.insert(
                {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    };
    struct stat target {};
    if (toStdout ? ::fstat(1, &target) == 0 : ::stat(path.c_str(), &target) == 0)
        noteArchive(target);

    InstallInterruptCleanup(false);
    TOutputSink out(path, args.Overwrite, nullptr);
    out.SetExistsMessage(existsText);
    if (!toStdout && ::fstat(out.Fd(), &target) == 0) noteArchive(target);
    LeaveOutArchives(archiver, archives);

    TArchiveBuilder builder(archiver, out.Fd(), path);
    builder.SetThreads(args.Threads > 0 ? args.Threads : DefaultBuildThreads());
    std::int32_t files = 0;
    {
        // Bytes of the files before each entry, from the gathered sizes.
        std::vector<std::int64_t> before{0};
        for (const TFileHeader& h : archiver.Headers())
            before.push_back(before.back() + h.FileSize);
        TArchiveProgress progress(Tr("storing"), before.back(), true);
        archiver.SetOnProgress([&](std::int32_t i, std::int32_t n, const std::string& name) {
            progress.Show(i, n, name, before[static_cast<std::size_t>(i)], builder.BytesWritten());
        });
        archiver.Compressor().SetObserver(&progress); // a large file coded on this thread
        files = builder.Run();
        archiver.Compressor().SetObserver(nullptr);
        archiver.SetOnProgress(nullptr);
    }
    sayLeftOut();
    // Nothing stored, nothing written: no archive of no entries in place of an error.
    if (builder.Stored().empty())
        throw TCommandError(Tr("nothing could be stored; no archive was written"));
    out.Commit();

    std::int64_t folders = 0;
    std::uint64_t total = 0;
    for (const TFileHeader& h : builder.Stored()) {
        if (h.IsFolder())
            ++folders;
        else
            total += h.FileSize;
    }
    const std::int64_t size = builder.BytesWritten();
    std::ostream& summary = toStdout ? std::cerr : std::cout;
    summary << Format(Tr("%s: %s, %s, %s -> %s bytes (%s %%), %s"),
                      (toStdout ? std::string(Tr("standard output")) : Shown(path)).c_str(),
                      Count(files, Tr("1 file"), Tr("%s files")).c_str(),
                      Count(folders, Tr("1 folder"), Tr("%s folders")).c_str(),
                      std::to_string(total).c_str(), std::to_string(size).c_str(),
                      ShownRatio(size, static_cast<std::int64_t>(total)).c_str(),
                      ElapsedMessage(GetTickCount() - start).c_str())
            << "\n";
    FinishStandardOutput();
    bool leftOut = false, changed = false;
    for (const TArchiveMessage& m : archiver.Messages()) {
        if (m.Issue == TArchiveIssue::kChanged)
            changed = true;
        else
            leftOut = true;
    }
    if (leftOut) PrintError(Tr("some files were not archived"));
    if (leftOut || changed) SetExitStatus(kExitFailure);
}

// ---- extract --------------------------------------------------------------------------------

// The entries named on the command line: exact names or masks; a folder brings its contents.
class TSelection {
public:
    explicit TSelection(const std::vector<std::string>& patterns) {
        for (std::string p : patterns) {
            while (p.size() > 2 && p.compare(0, 2, "./") == 0) p.erase(0, 2);
            while (p.size() > 1 && p.back() == '/') p.pop_back();
            patterns_.push_back(p);
        }
        used_.assign(patterns_.size(), false);
    }
    bool Empty() const { return patterns_.empty(); }
    // Whether `name` or one of its folders is selected.
    bool Selects(const std::string& name) {
        bool any = false;
        for (std::size_t k = 0; k < patterns_.size(); ++k) {
            const std::string& p = patterns_[k];
            for (std::size_t end = 0; end != std::string::npos;) {
                end = name.find('/', end + 1);
                const std::string part = name.substr(0, end);
                if (part == p || MatchesMask(part, p, true)) {
                    used_[k] = true;
                    any = true;
                    break;
                }
            }
        }
        return any;
    }
    std::vector<std::string> Unused() const {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < patterns_.size(); ++k)
            if (!used_[k]) out.push_back(patterns_[k]);
        return out;
    }

private:
    std::vector<std::string> patterns_;
    std::vector<bool> used_;
};

void RunExtract(const TArchiveArguments& args) {
    const std::uint32_t start = GetTickCount();
    TArchiveFile file(args.Archive);
    std::string folder = Normalise(args.Folder.empty() ? "." : args.Folder);
    // Nothing is created in /dev, /proc or /sys, whatever the tool is run as.
    for (const std::string& system : {SystemFolderOf(folder), SystemFolderOf(folder + "/.")})
        if (!system.empty())
            throw TCommandError(FileMessage(Tr("%s: nothing is restored into the system folder %s"),
                                            folder, system));
    if (!DirectoryExists(folder) && !CreateDir(folder) &&
        !(errno == EEXIST && DirectoryExists(folder))) // made meanwhile: as good
        RaiseCreateError(folder, errno);
    if (args.SubFolder) {
        if (args.Archive == kStdName)
            throw TUsageError(Tr("--subfolder takes its name from the archive's; not with -"));
        const std::string archiveName = ExtractFileName(args.Archive);
        std::string sub =
            archiveName.substr(0, archiveName.size() - ExtractFileExt(archiveName).size());
        if (sub.empty()) throw TUsageError(Tr("the archive's name gives no folder name"));
        if (FileExists(JoinPath(folder, sub)) || DirectoryExists(JoinPath(folder, sub)))
            sub = FreeNumberedName(folder, sub, "");
        if (sub.empty())
            throw TCommandError(Format(Tr("no free folder name below %s"), Shown(folder).c_str()));
        folder = JoinPath(folder, sub);
        if (!CreateDir(folder)) RaiseCreateError(folder, errno);
    }
    TCompress coder;
    ConfigureCoder(coder, args.Threads);
    TSelection selection(args.Entries);
    TArchiveReader reader(file.Fd(), file.Path());
    TRestoreTarget target(folder, args.Overwrite, true);
    InstallInterruptCleanup(true);
    std::int64_t files = 0, folders = 0, skipped = 0, failed = 0;
    TArchiveProgress progress(Tr("restoring"), ArchiveBytes(file.Fd()), false);
    std::int64_t restoredBytes = 0;
    // Small entries are decoded one at a time unless --threads asks for more: on a tree of
    // small files creating the files is the cost, not decoding them, and handing entries to
    // other threads measured slower (a large entry's blocks use every thread either way).
    TParallelRestore restore(reader, target, coder, args.Threads > 1 ? args.Threads : 1);
    std::int64_t unchecked = 0;
    // A read error of the archive ends the walk; the summary of what was done comes first.
    std::exception_ptr readError;
    try {
        restore.Run(
            [&](const TFileHeader& h) {
                const std::string name = EntryName(h);
                if (!selection.Empty() && !selection.Selects(name)) return false;
                progress.Show(reader.Entries() - 1, -1, name, reader.HeaderOffset(), restoredBytes);
                return true;
            },
            [&](const TFileHeader& h, std::int32_t r, TArchiveIssue issue,
                const std::string& detail) {
                if (r == kRestoreFile) restoredBytes += h.FileSize;
                if (r == kRestoreFile) restoredSoFar.store(++files);
                if (r == kRestoreFile && (!h.Compressed || !h.HasCrc)) ++unchecked;
                if (r == kRestoreFolder) ++folders;
                if (r == kRestoreSkipped) ++skipped;
                if (r == kRestoreFailed) ++failed;
                if (r == kRestoreSkipped || r == kRestoreFailed) {
                    progress.Done();
                    Complain(EntryName(h), issue, detail);
                }
            });
    } catch (const EReadError&) {
        readError = std::current_exception();
    }
    progress.Done();
    target.Finish();
    restoredSoFar.store(-1);
    if (readError && reader.Entries() == 0) std::rethrow_exception(readError);
    RefuseEmpty(file, reader);
    for (const std::string& missing : selection.Unused()) {
        PrintError(AboutFile(Tr("%s: not in the archive"), missing));
        ++failed;
    }
    const std::string restored = unchecked == 0
                                     ? Count(files, Tr("1 file"), Tr("%s files"))
                                     : Format(Tr("%s (%s not checked: no checksum)"),
                                              Count(files, Tr("1 file"), Tr("%s files")).c_str(),
                                              std::to_string(unchecked).c_str());
    std::cout << Format(Tr("%s: %s restored, %s skipped, %s failed (%s), %s"),
                        Shown(folder).c_str(), restored.c_str(), std::to_string(skipped).c_str(),
                        std::to_string(failed).c_str(),
                        Count(folders, Tr("1 folder"), Tr("%s folders")).c_str(),
                        ElapsedMessage(GetTickCount() - start).c_str())
              << "\n";
    FinishStandardOutput();
    if (readError) std::rethrow_exception(readError);
    if (reader.Error() != TScanError::kNone) ReportScanError(file, reader);
    if (failed > 0) SetExitStatus(kExitFailure);
}

// ---- list -----------------------------------------------------------------------------------

std::string AttributeText(std::uint8_t a) {
    // Each attribute has a fixed place, so the column lines up: read-only with archive gives
    // "-R--A".
    std::string t = "-----";
    if (a & faDirectory) t[0] = 'D';
    if (a & faReadOnly) t[1] = 'R';
    if (a & faHidden) t[2] = 'H';
    if (a & faSysFile) t[3] = 'S';
    if (a & faArchive) t[4] = 'A';
    return t;
}

std::string DateText(std::uint32_t packed) {
    std::string error;
    if (!CheckDosDateTime(packed, error)) return PadCell(Tr("(no valid date)"), 19);
    const TDosDateTime t = UnpackDosDateTime(packed);
    return Format("%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                  t.Second);
}

// Method and CRC columns: "coded" with its CRC (or "none" when it carries none), "stored"
// (raw bytes: the format gives them no CRC).
std::string MethodText(const TFileHeader& h) {
    if (h.IsFolder()) return PadCell("", 6) + "  " + PadCell("", 8);
    if (!h.Compressed) return PadCell(Tr("stored"), 6) + "  " + PadCell("-", 8);
    return PadCell(Tr("coded"), 6) + "  " +
           PadCell(h.HasCrc ? Format("%08X", h.Crc) : std::string(Tr("none")), 8);
}

// The headings, each over its column (the date's over its date and its time).
std::string ListHeadings() {
    return PadCell(Tr("Size"), 10, TAlign::Right) + " " + PadCell(Tr("Packed"), 10, TAlign::Right) +
           " " + PadCell(Tr("Ratio"), 6, TAlign::Right) + "  " + PadCell(Tr("Method"), 6) + "  " +
           PadCell(Tr("CRC"), 8) + "  " + PadCell(Tr("Date"), 10) + " " + PadCell(Tr("Time"), 8) +
           "  " + PadCell(Tr("Attr"), 5) + "  " + Tr("Name") + "\n";
}

void RunList(const TArchiveArguments& args) {
    TArchiveFile file(args.Archive);
    TArchiveReader reader(file.Fd(), file.Path());
    std::uint64_t total = 0, packed = 0;
    std::int64_t files = 0, folders = 0;
    std::string shortEntry;
    TFileHeader h;
    std::exception_ptr readError; // ends the walk; the totals come first
    try {
        while (reader.Next(h)) {
            if (reader.Entries() == 1) std::cout << ListHeadings();
            if (h.IsFolder()) {
                ++folders;
                std::cout << Format("%10s %10s %6s  ", "", "", "");
            } else {
                ++files;
                total += h.FileSize;
                packed += h.DataSize();
                std::cout << Format("%10u %10u ", h.FileSize, h.DataSize())
                          << PadCell(ShownRatio(h.DataSize(), h.FileSize) + "%", 6, TAlign::Right)
                          << "  ";
            }
            std::cout << MethodText(h) << "  " << DateText(h.FileDate) << "  "
                      << AttributeText(h.Attributes) << "  " << Shown(EntryName(h)) << "\n";
            if (!reader.SkipData()) shortEntry = EntryName(h);
        }
    } catch (const EReadError&) {
        readError = std::current_exception();
    }
    if (readError && reader.Entries() == 0) std::rethrow_exception(readError);
    RefuseEmpty(file, reader);
    std::cout << Format("%10llu %10llu ", static_cast<unsigned long long>(total),
                        static_cast<unsigned long long>(packed))
              << PadCell(ShownRatio(static_cast<std::int64_t>(packed),
                                    static_cast<std::int64_t>(total)) +
                             "%",
                         6, TAlign::Right)
              << "  "
              << Format(Tr("%s, %s, %s bytes in the archive"),
                        Count(files, Tr("1 file"), Tr("%s files")).c_str(),
                        Count(folders, Tr("1 folder"), Tr("%s folders")).c_str(),
                        std::to_string(reader.HeaderOffset()).c_str())
              << "\n";
    FinishStandardOutput();
    if (readError) std::rethrow_exception(readError);
    if (reader.Error() != TScanError::kNone) ReportScanError(file, reader);
    if (!shortEntry.empty())
        throw TCommandError(Format(Tr("%s: the archive ends inside the data of %s"),
                                   file.Shown().c_str(), Shown(shortEntry).c_str()));
}

// ---- test -----------------------------------------------------------------------------------

class TNullSink : public TByteSink {
public:
    void Write(const void*, std::size_t) override {}
};

void RunTest(const TArchiveArguments& args) {
    TArchiveFile file(args.Archive);
    TArchiveReader reader(file.Fd(), file.Path());
    TCompress coder;
    ConfigureCoder(coder, args.Threads);
    std::int64_t sound = 0, unchecked = 0, bad = 0;
    TArchiveProgress progress(Tr("testing"), ArchiveBytes(file.Fd()), false);
    std::int64_t tested = 0;
    TFileHeader h;
    std::exception_ptr readError; // ends the walk; the summary comes first
    try {
        while (reader.Next(h)) {
            const std::string name = EntryName(h);
            progress.Show(reader.Entries() - 1, -1, name, reader.HeaderOffset(), tested);
            tested += h.FileSize;
            std::string disk, detail;
            TArchiveIssue issue = TArchiveIssue::kUnreadable;
            bool ok = TArchiver::EntryNameToDisk(h.EntryName, disk, issue);
            if (ok && !CheckDosDateTime(h.FileDate, detail)) {
                ok = false;
                issue = TArchiveIssue::kBadDate;
            }
            if (ok && !h.IsFolder()) {
                TNullSink sink;
                ok = DecodeEntryData(coder, h, reader.Data(), sink, issue, detail);
            }
            if (h.IsFolder() && ok) continue;
            if (!ok) {
                ++bad;
                progress.Done();
                Complain(name, issue, detail);
            } else if (!h.Compressed || !h.HasCrc) {
                // Raw bytes carry no CRC in the format, and --no-crc leaves coded ones without.
                ++unchecked;
                progress.Done();
                std::cout << Format(!h.Compressed
                                        ? Tr("%s: not checked (stored without a checksum)")
                                        : Tr("%s: not checked (coded without a CRC)"),
                                    Shown(name).c_str())
                          << "\n";
            } else {
                ++sound;
            }
        }
    } catch (const EReadError&) {
        readError = std::current_exception();
    }
    progress.Done();
    if (readError && reader.Entries() == 0) std::rethrow_exception(readError);
    RefuseEmpty(file, reader);
    std::cout << Format(Tr("%s: %s sound, %s not checked (no checksum), %s failed"),
                        file.Shown().c_str(), std::to_string(sound).c_str(),
                        std::to_string(unchecked).c_str(), std::to_string(bad).c_str())
              << "\n";
    FinishStandardOutput();
    if (readError) std::rethrow_exception(readError);
    if (reader.Error() != TScanError::kNone) ReportScanError(file, reader);
    if (bad > 0) SetExitStatus(kExitFailure);
}

void AddThreadsOption(CLI::App& command, int& threads, const char* help) {
    command.add_option("--threads", threads, help)->check(RangeOf(0, 256))->capture_default_str();
}

} // namespace

void AddArchiveCommand(CLI::App& app) {
    auto args = std::make_shared<TArchiveArguments>();
    CLI::App* command =
        app.add_subcommand("archive", Tr("The .cps archiver: create, extract, list, test"));
    command->require_subcommand(1);

    CLI::App* create = command->add_subcommand(
        "create", Tr("Build an archive of files and folders that lie in one folder"));
    create
        ->add_option("SOURCE", args->Sources,
                     Tr("A folder and a mask ('docs/*.txt', quoted), or a file or folder; all in "
                        "one folder"))
        ->required();
    create->add_option("-o,--output", args->Output,
                       Tr("The archive to write ('-': standard output)"));
    create->add_option("--folder", args->Folder,
                       Tr("The folder that receives the archive (default: the current folder)"));
    create->add_option("--name", args->Name,
                       Tr("The archive's file name (default: derived from the sources)"));
    create->add_flag("--overwrite", args->Overwrite,
                     Tr("Replace an existing archive of that name"));
    create->add_flag("--number", args->Number,
                     Tr("Take the next free numbered name (NAME0.cps ...) when the name is taken"));
    create->add_flag("--store", args->Store, Tr("Store the files raw instead of coding them"));
    create->add_flag("--no-crc", args->NoCrc, Tr("Do not record the CRC-32 of coded files"));
    create->add_flag("--dereference", args->Dereference,
                     Tr("Store what symbolic links point to (default: links are left out)"));
    AddThreadsOption(*create, args->Threads,
                     Tr("Threads coding files, this one included (0: one per processor the run "
                        "may use, at most 8); the archive's bytes do not depend on it"));
    AddLZ77Options(*create->add_option_group(OptionGroupName("lz77")));
    create->callback([args] { RunCreate(*args); });

    CLI::App* extract =
        command->add_subcommand("extract", Tr("Restore an archive's files and folders"));
    extract->add_option("ARCHIVE", args->Archive, Tr("The .cps file ('-': standard input)"))
        ->required();
    extract->add_option("ENTRY", args->Entries,
                        Tr("Entries to restore, by name or mask; a folder brings its contents "
                           "(default: all)"));
    extract->add_option("-C,--folder", args->Folder,
                        Tr("The folder to restore into (default: the current folder)"));
    extract->add_flag("--subfolder", args->SubFolder,
                      Tr("Restore into a new sub-folder named after the archive (numbered when "
                         "taken), as the window does"));
    extract->add_flag("--overwrite", args->Overwrite,
                      Tr("Replace existing files (default: they are skipped)"));
    AddThreadsOption(*extract, args->Threads,
                     Tr("Threads decoding a large entry's blocks, this one included (0: one per "
                        "processor the run may use); N > 1 also decodes small entries on N - 1 "
                        "others"));
    extract->callback([args] { RunExtract(*args); });

    CLI::App* list = command->add_subcommand("list", Tr("List an archive's entries"));
    list->add_option("ARCHIVE", args->Archive, Tr("The .cps file ('-': standard input)"))
        ->required();
    list->callback([args] { RunList(*args); });

    CLI::App* test =
        command->add_subcommand("test", Tr("Decode every entry and check its size and CRC"));
    test->add_option("ARCHIVE", args->Archive, Tr("The .cps file ('-': standard input)"))
        ->required();
    AddThreadsOption(*test, args->Threads,
                     Tr("Threads decoding a large entry's blocks, this one included (0: one per "
                        "processor the run may use)"));
    test->callback([args] { RunTest(*args); });
}

} // namespace cps::cli
