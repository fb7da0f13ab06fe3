// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// One-byte result of every dongle operation, transfer loop, file routine and control step. The
// values below 128 are also the Ostrabox's status bytes, so an adapter status passes through
// unchanged; a status byte the adapter has no business sending becomes rcUnexpectedReply. Every
// value a run can end with is a row of the one table of results (ResultTable.h), which gives its
// name, message, where it arises and the exit status of each front end.
using ResultCode = quint8;

constexpr ResultCode rcNoPortTried = 0x00;  // search found no port to try (never returned now)
constexpr ResultCode rcOk = 0x10;
constexpr ResultCode rcDongleNotValid = 0x11;
constexpr ResultCode rcSearching = 0x12;
constexpr ResultCode rcDongleNotConnected = 0x13;
constexpr ResultCode rcDongleNotFound = 0x15;
constexpr ResultCode rcBusy = 0x18;
constexpr ResultCode rcCommandNotSupported = 0x19;
constexpr ResultCode rcCommandOutOfRange = 0x1A;
constexpr ResultCode rcCommandOutOfTime = 0x1B;
constexpr ResultCode rcVerifyNotOK = 0x1C;
constexpr ResultCode rcStopped = 0x1D;

// The control loader's result bytes; they share no value with the codes above.
constexpr ResultCode rcPreLoaderOk = 0x20;
constexpr ResultCode rcPreLoaderRecordError = 0x21;
constexpr ResultCode rcPreLoaderNoAck = 0x22;
constexpr ResultCode rcMainLoaderOk = 0x30;
constexpr ResultCode rcMainLoaderRecordError = 0x31;
constexpr ResultCode rcMainLoaderNoAck = 0x32;
constexpr ResultCode rcVersionDataOk = 0x40;
constexpr ResultCode rcVersionDataError = 0x42;
constexpr ResultCode rcControlEraseOk = 0x50;
constexpr ResultCode rcControlEraseError = 0x51;
constexpr ResultCode rcBlockWriteOk = 0x55;
constexpr ResultCode rcBlockWriteError = 0x56;
constexpr ResultCode rcBlockWriteStopped = 0x57;

// The file routines and checks.
constexpr ResultCode rcFileNotOpenable = 0x80;
constexpr ResultCode rcFileNotReadable = 0x81;
constexpr ResultCode rcFileNotWriteable = 0x82;
constexpr ResultCode rcBlankCheckNotOK = 0x83;
constexpr ResultCode rcCompareNotOK = 0x84;
// A read that stopped before reading because the dongle holds no valid header and no amount was
// chosen: nothing is known to read, so nothing was saved.
constexpr ResultCode rcHeaderNotValid = 0x85;
// The Ostrabox answered with a status byte its protocol does not have (a byte of a newer firmware,
// line noise); the byte itself is kept by the driver for the message.
constexpr ResultCode rcUnexpectedReply = 0x86;
// The port's line went away during an action (the adapter unplugged, its USB device gone): the
// device and the address where it happened are kept by the front end for the message.
constexpr ResultCode rcPortHungUp = 0x87;
