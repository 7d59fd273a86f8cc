// FindDataFolder: the Data folder beside the executable, or the user's own copy of the
// installed samples when the program folder cannot be written. The copy is the user's own:
// writable whatever the modes of the install, and completed when it was left partial or empty.
#include "frame/data_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace cps {

namespace fs = std::filesystem;

namespace {

bool IsFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The mark of a complete copy, beside the user's Data folder: without it the folder is taken for
// one left partial (or empty, as a copy from a read-only install used to end) and is refilled.
fs::path FilledMark(const fs::path& target) {
    fs::path mark = target;
    mark += ".filled";
    return mark.parent_path() / ("." + mark.filename().string());
}

// Copies what of the tree `from` is missing in the folder `to`: folders are made with the
// user's own modes and files get the owner's read and write added to theirs, whatever the
// modes of the installed samples (a read-only install has folders of mode 555 and files of
// 444; kept as they are, the copy could not be written into, not even by itself). Entries
// already there stay as they are, so the user's changes stay. A file is copied under a
// temporary name and renamed into place, so one cut short is never taken for a copy. Returns
// whether everything is there.
bool CopyMissing(const fs::path& from, const fs::path& to) {
    constexpr auto kOwnerRW = fs::perms::owner_read | fs::perms::owner_write;
    bool whole = true;
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        const fs::path source = it->path();
        const fs::path target = to / source.filename();
        std::error_code ignored;
        if (it->is_directory(ignored)) {
            if (!IsFolder(target) && !fs::create_directory(target, ec)) {
                whole = false;
                continue;
            }
            fs::permissions(target, fs::perms::owner_all, fs::perm_options::add, ignored);
            whole = CopyMissing(source, target) && whole;
        } else if (it->is_regular_file(ignored)) {
            if (fs::exists(fs::symlink_status(target, ignored))) continue;
            fs::path partial = target;
            partial += ".partial-" + std::to_string(::getpid());
            fs::remove(partial, ignored);
            if (fs::copy_file(source, partial, ec))
                fs::permissions(partial, kOwnerRW, fs::perm_options::add, ec);
            if (!ec) fs::rename(partial, target, ec);
            if (ec) {
                fs::remove(partial, ignored);
                whole = false;
            }
        }
    }
    return whole;
}

void MarkFilled(const fs::path& target) {
    std::ofstream(FilledMark(target)) << "The samples were copied here whole.\n";
}

// Fills the user's folder with a copy of the installed samples. A new folder is built beside
// it and renamed into place, so no other process sees it half made; a folder that exists but
// lacks the mark of a complete copy gets what it misses.
void FillFrom(const fs::path& installed, const fs::path& target) {
    std::error_code ec;
    if (IsFolder(target)) {
        if (!fs::exists(FilledMark(target), ec) && CopyMissing(installed, target))
            MarkFilled(target);
        return;
    }
    fs::create_directories(target.parent_path(), ec);
    fs::path partial = target;
    partial += ".partial-" + std::to_string(::getpid());
    fs::remove_all(partial, ec);
    if (!fs::create_directory(partial, ec)) return;
    const bool whole = CopyMissing(installed, partial);
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove_all(partial, ec);
        if (IsFolder(target)) FillFrom(installed, target); // another process was first
        return;
    }
    if (whole) MarkFilled(target);
}

} // namespace

std::string UserDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') return std::string();
        base = fs::path(home) / ".local" / "share";
    }
    return (base / "cps" / "Data").string();
}

std::string FindDataFolder(const std::string& exePath) {
    const fs::path exeDir = fs::path(exePath).parent_path();
    const fs::path beside = exeDir / "Data";
    fs::path installed = exeDir / ".." / "share" / "cps" / "Data";
#ifdef CPS_INSTALLED_DATA_DIR
    // A copy of the program moved away from its prefix still finds the installed samples.
    if (!IsFolder(installed)) installed = CPS_INSTALLED_DATA_DIR;
#endif
    const bool besideExists = IsFolder(beside);
    if (besideExists && ::access(beside.c_str(), W_OK) == 0) return beside.string();
    if (!besideExists && !IsFolder(installed)) return beside.string();
    const std::string user = UserDataFolder();
    if (user.empty()) return beside.string();
    FillFrom(besideExists ? beside : installed, user);
    return user;
}

} // namespace cps
