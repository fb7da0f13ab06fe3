// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "DevicePort.h"
#include "DongleDriver.h"
#include "QtEventPump.h"

namespace {

// The whole real path: marquell-devsim serves an Ostrabox on a pseudo-terminal, and the driver
// finds it through DevicePort and Qt Serial Port, waiting in the Qt event loop.
TEST(PtyOstraboxTest, DriverFindsTheAdapterAndReadsPagesOverARealTerminal) {
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("image.dng"));
    QByteArray content(8 * 256, '\0');
    for (int i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>((i * 31 + i / 256) & 0xFF);
    }
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QProcess devsim;
    devsim.start(QStringLiteral(MARQUELL_DEVSIM),
                 {QStringLiteral("ostrabox"), QStringLiteral("--image"), image});
    ASSERT_TRUE(devsim.waitForStarted());
    while (!devsim.canReadLine() && devsim.waitForReadyRead(10'000)) {
    }
    const QString path = QString::fromLocal8Bit(devsim.readLine()).trimmed();
    ASSERT_TRUE(path.startsWith(QLatin1String("/dev/"))) << path.toStdString();

    QtEventPump pump;
    TDongleDriver driver(1, pump, std::make_unique<DevicePort>(),
                         [path] { return PortDirectory::FromList({path}); });
    std::vector<std::pair<qint32, ResultCode>> calls;
    ASSERT_EQ(driver.Open([&](qint32 port, ResultCode state) {
        calls.emplace_back(port, state);
        return false;
    }),
              rcOk);
    EXPECT_EQ(calls, (std::vector<std::pair<qint32, ResultCode>>{{1, 18}, {1, 16}}));
    EXPECT_EQ(driver.GetMaxAddress(), 0xFFFFF);
    for (qint32 page = 0; page < 8; ++page) {
        quint8 buffer[256] = {};
        ASSERT_EQ(driver.ReadPage(page, buffer), rcOk) << "page " << page;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 256),
                  content.mid(page * 256, 256))
            << "page " << page;
    }
    quint8 buffer[256] = {};
    ASSERT_EQ(driver.ReadPage(8, buffer), rcOk);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 256), QByteArray(256, '\xFF'));
    driver.Close();

    devsim.terminate();
    EXPECT_TRUE(devsim.waitForFinished(10'000));
    EXPECT_EQ(devsim.exitStatus(), QProcess::NormalExit);
}

}  // namespace
