// SPDX-License-Identifier: GPL-3.0-or-later
// The files that fit Marquell into a desktop: the desktop entry, the AppStream data and the dongle
// file type, checked with the tools the desktops themselves use and against one another.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Catalogue.h"

namespace {

const QString kDesktopFile = QStringLiteral(MARQUELL_SOURCE_DIR "/app/marquell.desktop");
const QString kMetainfo =
    QStringLiteral(MARQUELL_BINARY_DIR "/dist/io.github.marquell.Marquell.metainfo.xml");
const QString kMimeFile = QStringLiteral(MARQUELL_SOURCE_DIR "/dist/marquell-mime.xml");
const QString kDongleType = QStringLiteral("application/x-quorvane-dongle");

struct ToolRun {
    int exitCode = -1;
    QString output;
};

ToolRun RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun run;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

QString ReadText(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(DesktopFilesTest, DesktopEntryIsValidAndOpensDongleFiles) {
    const ToolRun run = RunTool(QStringLiteral("desktop-file-validate"), {kDesktopFile});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("error:"))) << run.output.toStdString();
    const QString entry = ReadText(kDesktopFile);
    // A file manager hands the chosen file to the program as its one argument.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=marquell %f\n")));
    EXPECT_TRUE(
        entry.contains(QStringLiteral("\nMimeType=") + kDongleType + QStringLiteral(";\n")));
}

TEST(DesktopFilesTest, AppStreamDataIsValidAndNamesTheProgramAndTheFileType) {
    const ToolRun run =
        RunTool(QStringLiteral("appstreamcli"),
                {QStringLiteral("validate"), QStringLiteral("--no-net"), kMetainfo});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QString metainfo = ReadText(kMetainfo);
    EXPECT_TRUE(metainfo.contains(
        QStringLiteral("<launchable type=\"desktop-id\">marquell.desktop</launchable>")));
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<mediatype>") + kDongleType +
                                  QStringLiteral("</mediatype>")));
    EXPECT_TRUE(metainfo.contains(
        QStringLiteral("<release version=\"" MARQUELL_VERSION "\" date=\"" MARQUELL_DATE "\"/>")));
}

// Every language the program speaks names and describes the program to the desktop in its own
// words: the desktop entry, the AppStream data and the dongle file type. A file tags a language
// with its code, or with the code and a country (zh_CN).
TEST(DesktopFilesTest, EveryLanguageOfTheProgramIsInEveryFile) {
    const QString entry = ReadText(kDesktopFile);
    const QString metainfo = ReadText(kMetainfo);
    const QString mime = ReadText(kMimeFile);
    ASSERT_FALSE(entry.isEmpty() || metainfo.isEmpty() || mime.isEmpty());
    for (int language = 1; language <= Catalogue::kLanguages; ++language) {
        if (language == Catalogue::kEnglish) {
            continue;  // the untagged texts
        }
        const QString tag = Catalogue::LanguageCode(language) + QStringLiteral("(_[A-Z]+)?");
        SCOPED_TRACE(Catalogue::LanguageCode(language).toStdString());
        for (const char* key : {"Name", "GenericName", "Comment", "Keywords"}) {
            EXPECT_TRUE(entry.contains(
                QRegularExpression(QStringLiteral("\\n") + QLatin1String(key) +
                                   QStringLiteral("\\[") + tag + QStringLiteral("\\]=\\S"))))
                << "marquell.desktop: " << key;
        }
        for (const char* element : {"summary", "p"}) {
            EXPECT_TRUE(metainfo.contains(QRegularExpression(
                u'<' + QLatin1String(element) + QStringLiteral(" xml:lang=\"") + tag + u'"')))
                << "AppStream: " << element;
        }
        EXPECT_TRUE(
            mime.contains(QRegularExpression(QStringLiteral("<comment xml:lang=\"") + tag + u'"')))
            << "marquell-mime.xml";
    }
}

// The type, installed into a database of its own beside the system's types, as
// update-mime-database builds it on an installing machine.
class DongleFileTypeTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_data = new QTemporaryDir;
        const QString packages = s_data->path() + QStringLiteral("/mime/packages");
        QDir().mkpath(packages);
        QDir().mkpath(s_data->path() + QStringLiteral("/home"));
        QFile::copy(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml"),
                    packages + QStringLiteral("/freedesktop.org.xml"));
        QFile::copy(kMimeFile, packages + QStringLiteral("/marquell.xml"));
        s_update = RunTool(QStringLiteral("update-mime-database"),
                           {s_data->path() + QStringLiteral("/mime")});
        // Read before the first QMimeDatabase is made; this program makes no other.
        qputenv("XDG_DATA_DIRS", s_data->path().toUtf8());
        qputenv("XDG_DATA_HOME", (s_data->path() + QStringLiteral("/home")).toUtf8());
    }
    static void TearDownTestSuite() {
        delete s_data;
        s_data = nullptr;
    }

    QString Write(const QString& name, const QByteArray& bytes) const {
        const QString path = m_files.path() + QChar('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static QTemporaryDir* s_data;
    static ToolRun s_update;
    QTemporaryDir m_files;
};

QTemporaryDir* DongleFileTypeTest::s_data = nullptr;
ToolRun DongleFileTypeTest::s_update;

TEST_F(DongleFileTypeTest, TheDatabaseTakesTheType) {
    EXPECT_EQ(s_update.exitCode, 0) << s_update.output.toStdString();
    // It ends with 0 even when it cannot parse a file, and says so only in its output.
    EXPECT_FALSE(s_update.output.contains(QStringLiteral("marquell.xml")))
        << s_update.output.toStdString();
    EXPECT_FALSE(s_update.output.contains(QStringLiteral("Failed")))
        << s_update.output.toStdString();
    EXPECT_TRUE(ReadText(s_data->path() + QStringLiteral("/mime/globs2"))
                    .contains(QStringLiteral(":") + kDongleType + QStringLiteral(":*.dng")));
}

TEST_F(DongleFileTypeTest, DongleFilesAndCameraNegativesAreToldApart) {
    QFile sample(QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray dongle = sample.readAll();
    // A camera negative is a TIFF file: byte order mark, 42, offset of the first directory.
    const QByteArray negative = QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(4096, '\0');

    QMimeDatabase database;
    EXPECT_EQ(database.mimeTypeForFile(Write(QStringLiteral("sample.dng"), dongle)).name(),
              kDongleType);
    EXPECT_EQ(database.mimeTypeForFile(Write(QStringLiteral("LINE3.DNG"), dongle)).name(),
              kDongleType);
    EXPECT_EQ(database.mimeTypeForFile(Write(QStringLiteral("photo.dng"), negative)).name(),
              QStringLiteral("image/x-adobe-dng"));
    // Renamed, a dongle file is still known by its header.
    EXPECT_EQ(database.mimeTypeForFile(Write(QStringLiteral("copy.bin"), dongle)).name(),
              kDongleType);
    EXPECT_EQ(database.mimeTypeForName(kDongleType).comment(),
              QStringLiteral("Quorvane dongle file"));
}

}  // namespace
