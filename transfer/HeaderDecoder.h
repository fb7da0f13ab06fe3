#pragma once

#include <optional>

#include "ProgramState.h"
#include "Shell.h"

// What the header dialog would show for a header, and the values it leaves for the control
// programming. A pure function of the header bytes and the options.
struct DecodedHeader {
    bool shown = false;  // the header magic is present: the dialog is shown
    HeaderLines lines;   // pointers only filled (and pointersShown set) with addressWin
    std::optional<qint32> controlTypeCode;       // set only where the header sets it
    std::optional<quint32> machineStartAddress;  // data-range layout only
    std::optional<quint32> machineEndAddress;
};

DecodedHeader DecodeHeader(const HeaderBuffer& header, int language, bool addressWin,
                           bool listAllProgramVersions);

// Decodes state.headerBuffer in the current language, applies the values it sets to the state and,
// when the header has its magic, shows the dialog with `caption` until the user closes it.
void ShowHeader(ProgramState& state, Shell& shell, const QString& caption);
