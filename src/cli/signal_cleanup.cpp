// The tool's signal cleanup (see signal_cleanup.h).
#include "cli/signal_cleanup.h"

#include "cps/files.h"

#include <atomic>
#include <csignal>

namespace cps::cli {

namespace {

// Atomic because the handler can interrupt InstallSignalCleanup at any point; null means no note.
std::atomic<void (*)()> signalNote{nullptr};

extern "C" void OnEndingSignal(int signal) {
    RemovePendingTemporary();
    if (void (*note)() = signalNote.load()) note();
    // The default action must be back before the raise, or this handler would run again. The
    // process then ends by the same signal, which its parent sees.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void InstallSignalCleanup(void (*note)()) {
    // Comes before the installed check so that a later call can still replace the note; null keeps
    // the earlier one.
    if (note != nullptr) signalNote.store(note);
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT, SIGABRT}) {
        struct sigaction old {};
        if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            std::signal(s, OnEndingSignal);
    }
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
        struct sigaction old {};
        // With SA_SIGINFO set the handler is in sa_sigaction, so sa_handler alone proves nothing.
        if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
            (old.sa_flags & SA_SIGINFO) == 0)
            std::signal(s, OnEndingSignal);
    }
}

} // namespace cps::cli
