// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "DongleDriver.h"
#include "OstraboxDevice.h"
#include "SimPortBank.h"
#include "SpiFlashOnModemLines.h"
#include "VirtualPump.h"

namespace {

using Call = std::pair<qint32, int>;

// The front end with its one port object on a bank of simulated ports. COM n is the n-th name of
// `ports`; a name without a device fails to open (the same to the search as an unlisted port).
class DongleDriverTest : public ::testing::Test {
protected:
    void Create(qint32 lastComPort, QStringList ports) {
        auto portBank = std::make_unique<SimPortBank>(pump);
        bank = portBank.get();
        driver = std::make_unique<TDongleDriver>(lastComPort, pump, std::move(portBank), [ports] {
            return PortDirectory::FromList(ports);
        });
    }

    std::shared_ptr<OstraboxDevice> AddOstrabox(const QString& name) {
        auto box = std::make_shared<OstraboxDevice>();
        bank->Add(name, box);
        return box;
    }

    // Records the callback's calls and answers `stopAt` from the n-th call on.
    TDongleDriverOpenInfos Recorder(size_t stopFrom = SIZE_MAX) {
        return [this, stopFrom](qint32 comPort, ResultCode state) {
            calls.emplace_back(comPort, state);
            return calls.size() >= stopFrom;
        };
    }

    VirtualPump pump;
    SimPortBank* bank = nullptr;
    std::unique_ptr<TDongleDriver> driver;
    std::vector<Call> calls;
    quint8 page[256] = {};
};

TEST_F(DongleDriverTest, StartPortAndDriverTypesAreKeptInRange) {
    const std::pair<qint32, qint32> starts[] = {{0, 1}, {35, 1}, {12, 12}, {20, 20}, {-3, 1}};
    for (const auto& [given, expected] : starts) {
        Create(given, {});
        EXPECT_EQ(driver->GetComPort(), expected) << "Create(" << given << ")";
    }
    const std::pair<quint8, quint8> types[] = {{0, 1}, {4, 1}, {7, 3}, {2, 2}, {3, 3}};
    for (const auto& [given, expected] : types) {
        driver->SetDriverTypes(given);
        EXPECT_EQ(driver->GetDriverTypes(), expected) << "SetDriverTypes(" << int(given) << ")";
    }
}

TEST_F(DongleDriverTest, SearchRunsFromTheRememberedPortAndWrapsAround) {
    Create(5, {"sim:1", "absent", "sim:3", "absent", "sim:5"});
    for (const char* name : {"sim:1", "sim:3", "sim:5"}) {
        AddOstrabox(QLatin1String(name))->faults.silent = true;
    }
    EXPECT_EQ(driver->Open(Recorder()), rcDongleNotFound);
    EXPECT_EQ(calls, (std::vector<Call>{{5, 18}, {5, 21}, {1, 18}, {1, 21}, {3, 18}, {3, 21}}));
    EXPECT_EQ(driver->GetComPort(), 5);
    EXPECT_EQ(driver->ReadPage(0, page), rcDongleNotFound);
    EXPECT_EQ(driver->GetSizePage(), 0);
}

TEST_F(DongleDriverTest, FoundDongleIsRememberedAndOperationsGoToIt) {
    Create(1, {"absent", "sim:2", "sim:3"});
    AddOstrabox(QStringLiteral("sim:2"))->faults.silent = true;
    auto box = AddOstrabox(QStringLiteral("sim:3"));
    box->Chip().SetMemory(0x1200, QByteArray("Quorvane"));
    EXPECT_EQ(driver->Open(Recorder()), rcOk);
    EXPECT_EQ(calls, (std::vector<Call>{{2, 18}, {2, 21}, {3, 18}, {3, 16}}));
    EXPECT_EQ(driver->GetComPort(), 3);
    EXPECT_EQ(driver->GetSizePage(), 256);
    EXPECT_EQ(driver->GetSizeSector(), 65536);
    EXPECT_EQ(driver->GetMaxAddress(), 0xFFFFF);
    EXPECT_EQ(driver->GetMaxSector(), 15);
    ASSERT_EQ(driver->ReadPage(0x12, page), rcOk);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(page), 8), QByteArray("Quorvane"));
    EXPECT_EQ(driver->CheckState(), rcOk);

    driver->Close();
    EXPECT_FALSE(bank->Port(QStringLiteral("sim:3"))->IsOpen());
    EXPECT_EQ(driver->ReadPage(0, page), rcDongleNotFound);
    EXPECT_EQ(driver->GetSizePage(), 0);
    EXPECT_EQ(driver->GetMaxAddress(), 0);
    driver->Close();  // a second Close has nothing left to do
    EXPECT_EQ(driver->GetComPort(), 3) << "the next search starts where the dongle was";
}

