// `cps archive`: the .cps archiver from the command line.
//
//   cps archive create [--folder DIR] [--name NAME] [--store] [--no-crc] [--overwrite]
//                      [lz77 options] SOURCE...
//   cps archive extract ARCHIVE [--folder DIR] [--no-subfolder] [--overwrite]
//   cps archive list ARCHIVE
//   cps archive test ARCHIVE
//
// Sources are given as the archiver takes them: a folder and a mask (quote it: 'docs/*.txt'),
// or the path of one file or folder, all in one folder. The coder is set up as the window sets
// up its archiver (blocks of 65536 bytes, stored blocks allowed, the ratio preset), and the LZ77
// options of `cps encode` change it. Entries left out, skipped or failed are named on standard
// error with their reasons; a long run shows its progress there when it is a terminal.
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/lz77_options.h"
#include "cps/archive.h"
#include "cps/files.h"
#include "frame/run_texts.h"
#include "platform/dos_time.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <unistd.h>

namespace cps::cli {

namespace {

struct TArchiveArguments {
    std::vector<std::string> Sources;
    std::string Archive;
    std::string Folder;
    std::string Name;
    bool Store = false;
    bool NoCrc = false;
    bool Overwrite = false;
    bool NoSubFolder = false;
};

// A path as the archiver wants it: absolute, normalised, no trailing "/" (but the root).
std::string Normalise(const std::string& path) {
    std::string full = ExpandFileName(path);
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    return full;
}

void ConfigureCoder(TArchiver& archiver) {
    TCompress& coder = archiver.Compressor();
    coder.SetBlockSize(65536);
    coder.Huffman().SetAllowStore(true);
    ConfigureLZ77(coder.SlideDic());
}

// Progress on standard error, only when it is a terminal: one line, rewritten in place.
class TProgressLine {
public:
    TProgressLine(TArchiver& archiver, const char* verb) : active_(::isatty(2) != 0) {
        if (!active_) return;
        archiver.SetOnProgress(
            [this, verb](std::int32_t i, std::int32_t n, const std::string& name) {
                std::string line = std::string(verb) + " " + std::to_string(i + 1) + "/" +
                                   std::to_string(n) + " " + name;
                if (line.size() > 76) line = line.substr(0, 73) + "...";
                // Cut at a character boundary so the terminal is never left inside a UTF-8
                // sequence.
                while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
                    line.pop_back();
                if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xC0)
                    line.pop_back();
                std::cerr << "\r\033[K" << line << std::flush;
                shown_ = true;
            });
    }
    ~TProgressLine() { Done(); }
    void Done() {
        if (shown_) std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }

private:
    bool active_;
    bool shown_ = false;
};

void PrintMessages(const TArchiver& archiver, const char* kind) {
    for (const TArchiveMessage& m : archiver.Messages())
        std::cerr << "cps: " << kind << ": " << m.Name << ": " << m.Text << "\n";
}

// Loads and scans an archive; a file the scan rejects is an error, not an empty archive.
void OpenArchive(TArchiver& archiver, const std::string& path) {
    const std::string full = Normalise(path);
    if (DirectoryExists(full)) throw TCommandError(path + " is a folder, not an archive");
    archiver.SetArchiveFile(full);
    if (archiver.GetHeaderCount() == 0) {
        if (archiver.ArchiveStream().Size() == 0) throw TCommandError(path + " is empty");
        throw TCommandError(path + " is not a .cps archive (its entry headers do not scan)");
    }
}

void RunCreate(const TArchiveArguments& args) {
    TArchiver archiver;
    ConfigureCoder(archiver);
    archiver.SetCompressFiles(!args.Store);
    archiver.SetUseCrc(!args.NoCrc);
    archiver.SetOverwriteArchive(args.Overwrite);
    for (const std::string& s : args.Sources) archiver.Sources().push_back(Normalise(s));
    if (archiver.FindBaseFolder().empty()) {
        for (const std::string& s : archiver.Sources())
            if (s == "/") throw TUsageError("the root folder cannot be archived as a source");
        throw TUsageError("all sources must lie in one folder");
    }
    archiver.SetArchiveFolder(Normalise(args.Folder.empty() ? "." : args.Folder));
    if (!args.Name.empty()) {
        if (args.Name.find('/') != std::string::npos)
            throw TUsageError("--name takes a file name; give its folder with --folder");
        archiver.SetArchiveName(args.Name);
    }

    std::int32_t stored = 0;
    {
        TProgressLine progress(archiver, "storing");
        stored = archiver.Build();
    }
    PrintMessages(archiver, "left out");
    if (archiver.Headers().empty()) throw TCommandError("the sources match nothing");
    if (archiver.ArchiveName().empty())
        throw TCommandError("no free archive name (all 256 numbered names are taken)");
    const std::string path = JoinPath(archiver.ArchiveFolder(), archiver.ArchiveName());
    if (archiver.ArchiveStream().Size() == 0)
        throw TCommandError(path + " exists (use --overwrite to replace it)");

    std::int32_t folders = 0;
    std::uint64_t total = 0;
    for (const TFileHeader& h : archiver.Headers()) {
        if (h.IsFolder())
            ++folders;
        else
            total += h.FileSize;
    }
    const std::int64_t size = archiver.ArchiveStream().Size();
    std::cout << path << ": " << stored << " files, " << folders << " folders, " << total << " -> "
              << size << " bytes (" << RatioText(size, static_cast<std::int64_t>(total)) << " %), "
              << ElapsedMessage(archiver.ElapsedTime()) << "\n";
}

void RunExtract(const TArchiveArguments& args) {
    TArchiver archiver;
    ConfigureCoder(archiver);
    OpenArchive(archiver, args.Archive);
    archiver.SetMakeSubFolder(!args.NoSubFolder);
    archiver.SetOverwriteFiles(args.Overwrite);
    archiver.SetRestoreFolder(Normalise(args.Folder.empty() ? "." : args.Folder));
    archiver.SetRestoreSubFolder("");
    {
        TProgressLine progress(archiver, "restoring");
        archiver.Restore();
    }
    if (archiver.Results().empty()) {
        if (!args.NoSubFolder && archiver.RestoreSubFolder().empty())
            throw TCommandError("no free folder name below " + archiver.RestoreFolder());
        throw TCommandError("cannot create the folder to restore into below " +
                            archiver.RestoreFolder());
    }
    std::int32_t files = 0, folders = 0, skipped = 0, failed = 0;
    for (std::int32_t r : archiver.Results()) {
        if (r == kRestoreFile) ++files;
        if (r == kRestoreFolder) ++folders;
        if (r == kRestoreSkipped) ++skipped;
        if (r == kRestoreFailed) ++failed;
    }
    for (const TArchiveMessage& m : archiver.Messages()) {
        const bool skip = m.Index >= 0 &&
                          archiver.Results()[static_cast<std::size_t>(m.Index)] == kRestoreSkipped;
        std::cerr << "cps: " << (skip ? "skipped" : "failed") << ": " << m.Name << ": " << m.Text
                  << "\n";
    }
    std::string folder = archiver.RestoreFolder();
    if (!archiver.RestoreSubFolder().empty())
        folder = JoinPath(folder, archiver.RestoreSubFolder());
    std::cout << folder << ": " << files << " files restored, " << skipped << " skipped, " << failed
              << " failed (" << folders << " folders), " << ElapsedMessage(archiver.ElapsedTime())
              << "\n";
    if (failed > 0) SetExitStatus(kExitFailure);
}

std::string AttributeText(std::uint8_t a) {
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
    if (!CheckDosDateTime(packed, error)) return "(no valid date)      ";
    const TDosDateTime t = UnpackDosDateTime(packed);
    return Format("%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                  t.Second);
}

// The entry's name as a restore would write it; a name no restore would write is shown with its
// odd bytes escaped and, when `withReason`, the reason.
std::string EntryName(const TFileHeader& h, bool withReason) {
    std::string disk, error;
    if (TArchiver::EntryNameToDisk(h.EntryName, disk, error)) return disk;
    std::string shown;
    for (unsigned char c : h.EntryName)
        shown +=
            c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : Format("\\x%02X", c);
    return withReason ? shown + "  (" + error + ")" : shown;
}

void RunList(const TArchiveArguments& args) {
    TArchiver archiver;
    OpenArchive(archiver, args.Archive);
    std::cout << "      Size     Packed  Ratio  Date       Time      Attr   Name\n";
    std::uint64_t total = 0, packed = 0;
    std::int32_t files = 0, folders = 0;
    for (const TFileHeader& h : archiver.Headers()) {
        if (h.IsFolder()) {
            ++folders;
            std::cout << Format("%10s %10s %6s  ", "", "", "");
        } else {
            ++files;
            total += h.FileSize;
            packed += h.DataSize();
            std::cout << Format("%10u %10u %5s%%  ", h.FileSize, h.DataSize(),
                                RatioText(h.DataSize(), h.FileSize).c_str());
        }
        std::cout << DateText(h.FileDate) << "  " << AttributeText(h.Attributes) << "  "
                  << EntryName(h, true) << "\n";
    }
    std::cout << Format(
                     "%10llu %10llu %5s%%  ", static_cast<unsigned long long>(total),
                     static_cast<unsigned long long>(packed),
                     RatioText(static_cast<std::int64_t>(packed), static_cast<std::int64_t>(total))
                         .c_str())
              << files << " files, " << folders << " folders, " << archiver.ArchiveStream().Size()
              << " bytes in the archive\n";
}

void RunTest(const TArchiveArguments& args) {
    TArchiver archiver;
    OpenArchive(archiver, args.Archive);
    std::int32_t good = 0, bad = 0;
    TProgressLine progress(archiver, "testing");
    const std::int32_t n = archiver.GetHeaderCount();
    for (std::int32_t i = 0; i < n; ++i) {
        const TFileHeader& h = archiver.Headers()[static_cast<std::size_t>(i)];
        std::string disk, error;
        bool ok = TArchiver::EntryNameToDisk(h.EntryName, disk, error);
        TMemoryStream content;
        if (ok) ok = archiver.ExtractEntry(i, content, error);
        if (ok) ok = CheckDosDateTime(h.FileDate, error);
        if (h.IsFolder() && ok) continue;
        if (ok) {
            ++good;
        } else {
            ++bad;
            progress.Done();
            std::cerr << "cps: failed: " << EntryName(h, false) << ": " << error << "\n";
        }
    }
    progress.Done();
    std::cout << args.Archive << ": " << good << " files sound, " << bad << " failed\n";
    if (bad > 0) SetExitStatus(kExitFailure);
}

} // namespace

void AddArchiveCommand(CLI::App& app) {
    auto args = std::make_shared<TArchiveArguments>();
    CLI::App* command =
        app.add_subcommand("archive", "The .cps archiver: create, extract, list, test");
    command->require_subcommand(1);

    CLI::App* create = command->add_subcommand(
        "create", "Build an archive of files and folders that lie in one folder");
    create
        ->add_option("SOURCE", args->Sources,
                     "A folder and a mask ('docs/*.txt', quoted), or a file or folder; all in "
                     "one folder")
        ->required();
    create->add_option("--folder", args->Folder,
                       "The folder that receives the archive (default: the current folder)");
    create->add_option("--name", args->Name,
                       "The archive's file name (default: derived from the sources; a taken "
                       "name gets a number)");
    create->add_flag("--store", args->Store, "Store the files raw instead of coding them");
    create->add_flag("--no-crc", args->NoCrc, "Do not record the CRC-32 of coded files");
    create->add_flag("--overwrite", args->Overwrite,
                     "Replace an existing archive of that name instead of numbering the name");
    AddLZ77Options(*create->add_option_group("lz77 options"));
    create->callback([args] { RunCreate(*args); });

    CLI::App* extract =
        command->add_subcommand("extract", "Restore an archive's files and folders");
    extract->add_option("ARCHIVE", args->Archive, "The .cps file")->required();
    extract->add_option("--folder", args->Folder,
                        "The folder to restore into (default: the current folder)");
    extract->add_flag("--no-subfolder", args->NoSubFolder,
                      "Restore straight into the folder instead of a new sub-folder named after "
                      "the archive");
    extract->add_flag("--overwrite", args->Overwrite,
                      "Replace existing files (default: they are skipped)");
    extract->callback([args] { RunExtract(*args); });

    CLI::App* list = command->add_subcommand("list", "List an archive's entries");
    list->add_option("ARCHIVE", args->Archive, "The .cps file")->required();
    list->callback([args] { RunList(*args); });

    CLI::App* test =
        command->add_subcommand("test", "Decode every entry in memory and check its size and CRC");
    test->add_option("ARCHIVE", args->Archive, "The .cps file")->required();
    test->callback([args] { RunTest(*args); });
}

} // namespace cps::cli
