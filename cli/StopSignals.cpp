// SPDX-License-Identifier: GPL-3.0-or-later
#include "StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kQuitAtOnce = 3;

// The handler may only touch these.
int gPipe[2] = {-1, -1};
std::atomic<int> gRequests{0};
std::atomic<bool> gHungUp{false};

void OnStopSignal(int signal) {
    // A terminal that closes is told twice: its shell passes SIGHUP on to the job, and the
    // kernel sends the foreground group its own when the shell is gone. It is one hang-up.
    if (signal == SIGHUP && gHungUp.exchange(true)) {
        return;
    }
    if (gRequests.fetch_add(1) + 1 >= kQuitAtOnce) {
        static const char kNewline = '\n';
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, &kNewline, 1);
        // Ended by the signal itself, as if it had never been handled: the shell and a gang see
        // which one (an exit status of 128 + n would read as one of the file result codes).
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        ::raise(signal);
        return;
    }
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
}

}  // namespace

namespace StopSignals {

int Arm() {
    if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return -1;
    }
    Take();
    gRequests = 0;
    gHungUp = false;
    // No SA_RESTART: a question waiting on the terminal is interrupted and counts as No.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    action.sa_flags = 0;
    for (const int signal : kSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    return gPipe[0];
}

void Disarm() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

QList<int> Take() {
    QList<int> requests;
    char bytes[16];
    ssize_t count = 0;
    while (gPipe[0] >= 0 && (count = ::read(gPipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            requests.append(static_cast<unsigned char>(bytes[i]));
        }
    }
    return requests;
}

}  // namespace StopSignals
