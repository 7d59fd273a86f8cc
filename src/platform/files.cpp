// Files and folders on Linux: search, existence, folder creation, path text, the desktop folder
// and the drive list (see files.h for the mapping of attributes and drive kinds).
#include "cps/files.h"

#include "platform/dos_time.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace cps {

namespace {

// Leaves every byte outside A-Z alone, so the bytes of multi-byte UTF-8 characters pass through
// unchanged and the result does not depend on the locale.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Length in bytes of the UTF-8 character starting at s[i] (1 for a stray byte).
// A stray byte (a name that is not UTF-8) is one character of its own, so that "*.txt" still
// finds "bad\xFF.txt" and the gathering can name it instead of passing it by.
std::size_t CharLength(const std::string& s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 1;
    if (i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// Plain wildcard matching: "*" any run of characters, "?" exactly one, others equal after
// lowering A-Z. Backtracks to the last "*" only, which is linear enough for file names.
bool WildMatch(const std::string& name, const std::string& mask, bool exactCase) {
    std::size_t n = 0, m = 0;
    std::size_t starMask = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = ++m;
            starName = n;
            continue;
        }
        if (m < mask.size() && mask[m] == '?') {
            n += CharLength(name, n);
            ++m;
            continue;
        }
        if (m < mask.size() &&
            (exactCase ? mask[m] == name[n] : LowerAscii(mask[m]) == LowerAscii(name[n]))) {
            ++m;
            ++n;
            continue;
        }
        if (starMask == std::string::npos) return false;
        m = starMask;
        starName += CharLength(name, starName);
        n = starName;
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

// Looks at the owner's write bit alone, whoever runs the program. Folders can carry the read-only
// bit too, but never the archive bit.
std::uint32_t AttributesOf(const struct stat& st) {
    std::uint32_t attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
    if ((st.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
    return attr;
}

// Resets the whole record first, so nothing from an earlier use of `rec` survives. `st` must come
// from the file meant by `name`, because the name is stored without any check against it.
void FillRec(const std::string& name, const struct stat& st, TSearchRec& rec) {
    rec = TSearchRec{};
    rec.SrName = name;
    rec.SrAttr = static_cast<std::int32_t>(AttributesOf(st));
    // The packed stamp keeps its bit pattern in a signed field: from the year 2044 on (2044 - 1980
    // = 64) bit 31 is set and SrTime is negative.
    rec.SrTime = static_cast<std::int32_t>(UnixTimeToDosDateTime(st.st_mtime));
    const auto size =
        S_ISDIR(st.st_mode) ? std::uint64_t{0} : static_cast<std::uint64_t>(st.st_size);
    // SrSize alone is ambiguous from 2 GiB up, so the full size is kept in the two halves. 5 GiB
    // is 0x140000000: high half 1, low half 0x40000000, and FullSize joins them again.
    rec.SrSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(size));
    rec.FindData.nFileSizeHigh = static_cast<std::uint32_t>(size >> 32);
    rec.FindData.nFileSizeLow = static_cast<std::uint32_t>(size);
}

// Octal escapes of /proc/self/mounts ("\040" for a blank).
std::string UnescapeMountField(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A first digit of at most 3 keeps the octal value within one byte (3*64 + 7*8 + 7 = 255).
        // A backslash with fewer than three characters after it is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            // For "\040" this is 0*64 + 4*8 + 0 = 32, the blank.
            const int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
            out += static_cast<char>(v);
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Compares whole type names. tmpfs is left out of the table on purpose of the caller's rules:
// ListDrives shows it as a RAM disk unless it is mounted below a system tree.
bool IsPseudoFileSystem(const std::string& type) {
    static const char* const kPseudo[] = {
        "proc",   "sysfs",      "cgroup",    "cgroup2",         "devpts",      "devtmpfs",
        "mqueue", "debugfs",    "tracefs",   "securityfs",      "pstore",      "bpf",
        "autofs", "hugetlbfs",  "configfs",  "fusectl",         "binfmt_misc", "efivarfs",
        "nsfs",   "rpc_pipefs", "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal", "nfsd"};
    for (const char* p : kPseudo)
        if (type == p) return true;
    return false;
}

// Holds some "fuse." types as well, which is why ListDrives has to ask this before its general
// fuse test.
bool IsNetworkFileSystem(const std::string& type) {
    static const char* const kNetwork[] = {
        "nfs",        "nfs4", "cifs", "smb3",      "smbfs",       "ncpfs", "afs",
        "fuse.sshfs", "9p",   "ceph", "glusterfs", "fuse.rclone", "davfs", "fuse.davfs2"};
    for (const char* p : kNetwork)
        if (type == p) return true;
    return false;
}

// Whether the block device behind /dev/NAME (or its parent disk) says it is removable.
bool IsRemovableDevice(const std::string& device, bool& floppy) {
    // Set on every path, so the caller can read `floppy` even after a false result.
    floppy = false;
    if (device.compare(0, 5, "/dev/") != 0) return false;
    std::string name = device.substr(5);
    // Floppies are told by the device name alone, without asking sysfs.
    if (name.compare(0, 2, "fd") == 0) {
        floppy = true;
        return true;
    }
    // /sys/class/block/NAME is the device or a partition; a partition's folder lies inside its
    // disk's folder, whose "removable" file tells.
    for (const char* rel : {"/removable", "/../removable"}) {
        // The entry in /sys/class/block is a symbolic link that the kernel resolves before it
        // applies "..", so "/../removable" lands in the folder above the real device folder. For a
        // partition such as sda1 that is the folder of sda.
        std::ifstream in("/sys/class/block/" + name + rel);
        int v = 0;
        // The first file holding a number decides. A partition has no such file of its own, so the
        // loop moves on to its disk.
        if (in >> v) return v == 1;
    }
    return false;
}

} // namespace

bool MatchesMask(const std::string& name, const std::string& mask, bool exactCase) {
    if (WildMatch(name, mask, exactCase)) return true;
    // A mask ending in ".*" matches names without a dot as well ("a.*" finds "a").
    if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 &&
        name.find('.') == std::string::npos)
        return WildMatch(name, mask.substr(0, mask.size() - 2), exactCase);
    return false;
}

bool GetSearchRec(const std::string& path, TSearchRec& rec) {
    const std::string name = ExtractFileName(path);
    if (name.empty() || name == "." || name == "..") return false; // no name to list it under
    // stat follows links, so a link is described by its target but listed under its own name; a
    // broken link gives false.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
    FillRec(name, st, rec);
    return true;
}

// Matches are appended to `out` without clearing it, so several searches can share one list. True
// with nothing added means that the folder was read but held no match.
bool FindFiles(const std::string& pattern, std::uint32_t attrMask, std::vector<TSearchRec>& out) {
    const std::size_t slash = pattern.rfind('/');
    std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
    const std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    // A pattern ending in "/" has no mask and is refused before the folder is opened.
    if (mask.empty()) return false;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (!MatchesMask(name, mask)) continue;
        struct stat st {};
        if (stat((folder + name).c_str(), &st) != 0) continue; // broken link, gone
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        TSearchRec rec;
        FillRec(name, st, rec);
        // Only these four bits can exclude an entry; read-only and archive are not tested. With
        // attrMask 0 a folder leaves 16 & ~0 = 16 and is skipped, while with 16 both folders and
        // plain files are listed.
        const std::uint32_t screened = static_cast<std::uint32_t>(rec.SrAttr) &
                                       (faHidden | faSysFile | faVolumeID | faDirectory);
        if ((screened & ~attrMask) != 0) continue;
        out.push_back(std::move(rec));
    }
    closedir(dir);
    return true;
}

// Each line of the mount table passes three filters (file system type, location, repeated mount
// point), then gets its kind, then its size. If the table cannot be opened, the list is empty.
std::vector<TSearchRec> ListDrives() {
    std::vector<TSearchRec> drives;
    std::ifstream mounts("/proc/self/mounts");
    std::set<std::string> seen;
    std::string line;
    while (std::getline(mounts, line)) {
        std::string fields[3];
        std::size_t pos = 0;
        bool complete = true;
        for (auto& f : fields) {
            // Each of the three fields must be followed by a blank; a line that ends sooner is
            // skipped.
            const std::size_t end = line.find(' ', pos);
            if (end == std::string::npos) {
                complete = false;
                break;
            }
            f = line.substr(pos, end - pos);
            pos = end + 1;
        }
        if (!complete) continue;
        // Unescaping has to wait until the line is split: a blank inside a mount point is written
        // as "\040" and would otherwise count as a separator.
        const std::string device = UnescapeMountField(fields[0]);
        const std::string mountPoint = UnescapeMountField(fields[1]);
        const std::string& type = fields[2];
        if (IsPseudoFileSystem(type)) continue;
        // Kernel and device trees are no drives even when a real file system type sits there
        // (tmpfs on /dev/shm, /sys/fs/cgroup); a mount point mounted twice is listed once.
        auto below = [&mountPoint](const char* top) {
            const std::size_t n = std::strlen(top);
            return mountPoint.compare(0, n, top) == 0 &&
                   (mountPoint.size() == n || mountPoint[n] == '/');
        };
        if (below("/proc") || below("/sys") || below("/dev")) continue;
        if (!seen.insert(mountPoint).second) continue;

        TSearchRec rec;
        const char* text;
        bool floppy = false;
        // The order of the tests decides. Network types come before the fuse test because
        // "fuse.sshfs" would fit both, and the removable test comes before the fixed disk, which
        // takes whatever is left. The drive types 2 to 7 do not contain bit 16, so IsFolder is
        // false for every drive.
        if (type == "iso9660" || type == "udf") {
            rec.SrAttr = 5, rec.SrTime = 11, text = " CD ﾄﾞﾗｲﾌﾞ";
        } else if (type == "tmpfs" || type == "ramfs") {
            rec.SrAttr = 6, rec.SrTime = 12, text = " RAM ﾃﾞｨｽｸ";
        } else if (IsNetworkFileSystem(type)) {
            rec.SrAttr = 4, rec.SrTime = 9, text = " ﾈｯﾄﾜｰｸﾄﾞﾗｲﾌﾞ";
        } else if (IsRemovableDevice(device, floppy)) {
            rec.SrAttr = 2;
            rec.SrTime = floppy ? 6 : 7;
            text = floppy ? " ﾌﾛｯﾋﾟｰﾃﾞｨｽｸ" : " ﾘﾑｰﾊﾞﾌﾞﾙﾃﾞｨｽｸ";
        } else if (type.compare(0, 5, "fuse.") == 0 || type == "fuse") {
            rec.SrAttr = 7, rec.SrTime = 10, text = " 不明なﾄﾞﾗｲﾌﾞ";
        } else {
            rec.SrAttr = 3, rec.SrTime = 8, text = " 固定ﾃﾞｨｽｸ";
        }
        rec.SrName = mountPoint + text;
        struct statvfs vfs {};
        if (statvfs(mountPoint.c_str(), &vfs) == 0) {
            // f_blocks counts units of f_frsize, not of f_bsize; widening before the
            // multiplication keeps large totals from overflowing.
            const std::uint64_t total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
            // Rounds up from the remainder instead of adding to the total first: 1048577 bytes
            // give 1 + 1 = 2 MiB.
            const std::uint64_t mib = total / 1048576 + (total % 1048576 != 0 ? 1 : 0);
            // Capped at the largest signed value, so a huge drive cannot turn negative and be
            // mistaken for the -1 of an unknown size.
            rec.SrSize = mib > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(mib);
            rec.FindData.nFileSizeHigh = static_cast<std::uint32_t>(total >> 32);
            rec.FindData.nFileSizeLow = static_cast<std::uint32_t>(total);
        } else {
            rec.SrSize = -1;
            rec.FindData.nFileSizeHigh = 0xFFFFFFFF;
            rec.FindData.nFileSizeLow = 0xFFFFFFFF;
        }
        drives.push_back(std::move(rec));
    }
    return drives;
}

// Anything but a folder counts, devices and sockets included, whereas GetSearchRec accepts only
// plain files and folders. A broken link does not exist here, because stat follows it.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The umask still takes bits away from 0777. An existing entry of that name or a missing parent
// folder makes the call fail.
bool CreateDir(const std::string& path) {
    return !path.empty() && mkdir(path.c_str(), 0777) == 0;
}

std::string ExpandFileName(const std::string& path) {
    if (path.empty()) return path;
    std::string full = path;
    if (full[0] != '/') {
        std::string cwd;
        std::vector<char> buf(4096);
        // getcwd reports ERANGE when the buffer is too small, and the buffer then doubles. After
        // any other error the path is returned as it came, still relative.
        while (getcwd(buf.data(), buf.size()) == nullptr) {
            if (errno != ERANGE) return path;
            buf.resize(buf.size() * 2);
        }
        cwd = buf.data();
        full = JoinPath(cwd, path);
    }
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // Example: "/a/../b//c" splits into "", "a", "..", "b", "", "c". The ".." removes "a", the
    // empty parts are dropped, and "/b/c" remains. The loop runs up to pos == size, so a trailing
    // "/" yields one last empty part.
    while (pos <= full.size()) {
        std::size_t end = full.find('/', pos);
        if (end == std::string::npos) end = full.size();
        const std::string part = full.substr(pos, end - pos);
        if (part == "..") {
            // A ".." at the root has nothing to remove and is ignored, so "/../a" becomes "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string result;
    for (const auto& p : parts) result += "/" + p;
    if (result.empty()) result = "/";
    // A trailing "/" is kept: "dir/" still names the folder (and "dir/*.txt" keeps its mask).
    if (full.size() > 1 && full.back() == '/' && result != "/") result += '/';
    return result;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return IncludeTrailingSlash(folder) + name;
}

std::string IncludeTrailingSlash(const std::string& folder) {
    // An empty folder stays empty: adding "/" would make JoinPath turn a relative name into one at
    // the root.
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + "/";
}

// A path without "/" gives an empty string, which WriteFileAtomically replaces by ".".
std::string ExtractFileDir(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string ExtractFileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // A dot before the last "/" belongs to a folder: "dir.d/file" has no extension. A name such as
    // ".profile" is all extension.
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot))
        return std::string();
    return path.substr(dot);
}

// `ext` has to bring its own dot, and an empty one removes the extension. Only the last extension
// is exchanged: "b.tar.gz" with ".zip" becomes "b.tar.zip".
std::string ChangeFileExt(const std::string& path, const std::string& ext) {
    const std::string old = ExtractFileExt(path);
    return path.substr(0, path.size() - old.size()) + ext;
}

// Tries its sources in order and takes the first usable one. A value from the environment is
// returned unchanged, whereas one from the configuration file must be an absolute path after
// expansion.
std::string DesktopFolderPath() {
    if (const char* env = std::getenv("XDG_DESKTOP_DIR"); env != nullptr && *env != '\0')
        return env;
    const char* homeEnv = std::getenv("HOME");
    if (homeEnv == nullptr || *homeEnv == '\0') return std::string();
    const std::string home = homeEnv;
    std::string config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c != nullptr && *c != '\0')
        config = c;
    else
        config = home + "/.config";
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        const std::string key = "XDG_DESKTOP_DIR=";
        std::size_t start = line.find_first_not_of(" \t");
        // The key must be the first thing on the line after blanks, so lines commented out with
        // "#" do not count.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        // Trailing blanks and a carriage return go first; otherwise the closing quote would not be
        // the last character and the quotes would stay.
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        else if (value.compare(0, 7, "${HOME}") == 0)
            value = home + value.substr(7);
        // An empty or relative value is passed over, and the search goes on with the next line.
        if (!value.empty() && value[0] == '/') return value;
    }
    return home + "/Desktop";
}

