// SPDX-License-Identifier: GPL-3.0-or-later
// The one table of results against what is said about it: every row's messages exist in every
// language, no code or name is there twice, and the README's table and the man pages' EXIT STATUS
// lists are the table's rows as they are. A list that is out of step fails with the text it
// should hold, to paste in place of the old.

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QStringList>

#include "Catalogue.h"
#include "ResultTable.h"

namespace {

QString English(const char* key) {
    return Catalogue::Builtin().Text(QLatin1String(key), 1).trimmed();
}

QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The lines between the line holding `begin` and the line holding `end`, both left out.
QString Between(const QString& text, const QString& begin, const QString& end) {
    const qsizetype start = text.indexOf(begin);
    if (start < 0) {
        return {};
    }
    const qsizetype from = text.indexOf(u'\n', start) + 1;
    const qsizetype to = text.indexOf(end, from);
    if (from <= 0 || to < 0) {
        return {};
    }
    return text.mid(from, text.lastIndexOf(u'\n', to) + 1 - from);
}

QString Code(int code) {
    return code == kUsageErrorStatus || code == kNoDisplayStatus
               ? QString::number(code)
               : QStringLiteral("%1 (0x%2)")
                     .arg(code)
                     .arg(QString::number(code, 16).toUpper().rightJustified(2, u'0'));
}

QString Messages(const ResultRow& row) {
    if (row.messageKey == nullptr) {
        return QStringLiteral("–");
    }
    QString text = QStringLiteral("`") + English(row.messageKey) + QStringLiteral("`");
    if (row.controlMessageKey != nullptr) {
        text += QStringLiteral("; control commands: `") + English(row.controlMessageKey) +
                QStringLiteral("`");
    }
    return text;
}

QString ReadmeTable() {
    QString table = QStringLiteral(
        "| code | name | `marquell-cli` | `marquell -r`/`-w` | message | where it arises |\n"
        "|---|---|---|---|---|---|\n");
    for (const ResultRow& row : ResultRows()) {
        if (!row.console && !row.window) {
            continue;
        }
        table +=
            QStringLiteral("| %1 | `%2` | %3 | %4 | %5 | %6 |\n")
                .arg(Code(row.code), QLatin1String(row.name),
                     row.console ? QString::number(ConsoleExitStatus(row.code))
                                 : QStringLiteral("–"),
                     row.window ? QString::number(WindowExitStatus(row.code)) : QStringLiteral("–"),
                     Messages(row), QLatin1String(row.arises));
    }
    return table;
}

// The EXIT STATUS entries of a man page: "*<status>*" and the name and meaning indented.
QString ManEntries(bool window) {
    QString entries;
    for (const ResultRow& row : ResultRows()) {
        if (!(window ? row.window : row.console)) {
            continue;
        }
        const int status = window ? WindowExitStatus(row.code) : ConsoleExitStatus(row.code);
        entries += QStringLiteral("*%1*\n\t%2: %3\n\n")
                       .arg(status)
                       .arg(QLatin1String(row.name), QLatin1String(row.arises));
    }
    return entries;
}

TEST(ResultTableTest, EveryCodeAndNameOnceAndEveryMessageInEveryLanguage) {
    QSet<int> codes;
    QSet<QString> names;
    for (const ResultRow& row : ResultRows()) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(codes.contains(row.code));
        EXPECT_FALSE(names.contains(QLatin1String(row.name)));
        codes.insert(row.code);
        names.insert(QLatin1String(row.name));
        EXPECT_EQ(FindResult(row.code), &row);
        // A failure a run can end with is said to the user; success and a usage error (its
        // message is the problem itself) are not.
        const bool ends = row.console || row.window;
        const bool said = row.code != rcOk && row.code != kUsageErrorStatus;
        if (ends && said) {
            EXPECT_NE(row.messageKey, nullptr);
        }
        EXPECT_FALSE(QString::fromUtf8(row.arises).isEmpty());
        for (const char* key : {row.messageKey, row.controlMessageKey}) {
            if (key == nullptr) {
                continue;
            }
            for (int language = 1; language <= Catalogue::kLanguages; ++language) {
                EXPECT_FALSE(Catalogue::Builtin().Text(QLatin1String(key), language).isEmpty())
                    << key << " in language " << language;
            }
        }
    }
    EXPECT_EQ(FindResult(0x99), nullptr);
    // Success is 0 for the console and the result code itself for the window; nothing else
    // differs between them.
    EXPECT_EQ(ConsoleExitStatus(rcOk), 0);
    EXPECT_EQ(WindowExitStatus(rcOk), 16);
    EXPECT_EQ(ConsoleExitStatus(rcNoPortTried), rcDongleNotFound);
    EXPECT_EQ(WindowExitStatus(rcNoPortTried), rcDongleNotFound);
}

struct DocCase {
    const char* name;
    const char* file;
    const char* begin;
    const char* end;
    QString (*expected)();
};

void PrintTo(const DocCase& c, std::ostream* os) {
    *os << c.name;
}

class ResultTableDocsTest : public testing::TestWithParam<DocCase> {};

TEST_P(ResultTableDocsTest, TheDocumentShowsTheTable) {
    const DocCase& c = GetParam();
    const QString text = ReadText(QStringLiteral(MARQUELL_SOURCE_DIR "/") + QLatin1String(c.file));
    ASSERT_FALSE(text.isEmpty()) << c.file;
    const QString shown = Between(text, QLatin1String(c.begin), QLatin1String(c.end));
    const QString expected = c.expected();
    EXPECT_EQ(shown, expected) << c.file << " should hold between its markers:\n"
                               << expected.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ResultTableDocsTest,
    testing::Values(DocCase{"Readme", "README.md", "<!-- results: begin", "<!-- results: end",
                            ReadmeTable},
                    DocCase{"ConsoleManPage", "docs/man/marquell-cli.1.scd", "; results: begin",
                            "; results: end", [] { return ManEntries(false); }},
                    DocCase{"WindowManPage", "docs/man/marquell.1.scd", "; results: begin",
                            "; results: end", [] { return ManEntries(true); }}),
    [](const testing::TestParamInfo<DocCase>& info) { return std::string(info.param.name); });

}  // namespace