TEST_F(DongleDriverTest, OstraboxWithoutDongleIsReportedAndTheSearchGoesOn) {
    Create(3, {"absent", "absent", "sim:3", "sim:4"});
    driver->SetDriverTypes(3);
    AddOstrabox(QStringLiteral("sim:3"))->faults.noDongle = true;
    AddOstrabox(QStringLiteral("sim:4"));
    EXPECT_EQ(driver->Open(Recorder()), rcOk);
    EXPECT_EQ(calls, (std::vector<Call>{{3, 18}, {3, 19}, {4, 18}, {4, 16}}));
    const SimPort::LineCalls& lines = bank->Port(QStringLiteral("sim:3"))->lineCalls();
    EXPECT_EQ(lines.rts + lines.dtr + lines.breakCalls + lines.dsr, 0)
        << "the direct protocol must not clock the lines of an adapter";
}

TEST_F(DongleDriverTest, LastAdapterWithoutDongleIsWhatTheSearchReturns) {
    Create(1, {"sim:1"});
    AddOstrabox(QStringLiteral("sim:1"))->faults.noDongle = true;
    EXPECT_EQ(driver->Open(Recorder()), rcDongleNotConnected);
    EXPECT_EQ(driver->GetComPort(), 1);
}

TEST_F(DongleDriverTest, UnknownDongleTypeEndsTheSearchThere) {
    Create(1, {"sim:1", "sim:2"});
    AddOstrabox(QStringLiteral("sim:1"))->faults.unknownType = true;
    AddOstrabox(QStringLiteral("sim:2"));
    EXPECT_EQ(driver->Open(Recorder()), rcDongleNotValid);
    EXPECT_EQ(calls, (std::vector<Call>{{1, 18}, {1, 17}}));
    EXPECT_EQ(driver->GetComPort(), 1);
}

TEST_F(DongleDriverTest, DirectDongleIsTriedWhereNoAdapterAnswers) {
    Create(4, {"absent", "absent", "absent", "sim:4"});
    auto chip = std::make_shared<SpiFlashOnModemLines>();
    bank->Add(QStringLiteral("sim:4"), chip);
    EXPECT_EQ(driver->Open(Recorder()), rcDongleNotFound) << "only the Ostrabox is allowed";
    EXPECT_EQ(driver->GetComPort(), 4);

    calls.clear();
    driver->SetDriverTypes(3);
    EXPECT_EQ(driver->Open(Recorder()), rcOk);
    EXPECT_EQ(calls, (std::vector<Call>{{4, 18}, {4, 16}}));
    EXPECT_EQ(driver->GetComPort(), 4);
    EXPECT_EQ(driver->GetMaxAddress(), 0xFFFFF);
    driver->Close();
}

TEST_F(DongleDriverTest, StopFromTheCallbackEndsTheSearchAfterTheCurrentPort) {
    Create(1, {"sim:1", "absent", "sim:3"});
    AddOstrabox(QStringLiteral("sim:1"))->faults.silent = true;
    AddOstrabox(QStringLiteral("sim:3"));
    // Cancel pressed while port 1 is tried: its second callback still says "stop".
    EXPECT_EQ(driver->Open(Recorder(1)), rcStopped);
    EXPECT_EQ(calls, (std::vector<Call>{{1, 18}, {1, 21}}));

    // Only the last answer counts: stop on the first call, go on with the second.
    calls.clear();
    bool first = true;
    EXPECT_EQ(driver->Open([&](qint32 comPort, ResultCode state) {
        calls.emplace_back(comPort, state);
        return std::exchange(first, false);
    }),
              rcOk);
    EXPECT_EQ(calls.back(), (Call{3, 16}));

    // A dongle found on the port wins over the stop request.
    driver->Close();
    calls.clear();
    EXPECT_EQ(driver->Open(Recorder(1)), rcOk);
    EXPECT_EQ(calls, (std::vector<Call>{{3, 18}, {3, 16}}));
}

TEST_F(DongleDriverTest, NoPortToTryMeansNotFoundWithoutCallbacks) {
    Create(7, {});
    EXPECT_EQ(driver->Open(Recorder()), rcDongleNotFound);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(bank->OpenCalls(), 0);

    // Listed ports that cannot be opened are skipped just the same.
    Create(7, {"held", "held"});
    EXPECT_EQ(driver->Open(Recorder()), rcDongleNotFound);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(bank->OpenCalls(), 2);
}

TEST_F(DongleDriverTest, OpeningAndClosingAPortLetEventsBeHandled) {
    Create(1, {"sim:1"});
    AddOstrabox(QStringLiteral("sim:1"));
    ASSERT_EQ(driver->Open(nullptr), rcOk);
    const int afterOpen = pump.ProcessEventsCount();
    EXPECT_GE(afterOpen, 100);
    driver->Close();
    EXPECT_GE(pump.ProcessEventsCount() - afterOpen, 200);
}

}  // namespace