TFileHandle::~TFileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
    // Without this test a self-assignment would close the descriptor and then keep its number,
    // which might soon belong to another file.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

namespace {

std::string ErrnoText(int err) {
    return std::strerror(err);
}

} // namespace

namespace {

// The temporaries being written, so that a signal can remove them: a few slots of an open
// folder and a name in a fixed buffer, each published by its folder descriptor, so that the
// handler reads no half-written name. A process writes one file at a time; the slots leave
// room for a few at once.
constexpr int kPendingSlots = 8;
struct TPendingSlot {
    std::atomic<int> Folder{-1};
    char Name[64];
};
TPendingSlot pendingSlots[kPendingSlots];

int AddPending(int folderFd, const std::string& name) {
    if (name.size() >= sizeof pendingSlots[0].Name) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = -1;
        // -2 reserves the slot while its name is copied.
        if (pendingSlots[i].Folder.compare_exchange_strong(expected, -2)) {
            std::memcpy(pendingSlots[i].Name, name.c_str(), name.size() + 1);
            pendingSlots[i].Folder.store(folderFd);
            return i;
        }
    }
    return -1;
}

void DropPending(int slot) {
    if (slot >= 0) pendingSlots[slot].Folder.store(-1);
}

// Moves `from` to `to` inside one open folder; without `replace` it fails (errno EEXIST) when
// `to` exists, also when it appears between the caller's test and this call.
bool RenameInto(int folderFd, const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0;
#ifdef RENAME_NOREPLACE
    if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
#ifdef __EMSCRIPTEN__
    // The browser's in-memory file system has neither the no-replace rename nor hard links; it
    // belongs to this one program, which runs on one thread: nothing can come between the look
    // and the rename.
    struct stat st {};
    if (::fstatat(folderFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0;
#endif
    // File systems without the no-replace rename: a hard link fails on an existing name too.
    // Should the temporary name then not go, the new name goes again: the call fails whole,
    // leaving neither a stray temporary nor a file it did not report.
    if (::linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) != 0) return false;
    if (::unlinkat(folderFd, from.c_str(), 0) == 0) return true;
    const int err = errno;
    ::unlinkat(folderFd, to.c_str(), 0);
    errno = err;
    return false;
}

} // namespace

