// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli read, write and dongle-info as processes against the virtual Ostrabox.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "TestLanguages.h"
#include "WorkflowFixture.h"

namespace {

const QString kSample = QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng");
const QString kCli = QStringLiteral(MARQUELL_BINARY_DIR "/cli/marquell-cli");
constexpr int kStopped = rcStopped;
constexpr int kUsageErrorStatus = 2;

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

Result Finish(QProcess& process) {
    Result result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "marquell-cli did not finish";
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Runs marquell-cli with stdin that is not a terminal (no questions can be asked on it).
Result Cli(const QStringList& arguments) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(kCli, arguments);
    return Finish(process);
}

class DongleCommandTest : public ::testing::Test {
public:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString Path(const QString& name) const { return folder.path() + u'/' + name; }
    QString WriteFile(const QString& name, const QByteArray& bytes) const {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A virtual Ostrabox holding `image`, with further settings.
    static QString Ostrabox(const QString& image, const QString& more = {}) {
        return QStringLiteral("--port=sim:ostrabox?image=") + image +
               (more.isEmpty() ? QString() : u'&' + more);
    }

    QTemporaryDir folder;
};

TEST_F(DongleCommandTest, ReadSavesTheDongleAndPrintsItsHeaderAsInfoDoes) {
    const QString target = Path(QStringLiteral("read.dng"));

    const Result run = Cli({"read", "--yes", Ostrabox(kSample), target});

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ReadFile(target), ReadFile(kSample));
    EXPECT_EQ(run.out, Cli({"info", kSample}).out);
    EXPECT_TRUE(run.err.contains("Dongle found.\n"));
    EXPECT_TRUE(run.err.contains("Action finished successfully.\n"));
}

TEST_F(DongleCommandTest, QuestionWithoutTerminalOrYesIsDeclined) {
    const QString target = Path(QStringLiteral("read.dng"));

    const Result run = Cli({"read", Ostrabox(kSample), target});

    EXPECT_EQ(run.exitCode, kStopped);
    EXPECT_TRUE(run.err.contains("Please plug in dongle -> Cancel")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("--yes would have answered OK"));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(DongleCommandTest, NothingFoundExitsWith21) {
    const Result run =
        Cli({"dongle-info", "--yes", Ostrabox(kSample, QStringLiteral("fault=silent"))});

    EXPECT_EQ(run.exitCode, rcDongleNotFound);
    EXPECT_TRUE(run.err.contains("Error: No dongle or Ostrabox found!"));
    EXPECT_TRUE(run.out.isEmpty());
}

TEST_F(DongleCommandTest, WriteProgramsTheDongle) {
    const QString empty = WriteFile(QStringLiteral("erased.dng"), {});
    const QString saved = Path(QStringLiteral("dongle-after.dng"));
    const QByteArray file = Pattern(3000);
    const QString source = WriteFile(QStringLiteral("source.dng"), file);

    const Result run =
        Cli({"write", "--yes", Ostrabox(empty, QStringLiteral("save=") + saved), source});

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Dongle is ready."));
    EXPECT_EQ(ReadFile(saved).left(file.size()), file);
}

TEST_F(DongleCommandTest, WriteOfAFileThatCannotBeLoadedDidNotComplete) {
    const QString empty = WriteFile(QStringLiteral("erased.dng"), {});

    const Result run =
        Cli({"write", "--yes", Ostrabox(empty), Path(QStringLiteral("missing.dng"))});

    EXPECT_EQ(run.exitCode, rcFileNotOpenable);
    EXPECT_TRUE(run.err.contains("Error: Dongle file cannot be opened!"));
}

TEST_F(DongleCommandTest, DongleInfoPrintsWhatInfoPrints) {
    for (const QStringList& options :
         {QStringList{}, QStringList{"--json"}, QStringList{"--addresses", "--lang", "de"}}) {
        const Result dongle = Cli(QStringList{"dongle-info", "--yes", Ostrabox(kSample)} + options);
        const Result file = Cli(QStringList{"info", kSample} + options);
        EXPECT_EQ(dongle.exitCode, 0) << dongle.err.toStdString();
        EXPECT_FALSE(dongle.out.isEmpty());
        if (options.contains("--json")) {
            // The reports differ in their command, port and times; the headers are the same.
            const auto header = [](const Result& run) {
                return QJsonDocument::fromJson(run.out.toUtf8()).object().value("header");
            };
            EXPECT_TRUE(header(dongle).isObject());
            EXPECT_EQ(header(dongle), header(file));
        } else {
            EXPECT_EQ(dongle.out, file.out) << options.join(' ').toStdString();
        }
    }
}

TEST_F(DongleCommandTest, UsageErrorsExitWith2) {
    const QStringList cases[] = {
        {"read"},
        {"read", "a.dng", "b.dng"},
        {"read", "--size", "abc", "a.dng"},
        {"write", "--actions", "polish", "a.dng"},
        {"write", "--actions", "program,program-and-verify", "a.dng"},
        {"dongle-info", "--lang", kUnknownLanguage},
        {"dongle-info", "extra"},
        {"dongle-info", "--no-such-option"},
    };
    for (const QStringList& arguments : cases) {
        const Result run = Cli(arguments);
        EXPECT_EQ(run.exitCode, kUsageErrorStatus) << arguments.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
}

// A pseudo-terminal for the child's stdin, so that it asks its questions there.
class Terminal {
public:
    Terminal() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
            m_slave = QString::fromLocal8Bit(::ptsname(m_master));
        }
    }
    ~Terminal() {
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    bool IsOpen() const { return !m_slave.isEmpty(); }
    const QString& SlaveName() const { return m_slave; }
    void Type(const QByteArray& keys) {
        ASSERT_EQ(::write(m_master, keys.constData(), static_cast<size_t>(keys.size())),
                  keys.size());
    }

private:
    int m_master = -1;
    QString m_slave;
};

TEST_F(DongleCommandTest, UploadDeclinedOnTheTerminalDidNotComplete) {
    Terminal terminal;
    ASSERT_TRUE(terminal.IsOpen());
    terminal.Type("y\nn\n");  // plug in: yes; upload: no
    const QString target = Path(QStringLiteral("read.dng"));

    QProcess process;
    process.setStandardInputFile(terminal.SlaveName());
    process.start(kCli, {"read", Ostrabox(kSample), target});
    const Result run = Finish(process);

    EXPECT_EQ(run.exitCode, kStopped) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Upload this content from dongle? [y/n]"));
    EXPECT_TRUE(run.err.contains("Action stopped!"));
    EXPECT_FALSE(QFileInfo::exists(target));
}

// Starts marquell-cli and reads its stderr until `text` has appeared.
void StartAndWaitFor(QProcess& process, const QStringList& arguments, const QString& text,
                     QString* err) {
    process.setStandardInputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
    process.start(kCli, arguments);
    while (!err->contains(text) && process.waitForReadyRead(60000)) {
        *err += QString::fromUtf8(process.readAllStandardError());
    }
}

void Interrupt(QProcess& process) {
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
}

TEST_F(DongleCommandTest, CtrlCStopsAfterThePageInHand) {
    // A line slow enough that the read is still running when Ctrl-C comes.
    const QString target = Path(QStringLiteral("read.dng"));
    QProcess process;
    QString err;
    StartAndWaitFor(
        process,
        {"read", "--yes", "--size", "1024", Ostrabox(kSample, QStringLiteral("pace=9600")), target},
        "Reading dongle ...", &err);
    Interrupt(process);
    const Result run = Finish(process);
    err += run.err;

    EXPECT_EQ(run.exitCode, kStopped) << err.toStdString();
    EXPECT_EQ(err.count("Action stopped!"), 1);
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(DongleCommandTest, SecondCtrlCStopsAtOnceAndStillReports) {
    // A page that trickles in a byte every 900 ms: the first Ctrl-C can only take effect after the
    // page in hand, minutes away; the second does not wait for it, and the run still ends with
    // its result and its JSON object. (A busy adapter is no such case: its wait ends on the first
    // Ctrl-C.)
    QProcess process;
    QString err;
    StartAndWaitFor(
        process,
        {"read", "--yes", "--json", Ostrabox(kSample, QStringLiteral("fault=trickle:900")),
         Path(QStringLiteral("read.dng"))},
        "Reading header from dongle ...", &err);
    Interrupt(process);
    while (!err.contains("Ctrl-C again") && process.waitForReadyRead(60000)) {
        err += QString::fromUtf8(process.readAllStandardError());
    }
    Interrupt(process);
    // Finish gives up long before the page in hand (four minutes) could have come in.
    const Result run = Finish(process);

    EXPECT_EQ(run.exitCode, kStopped) << (err + run.err).toStdString();
    EXPECT_TRUE((err + run.err).contains("Action stopped!"));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(report["exitStatus"].toInt(), kStopped) << run.out.toStdString();
    EXPECT_EQ(report["result"]["name"].toString(), "rcStopped");
}

}  // namespace
