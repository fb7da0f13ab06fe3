// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli records: what a supervisor asks of a shift's records, from whatever --records
// wrote to.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>
#include <optional>

#include "Catalogue.h"
#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "DatabaseStore.h"
#include "DisplayWidth.h"
#include "RecordSummary.h"
#include "Reporting.h"
#include "ResultCode.h"

namespace {

// --since: a date, a date and time (this machine's time unless an offset follows), or a time ago
// ("8h", "30m", "2d").
std::optional<QDateTime> ParseSince(const QString& text) {
    // The pattern takes one to six digits and a unit letter, so even 999999 days converted to
    // seconds fits easily in a qint64. It is static so it is compiled once per process.
    static const QRegularExpression kAgo(QStringLiteral("^([0-9]{1,6})([mhd])$"));
    if (const QRegularExpressionMatch ago = kAgo.match(text); ago.hasMatch()) {
        const qint64 n = ago.captured(1).toLongLong();
        // The unit letter gives the seconds per unit: m is 60, h is 3600 and anything else the
        // pattern let through (only d) is 86400.
        const qint64 unit = ago.captured(2) == u'm' ? 60 : ago.captured(2) == u'h' ? 3600 : 86400;
        // For example, "8h" gives n = 8 and unit = 3600, which is a start 28800 seconds before the
        // current local time.
        return QDateTime::currentDateTime().addSecs(-n * unit);
    }
    // The length check keeps this branch to a bare date. A longer text holding a time fails it and
    // falls through to the date-and-time parse below.
    if (const QDate date = QDate::fromString(text, Qt::ISODate);
        date.isValid() && text.size() == 10) {
        // A bare date means midnight of that day, in this machine's time.
        return QDateTime(date, QTime(0, 0));
    }
    // Without an offset the parsed time is local. With an offset the time keeps that offset.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (time.isValid()) {
        return time;
    }
    // RunRecords turns this null into a usage error.
    return std::nullopt;
}

// The message of a result in `language`, as the station's summary says it.
QString ResultText(int code, int language) {
    // rcStopped has its own catalogue key. Every other code goes through ResultMessageKey, which
    // may give an empty key.
    const QString key = code == rcStopped ? QStringLiteral("ActionStopped")
                                          : ResultMessageKey(static_cast<ResultCode>(code));
    const QString message = key.isEmpty() ? QString() : Catalogue::Builtin().Text(key, language);
    // An empty key or a missing text leaves just the number. Otherwise the number, a space and the
    // message are joined, so code 5 with message "X" gives "5 X".
    return message.isEmpty() ? QString::number(code) : QString::number(code) + u' ' + message;
}