bool WriteFully(int fd, const void* data, std::uint64_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const std::size_t chunk = size > (1u << 30) ? (1u << 30) : static_cast<std::size_t>(size);
        const ssize_t put = ::write(fd, p, chunk);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            return false;
        }
        p += put;
        size -= static_cast<std::uint64_t>(put);
    }
    return true;
}

TTemporaryFile::~TTemporaryFile() {
    const int err = errno;
    Discard();
    errno = err;
}

bool TTemporaryFile::Create(int folderFd) {
    Discard();
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Short, so that a temporary stays a legal name beside a target of 255 bytes.
        const std::string name =
            ".cps-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
        // Known to a signal before it exists, so that no moment is left in which the file is
        // there and a signal would not remove it.
        const int slot = AddPending(folderFd, name);
        const int fd = ::openat(folderFd, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file_ = TFileHandle(fd);
            folderFd_ = folderFd;
            name_ = name;
            slot_ = slot;
            return true;
        }
        const int err = errno;
        DropPending(slot);
        errno = err;
        if (err != EEXIST) break;
    }
    return false;
}

bool TTemporaryFile::CreateBeside(const std::string& path) {
    Discard();
    std::string folder = ExtractFileDir(path);
    if (folder.empty()) folder = ".";
    TFileHandle opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.Valid() || !Create(opened.Get())) return false;
    ownFolder_ = std::move(opened);
    return true;
}

