// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated adapter's dongle slot on virtual time: dongles plugged and pulled while the port
// stays open, by hand (marquell-devsim's signal) or by the operator model of "sim:ostrabox".

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "DongleDriverConnector.h"
#include "OstraboxDevice.h"
#include "ProductionSupport.h"
#include "SimPort.h"
#include "VirtualPump.h"

namespace {

class DongleSlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QByteArray image(512, '\x5A');
        ASSERT_TRUE(WriteFileBytes(folder.filePath("a.dng"), image));
        QString error;
        ASSERT_TRUE(OstraboxDevice::ParseDongles("blank," + folder.filePath("a.dng"), "1:0x120",
                                                 &dongles, &error))
            << error.toStdString();
        box->QueueDongles(dongles);
        ASSERT_TRUE(port.Open(QStringLiteral("sim:ostrabox"), 57600));
    }
    QByteArray Page(qint32 number) {
        quint8 bytes[256] = {};
        EXPECT_EQ(driver.ReadPage(number, bytes), rcOk);
        return QByteArray(reinterpret_cast<const char*>(bytes), 256);
    }

    QTemporaryDir folder;
    QList<OstraboxDevice::QueuedDongle> dongles;
    VirtualPump pump;
    std::shared_ptr<OstraboxDevice> box = std::make_shared<OstraboxDevice>();
    SimPort port{box, pump};
    TDongleDriverConnector driver{port, pump};
};

TEST_F(DongleSlotTest, PluggedAndPulledByHandWhileThePortStaysOpen) {
    // An empty slot: the adapter is there and says so.
    EXPECT_EQ(driver.CheckState(), rcDongleNotConnected);
    EXPECT_EQ(driver.ReadPage(0, nullptr), rcDongleNotConnected);

    ASSERT_TRUE(box->TogglePlug());
    EXPECT_EQ(driver.CheckState(), rcOk);
    EXPECT_EQ(Page(1), QByteArray(256, '\xFF')) << "the blank one";

    ASSERT_TRUE(box->TogglePlug());  // pulled
    EXPECT_EQ(driver.CheckState(), rcDongleNotConnected);
    ASSERT_TRUE(box->TogglePlug());
    EXPECT_EQ(driver.CheckState(), rcOk);
    EXPECT_EQ(Page(1), QByteArray(256, '\x5A')) << "the next one, with its image";

    ASSERT_TRUE(box->TogglePlug());
    EXPECT_FALSE(box->TogglePlug()) << "no dongle left";
    EXPECT_EQ(driver.CheckState(), rcDongleNotConnected);
}

TEST_F(DongleSlotTest, AWornCellNeverTakesItsData) {
    ASSERT_TRUE(box->TogglePlug());
    ASSERT_EQ(driver.CheckState(), rcOk);
    const QByteArray data(256, '\x00');
    const auto* bytes = reinterpret_cast<const quint8*>(data.constData());
    EXPECT_EQ(driver.WritePageVerified(0, bytes), rcOk);
    // 0x120 lies in page 1: it stays erased through all three attempts.
    EXPECT_EQ(driver.WritePageVerified(1, bytes), rcVerifyNotOK);
    EXPECT_EQ(static_cast<quint8>(Page(1).at(0x20)), 0xFF);
    EXPECT_EQ(Page(1).at(0x21), '\x00');
}

// The operator plugs a dongle `gap` after the slot was emptied, and pulls it once the adapter has
// been idle `quiet` after work on it, never before it was worked on.
TEST_F(DongleSlotTest, TheOperatorPlugsAfterTheGapAndPullsWhenTheWorkIsDone) {
    box->SetOperator(500, 1000);
    port.Close();
    ASSERT_TRUE(port.Open(QStringLiteral("sim:ostrabox"), 57600));  // the operator's clock starts

    pump.DelayMs(400);
    EXPECT_EQ(driver.CheckState(), rcDongleNotConnected);
    pump.DelayMs(200);
    EXPECT_EQ(driver.CheckState(), rcOk) << "plugged after the gap";

    // Waiting for work, however long.
    pump.DelayMs(10'000);
    EXPECT_EQ(driver.CheckState(), rcOk);

    // An erase keeps the adapter busy 600 ms; the quiet time counts from its end.
    EXPECT_EQ(driver.EraseSector(0), rcOk);
    pump.DelayMs(900);
    EXPECT_EQ(driver.CheckState(), rcOk);
    pump.DelayMs(200);
    EXPECT_EQ(driver.CheckState(), rcDongleNotConnected) << "pulled";

    pump.DelayMs(600);
    EXPECT_EQ(driver.CheckState(), rcOk) << "the next one";
    EXPECT_EQ(Page(1), QByteArray(256, '\x5A'));
}

}  // namespace
