// SPDX-License-Identifier: GPL-3.0-or-later
// The byte trace a field engineer sends in: with the marquell.wire category on, every byte out
// and in, every byte dropped unasked and every timeout is one timestamped line.

#include <gtest/gtest.h>

#include "DongleDriverConnector.h"
#include "OstraboxDevice.h"
#include "SimPort.h"
#include "VirtualPump.h"
#include "WireTraceCapture.h"

namespace {

// Turns the trace on for one test and collects its lines.
class WireTraceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(port.Open(QStringLiteral("sim:ostrabox"), 57600)); }

    QStringList Untimed() const { return trace.Untimed(); }

    WireTraceCapture trace;
    VirtualPump pump;
    std::shared_ptr<OstraboxDevice> box = std::make_shared<OstraboxDevice>();
    SimPort port{box, pump};
    TDongleDriverConnector driver{port, pump};
    quint8 page[256] = {};
};

TEST_F(WireTraceTest, ShowsEveryByteOutAndInWithTheDevice) {
    ASSERT_EQ(driver.Connect(), rcOk);
    ASSERT_EQ(driver.ReadPage(0x0102, page), rcOk);
    const QStringList lines = Untimed();
    ASSERT_EQ(lines.size(), 6) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("sim:ostrabox > 44"));
    EXPECT_EQ(lines[1], QStringLiteral("sim:ostrabox < 10"));
    EXPECT_EQ(lines[2], QStringLiteral("sim:ostrabox < 08 04 08 0C 00"));
    EXPECT_EQ(lines[3], QStringLiteral("sim:ostrabox > 49 01 02"));
    EXPECT_EQ(lines[4], QStringLiteral("sim:ostrabox < 10"));
    EXPECT_EQ(lines[5], QStringLiteral("sim:ostrabox < ") +
                            box->Chip().Read(0x0102 * 256, 256).toHex(' ').toUpper());
}

TEST_F(WireTraceTest, ShowsDroppedBytesBusyRunsAndTimeouts) {
    box->faults.strayAfterCommand = 1;
    box->faults.strayByte = 0xA5;
    ASSERT_EQ(driver.Connect(), rcOk);
    box->faults.busyMs = 2'000;
    box->busyIntervalMs = 500;
    ASSERT_EQ(driver.EraseSector(1), rcOk);
    box->faults.silent = true;
    EXPECT_EQ(driver.ReadPage(0, page), rcDongleNotFound);

    const QStringList lines = Untimed();
    const QStringList expected = {
        QStringLiteral("sim:ostrabox > 44"),
        QStringLiteral("sim:ostrabox < 10"),
        QStringLiteral("sim:ostrabox < 08 04 08 0C 00"),
        QStringLiteral("sim:ostrabox < A5 (unasked, dropped)"),
        QStringLiteral("sim:ostrabox > 46 00 01"),
        QStringLiteral("sim:ostrabox < 18"),
        QStringLiteral("sim:ostrabox < 18"),
        QStringLiteral("sim:ostrabox < 18"),
        QStringLiteral("sim:ostrabox < 10"),
        QStringLiteral("sim:ostrabox > 49 00 00"),
        QStringLiteral("sim:ostrabox timeout: no byte within 1001 ms"),
    };
    EXPECT_EQ(lines, expected) << lines.join(u'\n').toStdString();
}

}  // namespace
