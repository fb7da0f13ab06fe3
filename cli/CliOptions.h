// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCommandLineOption>
#include <QString>

// The options of marquell-cli, one table for every command: a command names the ones it takes,
// and its --help describes them in the --lang language from the catalogue. An option that means
// something else in another command (--station) has a row for each meaning.
enum class CliOption {
    Port,
    Yes,
    Lang,
    Json,
    Log,
    Addresses,
    AllVersions,
    Size,
    ReadStation,
    Verify,
    Actions,
    EraseAll,
    WriteStation,
    Ports,
    AllOstraboxes,
    Checksum,
    HeaderOnly,
    Records,
    ExpectSha256,
    Since,
    Csv,
    OnResult,
    OnResultTimeout,
    ReportLog,
};

namespace CliOptions {

// The option's long name ("port"), as QCommandLineParser asks for it.
QString Name(CliOption option);
// The option with its description in `language`.
QCommandLineOption Make(CliOption option, int language);
// The option as a command's help lists it in `language`: "--port <P>", "--lang <Sprache>".
QString HelpTerm(CliOption option, int language);
// What the option does, in `language`.
QString Description(CliOption option, int language);

}  // namespace CliOptions
