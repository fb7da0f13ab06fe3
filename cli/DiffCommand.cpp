// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli diff: where two dongle files differ, as addresses.

#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>
#include <algorithm>

#include "AddressRanges.h"
#include "Catalogue.h"
#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "DongleHeader.h"
#include "DongleRun.h"
#include "FileChecks.h"
#include "HexText.h"
#include "LogText.h"
#include "MemoryImage.h"
#include "ResultCode.h"

namespace {

// The exit status of two files that differ, as cmp and diff have it.
constexpr int kFilesDiffer = 1;

// A byte of a dongle file at `address`; beyond its end the dongle would hold erased flash.
quint8 ByteAt(const QByteArray& bytes, qint64 address) {
    return address < bytes.size() ? static_cast<quint8>(bytes.at(address)) : quint8{0xFF};
}

int RunDiff(const QStringList& arguments) {
    CliSession session(QStringLiteral("diff"), {"CliAboutDiff",
                                                {CliOption::Lang, CliOption::Json},
                                                {{"A", "CliFileDiffA"}, {"B", "CliFileDiffB"}}});
    if (const std::optional<int> end = session.Parse(arguments)) {
        return *end;
    }
    const QStringList& files = session.files();
    QTextStream out(stdout);
    QTextStream err(stderr);
    CommandReport& report = *CommandReport::Current();
    report.Set(QStringLiteral("files"), QJsonArray::fromStringList(files));
    report.Set(QStringLiteral("compared"), QJsonValue::Null);
    report.Set(QStringLiteral("differences"), QJsonValue::Null);

    QByteArray bytes[2];
    for (int n = 0; n < 2; ++n) {
        const SourceCheck source = ReadSourceFile(files[n]);
        if (!source.ok) {
            err << Catalogue::Builtin().Text(SourceMessageKey(source), session.language()) << "\n"
                << EscapeControls(source.problem) << "\n";
            report.SetCause(source.problem);
            return source.code;
        }
        bytes[n] = source.bytes;
    }

    // Up to the higher of the two headers' highest data addresses, as far as the checksums go.
    // Where neither header names any data, the data is all the files hold.
    qint64 last = 0;
    for (const QByteArray& file : bytes) {
        last = std::max<qint64>(last, GetHighestDataAddress(DongleRun::HeaderOfFile(file)));
    }
    if (last == 0) {
        err << session.Text("DiffWholeFiles") << "\n";
        last = std::max(bytes[0].size(), bytes[1].size()) - 1;
    }
    last = std::min<qint64>(last, MemoryImage::kSize - 1);

    AddressRanges differences;
    for (qint64 address = 0; address <= last; ++address) {
        if (ByteAt(bytes[0], address) != ByteAt(bytes[1], address)) {
            differences.Add(address, address);
        }
    }
    if (last >= 0) {
        err << session.Text("DiffCompared") << HexAddress(last) << "\n";
        report.Set(QStringLiteral("compared"),
                   QJsonObject{{QStringLiteral("first"), 0}, {QStringLiteral("last"), last}});
    }
    if (differences.isEmpty()) {
        err << session.Text("DiffSame") << "\n";
        return 0;
    }
    err << session.Text("DiffBytes") << differences.bytes() << "\n";
    report.Set(QStringLiteral("differences"), differences.Json());
    report.SetFailure(rcCompareNotOK, CliMessage::Of("DiffBytes", 1).english +
                                          QString::number(differences.bytes()));
    if (!session.isSet(CliOption::Json)) {
        for (const AddressRanges::Range& range : differences.ranges()) {
            out << AddressRanges::Text(range) << "\n";
        }
        if (differences.truncated()) {
            out << "…\n";
        }
    }
    return kFilesDiffer;
}

const CliCommandRegistrar kDiffCommand({QStringLiteral("diff"), "CliSummaryDiff", RunDiff});

}  // namespace
