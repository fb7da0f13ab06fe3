// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli diff as a process: the address ranges where two dongle files differ, up to the
// higher of their headers' highest data addresses, bytes beyond a file's end counted as erased.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

namespace {

const QString kCli = QStringLiteral(MARQUELL_BINARY_DIR "/cli/marquell-cli");
const QString kSample = QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng");
// The sample's highest data address (the end of its machine range).
constexpr int kSampleEnd = 0x2FFFF;

QByteArray Sample() {
    QFile file(kSample);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The sample with `bytes` written at `address` (the file grows where it must).
QByteArray Changed(QByteArray file, int address, const QByteArray& bytes) {
    if (file.size() < address + bytes.size()) {
        file.append(QByteArray(address + bytes.size() - file.size(), char(0xFF)));
    }
    file.replace(address, bytes.size(), bytes);
    return file;
}

struct DiffRun {
    int exitCode = -1;
    QString out;
    QString err;
};

struct DiffCase {
    const char* name;
    std::function<QByteArray()> a;
    std::function<QByteArray()> b;
    int exitCode;
    const char* out;  // stdout, exactly
    const char* err;  // a line stderr holds
};

void PrintTo(const DiffCase& c, std::ostream* os) {
    *os << c.name;
}

class DiffFixture : public testing::Test {
protected:
    QString Write(const char* name, const QByteArray& bytes) {
        const QString path = folder.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }
    DiffRun Diff(const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.start(kCli, QStringList{QStringLiteral("diff")} + arguments);
        process.write(input);
        process.closeWriteChannel();
        DiffRun run;
        if (!process.waitForFinished(30000)) {
            ADD_FAILURE() << "marquell-cli diff did not end";
            return run;
        }
        run.exitCode = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    QTemporaryDir folder;
};

class DiffCommandTest : public DiffFixture, public testing::WithParamInterface<DiffCase> {};

TEST_P(DiffCommandTest, NamesTheDifferingRanges) {
    const DiffCase& c = GetParam();
    const QString a = Write("a.dng", c.a());
    const QString b = Write("b.dng", c.b());
    const DiffRun run = Diff({a, b});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_EQ(run.out, QString::fromUtf8(c.out));
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.err) + u'\n')) << run.err.toStdString();
    // The other way round, the same addresses.
    const DiffRun swapped = Diff({b, a});
    EXPECT_EQ(swapped.exitCode, c.exitCode);
    EXPECT_EQ(swapped.out, run.out);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DiffCommandTest,
    testing::Values(
        DiffCase{"Equal", Sample, Sample, 0, "", "The files hold the same data."},
        DiffCase{"BytesAndARun", Sample,
                 [] {
                     return Changed(Changed(Sample(), 0x1194, "\x01\x02\x03"), 0x2000,
                                    QByteArray(1, '\0'));
                 },
                 1, "001194-001196\n002000\n", "Differing bytes: 4"},
        // The first and the last address of the range compared count.
        DiffCase{
            "FirstAndLastAddress", Sample,
            [] { return Changed(Changed(Sample(), 0, "\x01"), kSampleEnd, QByteArray(1, '\0')); },
            1, "000000\n02FFFF\n", "Addresses compared: 000000 to 02FFFF"},
        // Beyond both headers' data, bytes do not count.
        DiffCase{"BeyondTheHighestDataAddress", Sample,
                 [] { return Changed(Sample(), kSampleEnd + 1, QByteArray(2, '\0')); }, 0, "",
                 "The files hold the same data."},
        // A file that ends early is erased beyond its end: only its non-erased bytes differ.
        DiffCase{"ShorterFile", [] { return Changed(Sample(), 0x2FF00, QByteArray(256, '\x5A')); },
                 [] { return Changed(Sample(), 0x2FF00, QByteArray(256, '\x5A')).left(0x2FF00); },
                 1, "02FF00-02FFFF\n", "Differing bytes: 256"},
        // Files whose headers name no data are compared whole.
        DiffCase{"NoDataRange", [] { return QByteArray(0x3000, char(0xFF)); },
                 [] { return Changed(QByteArray(0x2000, char(0xFF)), 0x2FFF, "\x7F"); }, 1,
                 "002FFF\n", "the whole files are compared."}),
    [](const testing::TestParamInfo<DiffCase>& info) { return std::string(info.param.name); });

TEST_F(DiffFixture, ReportsAsJson) {
    const QString a = Write("a.dng", Sample());
    const QString b = Write("b.dng", Changed(Sample(), 0x4000, "\x01\x02"));
    const DiffRun run = Diff({QStringLiteral("--json"), a, b});
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(report[QStringLiteral("command")].toString(), QStringLiteral("diff"));
    EXPECT_EQ(report[QStringLiteral("files")].toArray(), (QJsonArray{a, b}));
    EXPECT_EQ(report[QStringLiteral("compared")][QStringLiteral("last")].toInt(), kSampleEnd);
    const QJsonObject differences = report[QStringLiteral("differences")].toObject();
    EXPECT_EQ(differences[QStringLiteral("ranges")].toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("first"), 0x4000},
                                      {QStringLiteral("last"), 0x4001}}}));
    EXPECT_EQ(differences[QStringLiteral("bytes")].toInt(), 2);
    EXPECT_EQ(report[QStringLiteral("result")][QStringLiteral("name")].toString(),
              QStringLiteral("rcCompareNotOK"));
    EXPECT_FALSE(report[QStringLiteral("ok")].toBool());

    const DiffRun equal = Diff({QStringLiteral("--json"), a, a});
    EXPECT_EQ(equal.exitCode, 0);
    const QJsonObject same = QJsonDocument::fromJson(equal.out.toUtf8()).object();
    EXPECT_TRUE(same[QStringLiteral("differences")].isNull());
    EXPECT_TRUE(same[QStringLiteral("ok")].toBool());
}

TEST_F(DiffFixture, ReadsAPipeAndRefusesWhatItCannotRead) {
    const QString a = Write("a.dng", Sample());
    const DiffRun piped = Diff({QStringLiteral("/dev/stdin"), a}, Sample());
    EXPECT_EQ(piped.exitCode, 0) << piped.err.toStdString();

    const QString missing = folder.filePath(QStringLiteral("none.dng"));
    const DiffRun run = Diff({a, missing});
    EXPECT_EQ(run.exitCode, 128);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains(missing + QStringLiteral(": No such file or directory")))
        << run.err.toStdString();

    const DiffRun one = Diff({a});
    EXPECT_EQ(one.exitCode, 2);
    EXPECT_TRUE(one.err.startsWith(QStringLiteral("marquell-cli diff: expects exactly two files")))
        << one.err.toStdString();
}

TEST_F(DiffFixture, SpeaksTheLanguage) {
    const QString a = Write("a.dng", Sample());
    const QString b = Write("b.dng", Changed(Sample(), 0x1000, "\x01"));
    const DiffRun german = Diff({QStringLiteral("--lang"), QStringLiteral("de"), a, b});
    EXPECT_EQ(german.exitCode, 1);
    EXPECT_EQ(german.out, QStringLiteral("001000\n"));
    EXPECT_TRUE(german.err.contains(QStringLiteral("Verglichene Adressen: 000000 bis 02FFFF\n")))
        << german.err.toStdString();
    EXPECT_TRUE(german.err.contains(QStringLiteral("Abweichende Bytes: 1\n")));
}

}  // namespace