bool TTemporaryFile::Close() {
    if (file_.Valid() && ::close(file_.Release()) != 0) return DiscardAfterFailure();
    return true;
}

bool TTemporaryFile::Commit(const std::string& name, bool replace) {
    if (!file_.Valid() && name_.empty()) {
        errno = EBADF;
        return false;
    }
    if (!Close() || !RenameInto(folderFd_, name_, name, replace)) return DiscardAfterFailure();
    Forget();
    return true;
}

bool TTemporaryFile::Discard() {
    file_ = TFileHandle();
    const bool removed =
        name_.empty() || ::unlinkat(folderFd_, name_.c_str(), 0) == 0 || errno == ENOENT;
    Forget();
    return removed;
}

bool TTemporaryFile::DiscardAfterFailure() {
    const int err = errno;
    Discard();
    errno = err;
    return false;
}

void TTemporaryFile::Forget() {
    DropPending(slot_);
    slot_ = -1;
    name_.clear();
    ownFolder_ = TFileHandle();
    folderFd_ = -1;
}

unsigned NewFileMode() {
#ifdef __EMSCRIPTEN__
    // The browser's file system applies no umask, and the C library's stand-in reports 0777,
    // which would leave every new file without any permission (and unreadable to the page).
    return 0644u;
#endif
    static const unsigned mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666u & ~static_cast<unsigned>(mask);
    }();
    return mode;
}

