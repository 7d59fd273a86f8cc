// What a signal that ends the tool does first: remove the temporary files being written (the
// library's TTemporaryFile registers them), so that no ".cps-*.tmp" is left behind whatever
// ended the run, then end as the signal would.
//
// Every signal whose default action ends the process is covered, not only the interrupts:
// SIGXFSZ (a file size limit), SIGQUIT, SIGPIPE, SIGXCPU, SIGALRM, the user signals... A signal
// the tool was started with ignored stays ignored, and the faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS) are taken only when nothing else, such as a sanitizer, handles them.
#pragma once

namespace cps::cli {

// Installs the handler (once; later calls do nothing but update `note`). `note`, when given,
// runs in the handler after the cleanup and before the tool ends; it must be async-signal-safe.
void InstallSignalCleanup(void (*note)() = nullptr);

} // namespace cps::cli
