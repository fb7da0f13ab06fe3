// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsFile.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

#include "InputFile.h"
#include "TargetFile.h"

namespace {

constexpr int kValueLines = 5;
constexpr int kEmptyLines = 4;

// The UTF-8 byte order mark that some editors put first. It is not part of the first line; a file
// name that itself begins with U+FEFF is written behind one (see FormatSettings), so exactly one is
// taken off and any further one is text.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

QStringList SplitLines(const QByteArray& data) {
    const QByteArrayView bytes =
        data.startsWith(kByteOrderMark) ? QByteArrayView(data).sliced(3) : QByteArrayView(data);
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decode(bytes);
    // The program writes CR LF; a file edited elsewhere may end its lines in LF or CR alone.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    QStringList lines = text.split(QChar('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();  // the terminator of the last line does not start another one
    }
    return lines;
}

qint32 NumberOr(const QString& line, qint32 fallback) {
    bool ok = false;
    const qint32 value = line.trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}

QString OneLine(const QString& text) {
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    return end < 0 ? text : text.left(end);
}

}  // namespace

Settings DefaultSettings() {
    Settings settings;
    settings.optionBits = kOptionProgramAndVerify;
    return settings;
}

Settings ParseSettings(const QByteArray& data) {
    const QStringList lines = SplitLines(data);
    const auto line = [&lines](int index) {
        return index < lines.size() ? lines.at(index) : QString();
    };
    Settings settings;
    settings.lastSaveFileName = line(0);
    settings.lastOpenFileName = line(1);
    settings.activeLanguage = NumberOr(line(2), 1);
    settings.savedComPort = NumberOr(line(3), 1);
    settings.optionBits = NumberOr(line(4), 0);
    return settings;
}

QByteArray FormatSettings(const Settings& settings) {
    const QStringList values = {
        OneLine(settings.lastSaveFileName),       OneLine(settings.lastOpenFileName),
        QString::number(settings.activeLanguage), QString::number(settings.savedComPort),
        QString::number(settings.optionBits),
    };
    QByteArray data;
    if (values.first().startsWith(QChar(0xFEFF))) {
        data += kByteOrderMark;
    }
    for (const QString& value : values) {
        data += value.toUtf8() + "\r\n";
    }
    for (int i = 0; i < kEmptyLines; ++i) {
        data += "\r\n";
    }
    static_assert(kValueLines + kEmptyLines == 9);
    return data;
}

Settings ReadSettingsFile(const QString& fileName) {
    // Another user's link is not followed: that user chose what it names.
    if (FindUntrustedLink(fileName, LinkTrust::OwnOrRoot)) {
        return DefaultSettings();
    }
    // No wait: the program is starting, and a FIFO or device is no settings file anyway.
    InputFile file(fileName, StreamWait{});
    if (!file.Open() || file.IsStream() || *file.Size() > kMaxSettingsFileSize) {
        return DefaultSettings();
    }
    // One byte more than the limit shows a file that grew past it since it was looked at.
    QByteArray data(kMaxSettingsFileSize + 1, Qt::Uninitialized);
    qint64 total = 0;
    while (total < data.size()) {
        const qint64 count = file.Read(data.data() + total, data.size() - total);
        if (count < 0) {
            return DefaultSettings();
        }
        if (count == 0) {
            break;
        }
        total += count;
    }
    if (total > kMaxSettingsFileSize) {
        return DefaultSettings();
    }
    data.truncate(total);
    return ParseSettings(data);
}

bool WriteSettingsFile(const QString& fileName, const Settings& settings) {
    const QByteArray data = FormatSettings(settings);
    // No wait: a FIFO that nobody reads must not keep the window from closing.
    TargetFile file(fileName, StreamWait{}, LinkTrust::OwnOrRoot);
    return file.Open(data.size()) && file.Write(data.constData(), data.size()) && file.Commit();
}
