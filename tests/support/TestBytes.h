// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <initializer_list>

#include "Shell.h"

// The check boxes of the "Write-Actions" dialog as a test names them; every box not named is off
// (WriteActions itself starts from the dialog's preset): Actions({.erase = true, .verify = true}).
struct ActionBoxes {
    bool erase = false;
    bool blankCheck = false;
    bool program = false;
    bool verify = false;
    bool programAndVerify = false;

    operator WriteActions() const { return {erase, blankCheck, program, verify, programAndVerify}; }
};

// The bytes and files the tests work with, written once.

// `size` bytes that look like data, the same for the same `seed` and different for another. None
// is 0xFF, so no page of them reads as erased flash and every page of them is programmed.
QByteArray Pattern(qint64 size, quint32 seed = 1);
// Bytes from their values: Bytes({0x44, 0x10}).
QByteArray Bytes(std::initializer_list<int> values);

// The whole file; empty when it cannot be read.
QByteArray ReadFileBytes(const QString& fileName);
// Creates or replaces the file with `bytes` (a FIFO or device is written into); false when that
// fails.
bool WriteFileBytes(const QString& fileName, const QByteArray& bytes);

// The sample dongle file of resources/ (the program's own, built by tools/make_sample_dongle).
QString SampleDonglePath();
QByteArray SampleDongleBytes();