void RemovePendingTemporary() noexcept {
    for (TPendingSlot& slot : pendingSlots) {
        int fd = slot.Folder.load();
        if (fd >= 0 && slot.Folder.compare_exchange_strong(fd, -1)) ::unlinkat(fd, slot.Name, 0);
    }
}

TEntryKind ExamineEntry(const std::string& path, bool followLinks, TSearchRec& rec, int& err) {
    err = 0;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        err = errno;
        return err == ENOENT || err == ENOTDIR ? TEntryKind::kMissing : TEntryKind::kUnreadable;
    }
    if (S_ISLNK(st.st_mode)) {
        if (::stat(path.c_str(), &st) != 0) {
            err = errno;
            return err == ENOENT || err == ENOTDIR || err == ELOOP ? TEntryKind::kDanglingLink
                                                                   : TEntryKind::kUnreadable;
        }
        if (!followLinks) return TEntryKind::kLink;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return TEntryKind::kOther;
    FillRec(ExtractFileName(path), st, rec);
    return S_ISDIR(st.st_mode) ? TEntryKind::kFolder : TEntryKind::kFile;
}

bool ListFolderNames(const std::string& folder, std::vector<std::string>& names, int& err) {
    err = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        err = errno;
        return false;
    }
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
        errno = 0;
    }
    err = errno;
    ::closedir(dir);
    return err == 0;
}

