// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// One-byte result of every dongle operation, transfer loop and file routine. The values below
// 128 are also the Ostrabox's status bytes, so an adapter status passes through unchanged; a
// value the adapter sends that is not named here travels the same way.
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
constexpr ResultCode rcFileNotOpenable = 0x80;
constexpr ResultCode rcFileNotReadable = 0x81;
constexpr ResultCode rcFileNotWriteable = 0x82;
constexpr ResultCode rcBlankCheckNotOK = 0x83;
constexpr ResultCode rcCompareNotOK = 0x84;
