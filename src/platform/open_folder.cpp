// OpenFolder: posix_spawnp of xdg-open in a session of its own, reaped by a detached thread.
#include "platform/open_folder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace cps {

void OpenFolder(const std::string& path) {
    std::string program = "xdg-open";
    std::string argument = path;
    std::vector<char*> argv{program.data(), argument.data(), nullptr};

    // A session of its own: a Ctrl-C in the terminal the window was started from does not reach
    // the file manager. Standard input comes from /dev/null so it never waits on a terminal.
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    if (posix_spawnattr_init(&attr) != 0) return;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attr);
        return;
    }
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return;

    // Reaped in the background so that no zombie stays behind; xdg-open may live as long as the
    // file manager it runs. If the program ends first, init adopts and reaps the child.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace cps