// A CSV field as RFC 4180 quotes it.
QString CsvField(const QString& value) {
    // Only a field holding a comma, a quote or a line break is quoted. Any other text is returned
    // unchanged.
    if (!value.contains(u',') && !value.contains(u'"') && !value.contains(u'\n') &&
        !value.contains(u'\r')) {
        return value;
    }
    QString quoted = value;
    // Inner quotes are doubled, so a"b becomes "a""b" once the outer quotes are added.
    quoted.replace(u'"', QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

// Shows the time in local time to the second, with no offset. Only the plain text output uses it.
QString ShownTime(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// An invalid time, such as the first or last record of an empty summary, becomes JSON null instead
// of a timestamp string.
QJsonValue TimeOrNull(const QDateTime& time) {
    return time.isValid() ? QJsonValue(CommandReport::Timestamp(time))
                          : QJsonValue(QJsonValue::Null);
}

QString Text(const char* key, int language) {
    return Catalogue::Builtin().Text(QLatin1String(key), language);
}

QString PlainText(const RecordSummary& summary, const QString& target,
                  const std::optional<QDateTime>& since, int language) {
    // The plain summary is built line by line from catalogue labels in `language`. Each label is
    // followed directly by its value.
    QString text = Text("RecordsOf", language) + target + u'\n';
    if (since) {
        text += Text("RecordsSince", language) + ShownTime(*since) + u'\n';
    }
    text += Text("RecordsGood", language) + QString::number(summary.good) + u'\n';
    text += Text("StationFailed", language) + QString::number(summary.failed) + u'\n';
    // The span is shown only when a first record time exists. An empty set of records leaves it
    // out.
    if (summary.first.isValid()) {
        text += Text("RecordsSpan", language) + ShownTime(summary.first) + QStringLiteral(" - ") +
                ShownTime(summary.last) + u'\n';
    }
    if (summary.skipped > 0) {
        text += Text("RecordsSkipped", language) + QString::number(summary.skipped) + u'\n';
    }
    // A table is written only when it has a row beyond its head. A kind with no data therefore
    // prints nothing, not even a lone header.
    const auto table = [&text](const QList<QStringList>& rows) {
        if (rows.size() > 1) {
            text += u'\n' + TableLines(rows).join(u'\n') + u'\n';
        }
    };
    // Each head is one catalogue text split on commas into columns. A translation must therefore
    // keep the commas as column separators.
    QList<QStringList> hours{Text("RecordsHourTableHead", language).split(u',')};
    for (const auto& [hour, counts] : summary.hours) {
        hours.append({RecordSummary::HourStart(hour).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                      QString::number(counts.good), QString::number(counts.failed)});
    }
    table(hours);
    QList<QStringList> causes{Text("RecordsCauseTableHead", language).split(u',')};
    for (const auto& [code, count] : summary.causes) {
        // The cause table puts the count before the numbered message from ResultText.
        causes.append({QString::number(count), ResultText(code, language)});
    }
    table(causes);
    QList<QStringList> places{Text("RecordsPlaceTableHead", language).split(u',')};
    for (const auto& [place, counts] : summary.places) {
        // Each place key is a station and port pair.
        places.append({place.first, place.second, QString::number(counts.good),
                       QString::number(counts.failed)});
    }
    table(places);
    return text;
}

QString CsvText(const RecordSummary& summary) {
    // The CSV header is fixed English and does not follow --lang. Each key of summary.rows gives
    // one line.
    QString text = QStringLiteral("hour,station,port,code,name,count\n");
    for (const auto& [key, count] : summary.rows) {
        const auto& [hour, station, port, code] = key;
        // Only station and port pass through CsvField. The hour, the code, the result name and the
        // count are written as they are.
        text += CommandReport::Timestamp(RecordSummary::HourStart(hour)) + u',' +
                CsvField(station) + u',' + CsvField(port) + u',' + QString::number(code) + u',' +
                CommandReport::ResultName(code) + u',' + QString::number(count) + u'\n';
    }
    return text;
}

// The JSON fields are filled on every successful run, whatever output format is chosen.
void ReportJson(CommandReport& report, const RecordSummary& summary) {
    QJsonArray hours;
    for (const auto& [hour, counts] : summary.hours) {
        hours.append(QJsonObject{
            {QStringLiteral("hour"), CommandReport::Timestamp(RecordSummary::HourStart(hour))},
            {QStringLiteral("good"), counts.good},
            {QStringLiteral("failed"), counts.failed}});
    }
    QJsonArray causes;
    for (const auto& [code, count] : summary.causes) {
        causes.append(
            QJsonObject{{QStringLiteral("code"), code},
                        {QStringLiteral("name"), CommandReport::ResultName(code)},
                        {QStringLiteral("message"),
                         CommandReport::ResultMessage(code, CommandReport::Domain::Dongle)},
                        {QStringLiteral("count"), count}});
    }
    QJsonArray places;
    for (const auto& [place, counts] : summary.places) {
        places.append(QJsonObject{{QStringLiteral("station"), place.first},
                                  {QStringLiteral("port"), place.second},
                                  {QStringLiteral("good"), counts.good},
                                  {QStringLiteral("failed"), counts.failed}});
    }
    report.Set(QStringLiteral("good"), summary.good);
    report.Set(QStringLiteral("failed"), summary.failed);
    report.Set(QStringLiteral("skipped"), summary.skipped);
    report.Set(QStringLiteral("first"), TimeOrNull(summary.first));
    report.Set(QStringLiteral("last"), TimeOrNull(summary.last));
    report.Set(QStringLiteral("hours"), hours);
    report.Set(QStringLiteral("causes"), causes);
    report.Set(QStringLiteral("stations"), places);
}

int RunRecords(const QStringList& arguments) {
    CliSession session(QStringLiteral("records"),
                       {"CliAboutRecords",
                        {CliOption::Lang, CliOption::Since, CliOption::Json, CliOption::Csv},
                        {{"TARGET", "CliRecordsArgument"}}});
    if (const std::optional<int> end = session.Parse(arguments)) {
        return *end;
    }
    // --csv and --json together are a usage error, since each replaces the other's output.
    if (session.isSet(CliOption::Csv) && session.isSet(CliOption::Json)) {
        return session.UsageError(session.Message("CliCsvOrJson"));
    }
    std::optional<QDateTime> since;
    if (session.isSet(CliOption::Since)) {
        since = ParseSince(session.value(CliOption::Since));
        if (!since) {
            return session.UsageError(session.Message("CliSinceValues"));
        }
    }
    QString problem;
    // Only the first file argument is read as the TARGET.
    const std::optional<RecordTarget> target =
        RecordTarget::Parse(session.files().first(), &problem);
    if (!target) {
        return session.UsageError(session.Message("CliRecordsTakesFile") +
                                  CliMessage::Same(problem));
    }
    const int language = session.language();
    CommandReport& report = *CommandReport::Current();
    // The report and the plain text use `shown`. The password check below looks at `given`.
    report.Set(QStringLiteral("target"), target->shown);
    report.Set(QStringLiteral("since"), since ? TimeOrNull(*since) : QJsonValue(QJsonValue::Null));
    QTextStream err(stderr);
    if (RecordTarget::HasPassword(target->given)) {
        // The warning goes to stderr so it never mixes into CSV or plain text on stdout.
        err << Text("RecordsPasswordVisible", language) << "\n";
    }
    const std::optional<RecordSummary> summary =
        RecordSummary::Of(*target, since ? since->toMSecsSinceEpoch() : 0, &problem);
    if (!summary) {
        // On failure stderr gets the message in the session's language. The report gets the
        // English text and the cause, and the run exits with rcFileNotOpenable.
        err << "marquell-cli records: " << Text("CliCannotReadRecords", language) << problem
            << "\n";
        report.SetFailure(
            rcFileNotOpenable,
            CommandReport::EnglishText(QStringLiteral("CliCannotReadRecords")) + problem);
        report.SetCause(problem);
        return rcFileNotOpenable;
    }
    ReportJson(report, *summary);
    // With --json this function writes nothing to stdout. It returns 0 once the report fields are
    // set.
    if (session.isSet(CliOption::Json)) {
        return 0;
    }
    QTextStream out(stdout);
    out << (session.isSet(CliOption::Csv) ? CsvText(*summary)
                                          : PlainText(*summary, target->shown, since, language));
    return 0;
}

// A namespace-scope object, so the command is registered during static initialisation.
const CliCommandRegistrar kRecordsCommand({QStringLiteral("records"), "CliSummaryRecords",
                                           RunRecords});

}  // namespace
