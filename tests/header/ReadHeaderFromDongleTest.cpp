// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "DongleDriver.h"
#include "DongleHeader.h"
#include "HeaderWorkflows.h"
#include "OstraboxDevice.h"
#include "PortDirectory.h"
#include "SimPort.h"
#include "VirtualPump.h"

namespace {

constexpr quint8 kReadPageCommand = 0x49;

// A simulated Ostrabox on COM1 whose dongle holds a distinct byte per page, found by the real
// driver on a virtual clock.
class ReadHeaderFromDongleTest : public testing::Test {
protected:
    void SetUp() override {
        box = std::make_shared<OstraboxDevice>();
        QByteArray memory(32 * 256, 0);
        for (int i = 0; i < memory.size(); ++i) {
            memory[i] = static_cast<char>(i / 256 + 1);
        }
        box->Chip().SetMemory(0, memory);
        driver = std::make_unique<TDongleDriver>(
            1, pump, std::make_unique<SimPort>(box, pump),
            []() { return PortDirectory::FromList({QStringLiteral("sim:dongle")}); });
        driver->SetDriverTypes(1);
        ASSERT_EQ(driver->Open([](qint32, ResultCode) { return false; }), rcOk);
        state.dongleDriver = driver.get();
        state.headerBuffer.fill(0xEE);
    }
    void TearDown() override { driver->Close(); }

    // The page a header byte came from (-1 for bytes that kept the old content).
    int PageOf(int offset) const {
        const quint8 byte = state.headerBuffer[static_cast<size_t>(offset)];
        return byte == 0xEE ? -1 : byte - 1;
    }

    VirtualPump pump;
    std::shared_ptr<OstraboxDevice> box;
    std::unique_ptr<TDongleDriver> driver;
    ProgramState state;
};

TEST_F(ReadHeaderFromDongleTest, ReadsPagesZeroToFifteen) {
    EXPECT_EQ(ReadHeaderFromDongle(state), rcOk);
    EXPECT_EQ(box->CommandCount(kReadPageCommand), 16);
    for (int offset = 0; offset < kHeaderSize; offset += 255) {
        EXPECT_EQ(PageOf(offset), offset / 256) << offset;
    }
    EXPECT_EQ(PageOf(kHeaderSize - 1), 15);
}

TEST_F(ReadHeaderFromDongleTest, StopsAtTheFirstPageThatFails) {
    box->faults.stopAfterBytes = 10;
    box->faults.stopAtPage = 3;
    const ResultCode result = ReadHeaderFromDongle(state);
    EXPECT_NE(result, rcOk);
    EXPECT_EQ(box->CommandCount(kReadPageCommand), 4);
    EXPECT_EQ(PageOf(2 * 256 + 255), 2);
    // The failed page and those after it keep what the buffer held.
    EXPECT_EQ(PageOf(3 * 256), -1);
    EXPECT_EQ(PageOf(kHeaderSize - 1), -1);
}

}  // namespace
