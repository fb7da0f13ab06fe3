// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "DevicePort.h"
#include "DongleDriver.h"
#include "QtEventPump.h"
#include "VirtualDevices.h"

namespace {

// "sim:ostrabox" as the programs open it: through DevicePort on the real clock, with its
// settings in the name.
class VirtualOstraboxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { VirtualDevices::Register(); }

    std::unique_ptr<TDongleDriver> DriverFor(const QStringList& ports) {
        return std::make_unique<TDongleDriver>(1, pump, std::make_unique<DevicePort>(),
                                               [ports] { return PortDirectory::FromList(ports); });
    }

    QtEventPump pump;
    QTemporaryDir dir;
};

TEST_F(VirtualOstraboxTest, ImageIsServedAndWhatIsWrittenIsSavedWhenThePortCloses) {
    const QString image = dir.filePath(QStringLiteral("in.dng"));
    const QString saved = dir.filePath(QStringLiteral("out.dng"));
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(512, '\x5A'));
    }
    const QString name =
        QStringLiteral("sim:ostrabox?image=%1&save=%2&pace=115200").arg(image, saved);
    auto driver = DriverFor({QStringLiteral("sim:nothing"), name});
    ASSERT_EQ(driver->Open(nullptr), rcOk);
    EXPECT_EQ(driver->GetComPort(), 2);

    quint8 page[256] = {};
    ASSERT_EQ(driver->ReadPage(1, page), rcOk);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(page), 256), QByteArray(256, '\x5A'));
    ASSERT_EQ(driver->EraseSector(0), rcOk);
    const QByteArray data(256, '\x21');
    EXPECT_EQ(driver->WritePageVerified(3, reinterpret_cast<const quint8*>(data.constData())),
              rcOk);
    driver->Close();

    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray memory = file.readAll();
    ASSERT_EQ(memory.size(), 1 << 20);
    EXPECT_EQ(memory.mid(0, 256), QByteArray(256, '\xFF')) << "erased";
    EXPECT_EQ(memory.mid(3 * 256, 256), data);

    // The device lives on: a second search finds what was written.
    ASSERT_EQ(driver->Open(nullptr), rcOk);
    ASSERT_EQ(driver->ReadPage(3, page), rcOk);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(page), 256), data);
    driver->Close();
}

TEST_F(VirtualOstraboxTest, FaultsAndBadSettingsFromTheName) {
    auto driver = DriverFor({QStringLiteral("sim:ostrabox?fault=nodongle"),
                             QStringLiteral("sim:ostrabox?fault=nonsense"),
                             QStringLiteral("sim:ostrabox?image=/nonexistent/x.dng")});
    std::vector<std::pair<qint32, ResultCode>> calls;
    EXPECT_EQ(driver->Open([&](qint32 port, ResultCode state) {
        calls.emplace_back(port, state);
        return false;
    }),
              rcDongleNotConnected);
    EXPECT_EQ(calls, (std::vector<std::pair<qint32, ResultCode>>{{1, 18}, {1, 19}}))
        << "a device with settings it cannot use does not open";
    driver->Close();
}

}  // namespace
