// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestBytes.h"

#include <QFile>
#include <QRandomGenerator>

QByteArray Pattern(qint64 size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = static_cast<char>(random.bounded(0xFF));
    }
    return bytes;
}

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int value : values) {
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

QString SampleDonglePath() {
    return QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng");
}

QByteArray SampleDongleBytes() {
    return ReadFileBytes(SampleDonglePath());
}

QByteArray ReadFileBytes(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFileBytes(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
