// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The first call of every program's main. A program started with standard input, output or error
// closed (by a careless supervisor, `prog <&-`, a cron job) would hand the first descriptors it
// opens itself (an event pipe, a serial port, a file being saved) to code that writes "stderr":
// log lines would land in the interrupt pipe or on the dongle's line. Each of the descriptors 0 to
// 2 that is closed gets /dev/null, so that every later open gets a descriptor of its own.
void OpenMissingStandardStreams();
