// SPDX-License-Identifier: GPL-3.0-or-later
// Whole dongle actions through the window as a user does them: the real buttons, the real file
// chooser (Qt's own dialog: the name typed into its line edit, then accepted) and the real
// message boxes, on the virtual devices.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "AppTestSupport.h"
#include "HeaderBuilder.h"
#include "TForm1.h"
#include "TestBytes.h"

namespace {

// Not on a page boundary: the read's last page is read whole and the file ends on 256 bytes.
constexpr quint32 kHighestDataAddress = 0x2F80;
constexpr qint32 kFileSize = 0x4000;

// A valid header whose data range 1 ends at kHighestDataAddress, then bytes without 0xFF.
QByteArray DongleFile() {
    return HeaderBuilder().Magic().Type(1).DataRangeEnd(1, kHighestDataAddress).File() +
           Pattern(kFileSize - kHeaderSize, 5);
}

// Answers every modal widget while it lives: the file chooser with `fileName`, a message box
// with `answer`'s button (its default one when `answer` gives nothing), a form with its OK.
// `onTick` runs between the answers, for pressing the window's own buttons meanwhile.
class User : public QObject {
public:
    User(QString fileName, std::function<QString(QMessageBox*)> answer = {})
        : m_fileName(std::move(fileName)), m_answer(std::move(answer)) {
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, &User::Poll);
        m_poll.start();
    }

    std::function<void()> onTick;
    QStringList seen;

private:
    void Poll() {
        if (onTick) {
            onTick();
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        seen << ModalText(modal);
        if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
            chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(m_fileName);
            QMetaObject::invokeMethod(chooser, "accept");
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const QString chosen = m_answer ? m_answer(box) : QString();
            if (!chosen.isEmpty()) {
                ClickButton(box, chosen);
            } else if (box->defaultButton() != nullptr) {
                box->defaultButton()->click();
            } else {
                ADD_FAILURE() << "no default button: " << ModalText(box).toStdString();
                box->close();
            }
        } else if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("BtnOK"))) {
            ok->click();
        } else {
            ADD_FAILURE() << "cannot answer " << ModalText(modal).toStdString();
            modal->close();
        }
    }

    QString m_fileName;
    std::function<QString(QMessageBox*)> m_answer;
    QTimer m_poll;
};

class WholeActionsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_savedPorts = qgetenv("MARQUELL_PORTS");
        m_form = std::make_unique<TForm1>(QStringList{QStringLiteral("marquell")}, Folder());
        m_form->show();
    }
    void TearDown() override {
        m_form->close();
        qputenv("MARQUELL_PORTS", m_savedPorts);
    }

    QString Folder() const { return m_dir.path() + QChar('/'); }
    QStringList Log() const { return m_form->Memo1->toPlainText().split(QChar('\n')); }
    // The device the next search finds, as COM1.
    static void UseDevice(const QString& device) { qputenv("MARQUELL_PORTS", device.toUtf8()); }

    QTemporaryDir m_dir;
    QByteArray m_savedPorts;
    std::unique_ptr<TForm1> m_form;
};

// "PC -> Dongle" into an erased dongle, then "Dongle -> PC" from what it left behind: the file
// comes back up to its header's highest data address.
TEST_F(WholeActionsTest, WriteThenReadGivesTheFileBack) {
    const QString source = Folder() + QStringLiteral("source.dng");
    const QString erased = Folder() + QStringLiteral("erased.dng");
    const QString dongle = Folder() + QStringLiteral("dongle.dng");
    const QString target = Folder() + QStringLiteral("read.dng");
    ASSERT_TRUE(WriteFileBytes(source, DongleFile()));
    ASSERT_TRUE(WriteFileBytes(erased, {}));

    UseDevice(QStringLiteral("sim:ostrabox?image=%1&save=%2").arg(erased, dongle));
    {
        User user(source);
        m_form->BtnWrite->click();
        EXPECT_TRUE(user.seen.first().startsWith(QStringLiteral("Select file to ")))
            << user.seen.join('\n').toStdString();
        EXPECT_TRUE(user.seen.last().contains(QStringLiteral("Dongle is ready.")))
            << user.seen.join('\n').toStdString();
    }
    EXPECT_EQ(m_form->State().exitCode, 16) << Log().join('\n').toStdString();
    EXPECT_TRUE(m_form->BtnWrite->isEnabled());
    ASSERT_EQ(ReadFileBytes(dongle).left(kFileSize), DongleFile());

    UseDevice(QStringLiteral("sim:ostrabox?image=%1").arg(dongle));
    {
        User user(target);
        m_form->BtnRead->click();
        ASSERT_GE(user.seen.size(), 4) << user.seen.join('\n').toStdString();
        EXPECT_TRUE(user.seen[1].contains(QStringLiteral("Please plug in dongle")));
        EXPECT_TRUE(user.seen[2].startsWith(QStringLiteral("Current dongle content")));
        EXPECT_TRUE(user.seen[3].contains(QStringLiteral("Upload this content from dongle?")));
    }
    const QStringList log = Log();
    EXPECT_EQ(m_form->State().exitCode, 16) << log.join('\n').toStdString();
    EXPECT_EQ(log.last(), QStringLiteral("Action finished successfully."));
    EXPECT_TRUE(log.contains(QStringLiteral("max. address = 002F80")));
    const QByteArray read = ReadFileBytes(target);
    EXPECT_EQ(read.size(), 0x3000);
    EXPECT_EQ(read.left(kHighestDataAddress), DongleFile().left(kHighestDataAddress));
    EXPECT_EQ(log.count(QStringLiteral("Action stopped!")), 0);
}

// Cancel pressed while the pages come in, and Cancel in the overwrite question: the action ends
// with 29 and the log says so once, whoever noticed the stop first.
TEST_F(WholeActionsTest, CancelledReadSaysActionStoppedOnce) {
    // Paced like the real adapter, so the read is still going when Cancel is pressed.
    UseDevice(QStringLiteral("sim:ostrabox?pace=57600"));
    const QString target = Folder() + QStringLiteral("read.dng");
    {
        User user(target);
        bool pressed = false;
        user.onTick = [&] {
            if (!pressed && m_form->BtnCancel->isVisible() &&
                Log().contains(QStringLiteral("Reading dongle ..."))) {
                pressed = true;
                m_form->BtnCancel->click();
            }
        };
        m_form->BtnRead->click();
        EXPECT_TRUE(pressed);
    }
    QStringList log = Log();
    EXPECT_EQ(m_form->State().exitCode, 29) << log.join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Action stopped!")), 1) << log.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(m_form->BtnCancel->isVisible());
    EXPECT_TRUE(m_form->BtnRead->isEnabled());

    // The file now exists (written here), and the overwrite question is declined.
    ASSERT_TRUE(WriteFileBytes(target, "old"));
    m_form->Memo1->clear();
    {
        User user(target, [](QMessageBox* box) {
            return box->text().contains(QStringLiteral("already existing"))
                       ? QStringLiteral("Cancel")
                       : QString();
        });
        m_form->BtnRead->click();
        EXPECT_TRUE(user.seen.last().contains(QStringLiteral("already existing")))
            << user.seen.join('\n').toStdString();
    }
    log = Log();
    EXPECT_EQ(m_form->State().exitCode, 29) << log.join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Action stopped!")), 1) << log.join('\n').toStdString();
    EXPECT_EQ(ReadFileBytes(target), QByteArray("old"));
}

}  // namespace
