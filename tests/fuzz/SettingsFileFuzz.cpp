// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file reader on any bytes, and the round trips that must hold: what was read is
// written and read back unchanged, and any settings the program holds come back from the file it
// writes (file names cut at a line break, which a line cannot keep).
//
// Input: byte 0 chooses the mode. Even: the rest is a settings file. Odd: the rest describes
// settings: two file names (a length byte and that many bytes of UTF-8 each), then the language,
// port and option values (four bytes each, high byte first).

#include <QRegularExpression>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "SettingsFile.h"

namespace {

bool Same(const Settings& a, const Settings& b) {
    return a.lastSaveFileName == b.lastSaveFileName && a.lastOpenFileName == b.lastOpenFileName &&
           a.activeLanguage == b.activeLanguage && a.savedComPort == b.savedComPort &&
           a.optionBits == b.optionBits;
}

QString FirstLine(const QString& text) {
    return text.left(text.indexOf(QRegularExpression(QStringLiteral("[\r\n]"))));
}

// Nine lines, each ending in CR LF, the last four empty.
void CheckFileShape(const QByteArray& file) {
    FUZZ_CHECK(file.count('\n') == 9 && file.count('\r') == 9 && file.count("\r\n") == 9);
    FUZZ_CHECK(file.endsWith("\r\n\r\n\r\n\r\n\r\n"));
}

void CheckReadWriteRead(const QByteArray& data) {
    const Settings read = ParseSettings(data);
    const QByteArray written = FormatSettings(read);
    CheckFileShape(written);
    const Settings again = ParseSettings(written);
    FUZZ_CHECK(Same(read, again));
    FUZZ_CHECK(FormatSettings(again) == written);
}

void CheckWriteRead(FuzzInput& input) {
    Settings settings;
    settings.lastSaveFileName = QString::fromUtf8(input.Bytes(input.Byte()));
    settings.lastOpenFileName = QString::fromUtf8(input.Bytes(input.Byte()));
    settings.activeLanguage = static_cast<qint32>(input.Unsigned32());
    settings.savedComPort = static_cast<qint32>(input.Unsigned32());
    settings.optionBits = static_cast<qint32>(input.Unsigned32());

    const QByteArray file = FormatSettings(settings);
    CheckFileShape(file);
    Settings expected = settings;
    expected.lastSaveFileName = FirstLine(settings.lastSaveFileName);
    expected.lastOpenFileName = FirstLine(settings.lastOpenFileName);
    FUZZ_CHECK(Same(ParseSettings(file), expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    if (input.Byte() % 2 == 1) {
        CheckWriteRead(input);
    } else {
        CheckReadWriteRead(input.Rest());
    }
    return 0;
}