TFileHandle OpenFolderBeneath(const std::string& base, const std::vector<std::string>& parts,
                              std::string& error) {
    TFileHandle folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid()) {
        error = base + ": " + ErrnoText(errno);
        return TFileHandle();
    }
    // Each part is opened relative to the descriptor of the folder before it, so renaming a folder
    // already passed does not redirect the walk.
    for (const auto& part : parts) {
        TFileHandle next(
            ::openat(folder.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid()) {
            // Saved at once, since building the message may change errno.
            const int err = errno;
            error = part + ": " +
                    (err == ELOOP || err == ENOTDIR ? std::string("フォルダではありません")
                                                    : ErrnoText(err));
            return TFileHandle();
        }
        // The move assignment closes the parent, which is no longer needed once the child is open.
        folder = std::move(next);
    }
    return folder;
}

// Any failure of fstatat gives 0, not just a missing name. The answer may be outdated by the time
// of a write, so WriteFileAt with `replace` off lets the rename itself test for an existing entry.
int EntryKindAt(int folderFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 1 : 2;
}

bool WriteFileAtomically(const std::string& path, const void* data, std::uint64_t size,
                         bool replace, std::string& error) {
    TTemporaryFile temp;
    if (!temp.CreateBeside(path) || !WriteFully(temp.Fd(), data, size) ||
        ::fchmod(temp.Fd(), NewFileMode()) != 0 || !temp.Commit(ExtractFileName(path), replace)) {
        error = ErrnoText(errno);
        return false;
    }
    return true;
}

} // namespace cps
