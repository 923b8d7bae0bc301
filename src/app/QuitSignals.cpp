/*
 * Turns a signal of the process into a Qt signal. NoteSignal writes one byte into a socket pair; a
 * notifier on the other end wakes the event loop, where ReadSignals emits Quit outside the
 * handler.
 */
#include "app/QuitSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1};

void NoteSignal(int signal) {
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const auto byte = static_cast<char>(signal);
    // Nothing else is safe here; a full pipe already holds a quit.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
    errno = saved;
}

} // namespace

TQuitSignals::TQuitSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TQuitSignals::ReadSignals);
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

TQuitSignals::~TQuitSignals() {
    // Null after a failed socketpair, when no handler was installed either.
    if (notifier_ == nullptr)
        return;
    // The handlers go before the descriptors close, so that none writes to a closed one.
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void TQuitSignals::ReadSignals() {
    char byte = 0;
    while (::read(pipeEnds[1], &byte, 1) == 1)
        emit Quit(static_cast<unsigned char>(byte));
}
