// The naming rules of the cps tool (see file_names.h).
#include "cli/file_names.h"

#include "cli/i18n.h"
#include "cli/messages.h"
#include "cps/errors.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace cps::cli {

// Splits paths at the last slash, derives output names by adding or removing the extension, and
// keeps derived names out of system folders. The naming functions work on the text alone;
// SystemFolderOf asks the file system. Deriving a name does not check its folder, so
// RefuseSystemFolder is a separate call on the result.
std::string FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A path ending in a slash gives an empty name.
std::string NameOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsInEncodedExtension(const std::string& path) {
    const std::string name = NameOf(path);
    const std::size_t n = std::strlen(kEncodedExtension);
    // Case is ignored, so "A.ENC" counts; the size test keeps the pointer from starting before the
    // name.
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
    // Tested before the general case, which a bare ".enc" would also meet, so that it gets its own
    // message.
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
    // Cuts by length, whatever the case: "photo.ENC" has 9 characters, less 4 leaves "photo".
    return input.substr(0, input.size() - std::strlen(kEncodedExtension));
}

std::string SystemFolderOf(const std::string& path) {
    // Resolves the folder, not the path, since the output may not exist yet; links and ".." are
    // followed. The buffer is malloc'ed, hence the free.
    char* real = ::realpath(FolderOf(path).c_str(), nullptr);
    if (!real) return std::string(); // a folder that does not exist: creating says so
    const std::string folder = real;
    std::free(real);
    for (const char* system : {"/dev", "/proc", "/sys"}) {
        const std::size_t n = std::strlen(system);
        // The next character must end the component: "/dev/fd" is inside "/dev", "/device" is not.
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

} // namespace cps::cli
