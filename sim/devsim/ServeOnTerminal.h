// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

class QCommandLineOption;
class QCommandLineParser;
class SimDevice;

// What every device of marquell-devsim shares: the --pace option and serving the device on a
// pseudo-terminal until SIGINT or SIGTERM.

// The rate of the --pace option: 0 when it is not given; false with `error` set when it is not a
// positive number.
bool PaceRate(const QCommandLineParser& parser, const QCommandLineOption& pace, qint32* rate,
              QString* error);

// Serves `device` on a new pseudo-terminal, prints the terminal's path as the first line of
// stdout, and returns once the process was asked to stop. False with `error` set when no terminal
// could be made.
bool ServeOnTerminal(const std::shared_ptr<SimDevice>& device, qint32 paceRate, QString* error);
