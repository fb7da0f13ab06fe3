// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

// How the console hears that it should stop. Ctrl-C (SIGINT), SIGTERM (kill, a service manager)
// and SIGHUP (the terminal went away) are one kind of request, counted in the order they come;
// a terminal goes away once, so SIGHUP counts once however often it is told.
// The handlers only count and wake the event loop through a pipe; what a request means is decided
// there. The third request ends the process at once, by that signal's default action: a program
// that did not stop when asked twice must not hold on to the terminal, a service manager or a
// gang.
namespace StopSignals {

// Installs the handlers and counts from zero. Returns the read end of the pipe that turns
// readable with each request; -1 when no pipe could be made (the signals keep their defaults).
int Arm();
// Gives the three signals their default actions back.
void Disarm();
// The signals that came since the last call, in the order they came.
QList<int> Take();

}  // namespace StopSignals
