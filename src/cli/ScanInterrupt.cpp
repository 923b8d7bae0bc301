#include "cli/ScanInterrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t caughtSignal = 0;

void NoteSignal(int signal) {
    caughtSignal = signal;
}

} // namespace

void CatchScanInterrupts() {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes carry on after the note; the same signal again kills.
    action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int CaughtInterrupt() {
    return caughtSignal;
}
