// FindDataFolder: the Data folder beside the executable, or the user's own copy of the
// installed samples when the program folder cannot be written.
#include "frame/data_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace cps {

namespace fs = std::filesystem;

namespace {

bool IsFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Copies the installed samples into a new user folder. Built beside it and renamed into place,
// so a copy cut short (a full disk) is never taken for a filled folder on the next start.
void FillFrom(const fs::path& installed, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (!IsFolder(installed)) {
        fs::create_directory(target, ec);
        return;
    }
    fs::path partial = target;
    partial += ".partial-" + std::to_string(::getpid());
    fs::remove_all(partial, ec);
    fs::copy(installed, partial, fs::copy_options::recursive, ec);
    if (!ec) fs::rename(partial, target, ec);
    if (ec) {
        fs::remove_all(partial, ec);
        fs::create_directory(target, ec);
    }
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
    if (!IsFolder(user)) FillFrom(besideExists ? beside : installed, user);
    return user;
}

} // namespace cps
