// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliOptions.h"

#include <algorithm>
#include <iterator>

#include "Catalogue.h"

namespace {

struct Row {
    CliOption option;
    const char* name;
    // nullptr: a switch; a name in angle brackets is a word of the catalogue, said in the
    // language of the help
    const char* valueName;
    const char* defaultValue;  // nullptr: none
    const char* descriptionKey;
};

constexpr Row kRows[] = {
    {CliOption::Port, "port", "P", nullptr, "CliOptionPort"},
    {CliOption::Yes, "yes", nullptr, nullptr, "CliOptionYes"},
    {CliOption::Lang, "lang", "<CliValueLanguage>", "en", "CliOptionLang"},
    {CliOption::Json, "json", nullptr, nullptr, "CliOptionJson"},
    {CliOption::Log, "log", "FILE", nullptr, "CliOptionLog"},
    {CliOption::Addresses, "addresses", nullptr, nullptr, "CliOptionAddresses"},
    {CliOption::AllVersions, "all-versions", nullptr, nullptr, "CliOptionAllVersions"},
    {CliOption::Size, "size", "KB", nullptr, "CliOptionSize"},
    {CliOption::ReadStation, "station", nullptr, nullptr, "CliOptionReadStation"},
    {CliOption::Verify, "verify", nullptr, nullptr, "CliOptionVerify"},
    {CliOption::Actions, "actions", "LIST", nullptr, "CliOptionActions"},
    {CliOption::EraseAll, "erase-all", nullptr, nullptr, "CliOptionEraseAll"},
    {CliOption::WriteStation, "station", nullptr, nullptr, "CliOptionWriteStation"},
    {CliOption::Ports, "ports", "LIST", nullptr, "CliOptionPorts"},
    {CliOption::AllOstraboxes, "all-ostraboxes", nullptr, nullptr, "CliOptionAllOstraboxes"},
    {CliOption::Checksum, "checksum", nullptr, nullptr, "CliOptionChecksum"},
    {CliOption::HeaderOnly, "header-only", nullptr, nullptr, "CliOptionHeaderOnly"},
    {CliOption::Records, "records", "TARGET", nullptr, "CliOptionRecords"},
    {CliOption::ExpectSha256, "expect-sha256", "HEX", nullptr, "CliOptionExpectSha256"},
    {CliOption::Since, "since", "TIME", nullptr, "CliOptionSince"},
    {CliOption::Csv, "csv", nullptr, nullptr, "CliOptionCsv"},
    {CliOption::OnResult, "on-result", "COMMAND", nullptr, "CliOptionOnResult"},
    {CliOption::OnResultTimeout, "on-result-timeout", "S", "10", "CliOptionOnResultTimeout"},
    {CliOption::ReportLog, "log", "FILE", nullptr, "CliOptionReportLog"},
};

const Row& RowOf(CliOption option) {
    return *std::find_if(std::begin(kRows), std::end(kRows),
                         [option](const Row& row) { return row.option == option; });
}

}  // namespace

namespace CliOptions {

QString Name(CliOption option) {
    return QLatin1String(RowOf(option).name);
}

QString Description(CliOption option, int language) {
    const Catalogue& catalogue = Catalogue::Builtin();
    QString description = catalogue.Text(QLatin1String(RowOf(option).descriptionKey), language);
    if (description.contains(QLatin1String("%1"))) {
        description = description.arg(catalogue.LanguageChoice(language));
    }
    return description;
}

QString HelpTerm(CliOption option, int language) {
    const Row& row = RowOf(option);
    QString term = QStringLiteral("--") + QLatin1String(row.name);
    if (row.valueName == nullptr) {
        return term;
    }
    QString value = QLatin1String(row.valueName);
    if (value.startsWith(u'<') && value.endsWith(u'>')) {
        value = Catalogue::Builtin().Text(value.mid(1, value.size() - 2), language);
    }
    return term + QStringLiteral(" <") + value + u'>';
}

QCommandLineOption Make(CliOption option, int language) {
    const Row& row = RowOf(option);
    const QString description = Description(option, language);
    if (row.valueName == nullptr) {
        return QCommandLineOption(QLatin1String(row.name), description);
    }
    return QCommandLineOption(
        QLatin1String(row.name), description, QLatin1String(row.valueName),
        row.defaultValue != nullptr ? QLatin1String(row.defaultValue) : QString());
}

}  // namespace CliOptions
