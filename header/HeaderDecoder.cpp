// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeaderDecoder.h"

#include "Catalogue.h"
#include "DongleHeader.h"
#include "HexText.h"

namespace {

// Header types; 4 and 5 use the section layout, every other type the data-range layout of the
// ZRC3 dongles.
constexpr quint32 kTypeUnknown = 0;
constexpr quint32 kTypeMachineProgram = 1;
constexpr quint32 kTypeMachineData = 2;
constexpr quint32 kTypeLanguage = 3;
constexpr quint32 kTypeSectionProgram = 4;
constexpr quint32 kTypeSectionData = 5;

// Control type codes that the control programming tests (it accepts only 0, a ZRC3 header).
constexpr qint32 kControlZrc3 = 0;
constexpr qint32 kControlZodari = 300;
constexpr qint32 kControlVereridi = 100;
constexpr qint32 kControlDozaridodu = 200;

// The control types a section-layout header can name, by their bit at offset 118.
const struct {
    quint8 bit;
    const char* name;
    qint32 code;
} kControls[] = {
    {0x01, "ZODari", kControlZodari},
    {0x02, "VEReridi", kControlVereridi},
    {0x04, "DOZaridodu", kControlDozaridodu},
};

constexpr qint32 kProgramEntrySize = 48;
constexpr qint32 kClassEntrySize = 32;

const char* TypeKey(quint32 type) {
    switch (type) {
        case kTypeUnknown:
            return "TypeUnknown";
        case kTypeMachineProgram:
        case kTypeSectionProgram:
            return "TypeMachProg";
        case kTypeMachineData:
        case kTypeSectionData:
            return "TypeMachData";
        case kTypeLanguage:
            return "TypeLanguage";
        default:
            return "TypeInvalid";
    }
}

// The type as the header fields name it, in step with TypeKey.
const char* TypeName(quint32 type) {
    switch (type) {
        case kTypeUnknown:
            return "unknown";
        case kTypeMachineProgram:
        case kTypeSectionProgram:
            return "machineProgram";
        case kTypeMachineData:
        case kTypeSectionData:
            return "machineData";
        case kTypeLanguage:
            return "language";
        default:
            return "invalid";
    }
}

class Decoder {
public:
    Decoder(const HeaderBuffer& header, int language) : m_header(header), m_language(language) {}

    QString Text(const char* key) const {
        return Catalogue::Builtin().Text(QLatin1String(key), m_language);
    }
    quint32 Number(qint32 offset, qint32 width, bool bigEndian = false) const {
        return ReadHeaderNumber(m_header, offset, width, bigEndian);
    }
    quint32 Address(qint32 offset) const { return Number(offset, 4, true); }
    QString HeaderText(qint32 offset, qint32 count) const {
        return ReadHeaderText(m_header, offset, count);
    }
    QString Date(qint32 offset, bool yearFirst) const {
        return ReadHeaderDate(m_header, offset, yearFirst);
    }

private:
    const HeaderBuffer& m_header;
    int m_language;
};

void AddRangePointers(const Decoder& d, QStringList& pointers) {
    for (qint32 n = 1; n <= 4; ++n) {
        const qint32 base = 48 + 16 * (n - 1);
        const QString range = QStringLiteral("data range %1 ").arg(n);
        pointers << range + QStringLiteral("start address = ") + HexWord(d.Address(base))
                 << range + QStringLiteral("end address  = ") + HexWord(d.Address(base + 4))
                 << range + QStringLiteral("checksum     = ") + HexWord(d.Address(base + 8));
    }
}

void AddSectionPointers(const Decoder& d, QStringList& pointers) {
    static const struct {
        const char* label;
        qint32 offset;
    } kSections[] = {
        {"Driver start address        = ", 48}, {"Driver end address         = ", 52},
        {"Bootloader start address = ", 64},    {"Bootloader end address  = ", 68},
        {"Machine start address    = ", 80},    {"Machine end address     = ", 84},
        {"Parameter start address  = ", 96},    {"Parameter end address   = ", 100},
    };
    for (const auto& section : kSections) {
        pointers << QLatin1String(section.label) + HexWord(d.Address(section.offset));
    }
}

void DecodeDataRangeContents(const Decoder& d, DecodedHeader& result, const QString& className,
                             const QString& subclass, const QString& version) {
    QStringList& contents = result.lines.contents;
    result.controlTypeCode = kControlZrc3;
    contents << d.Text("ControlType") + QStringLiteral("ZRC3")
             << d.Text("SoftVersionProg") + version
             << d.Text("SoftDate") + d.Date(kProgramDateOffset, false)
             << d.Text("MachineClass") + className << d.Text("MachineSubClass") + subclass;
    result.machineStartAddress = d.Address(kMachineStartOffset);
    result.machineEndAddress = d.Address(kMachineEndOffset);
}

void DecodeSectionContents(const Decoder& d, DecodedHeader& result, const QString& className,
                           const QString& subclass, QString version, bool listAllProgramVersions) {
    QStringList& contents = result.lines.contents;
    QString date = d.Date(kProgramDateOffset, true);

    // Every supported control type gets its line; the last one set decides the code.
    const quint32 controlTypes = d.Number(118, 1);
    for (const auto& control : kControls) {
        if (controlTypes & control.bit) {
            contents << d.Text("ControlType") + QLatin1String(control.name);
            result.controlTypeCode = control.code;
        }
    }

    const quint32 permissions = d.Number(119, 1);
    if (permissions & 0x01) {
        contents << d.Text("Permissions") + QStringLiteral("Master");
    }
    if (permissions & 0x02) {
        contents << d.Text("Permissions") + QStringLiteral("Testsytem");
    }
    const bool additionalPrograms = (permissions & 0x04) != 0;

    const qint32 programs = static_cast<qint32>(d.Number(120, 1));
    const qint32 classes = static_cast<qint32>(d.Number(121, 1));
    const quint32 parameterVersion = d.Number(122, 2);
    const qint32 programTable = static_cast<qint32>(d.Number(124, 2));
    const qint32 classTable = static_cast<qint32>(d.Number(126, 2));

    const QString boot = d.HeaderText(112, 6);
    if (!boot.isEmpty()) {
        contents << d.Text("SoftVersionBoot") + boot;
    }

    // The newest program is the last entry of the table.
    if (programs > 0) {
        const qint32 last = programTable + kProgramEntrySize * (programs - 1);
        version = d.HeaderText(last, 16);
        date = d.Date(last + 16, true);
    }

    if (!listAllProgramVersions || programs == 0) {
        contents << d.Text("SoftVersionProg") + version << d.Text("SoftDate") + date
                 << d.Text("SoftVersionParam") + QString::number(parameterVersion);
    } else {
        // The list shows each entry's date characters as stored, eight of them.
        for (qint32 i = 0; i < programs; ++i) {
            const qint32 entry = programTable + kProgramEntrySize * i;
            contents << d.Text("SoftVersionProg") + d.HeaderText(entry, 16)
                     << d.Text("SoftDate") + d.HeaderText(entry + 16, 8);
        }
        if (additionalPrograms) {
            contents << d.Text("AdditionalPrograms");
        }
    }

    if (classes > 0) {
        for (qint32 i = 0; i < classes; ++i) {
            const qint32 entry = classTable + kClassEntrySize * i;
            contents << d.Text("MachineClass") + d.HeaderText(entry, 8) + QStringLiteral("  -  ") +
                            d.HeaderText(entry + 8, 16);
        }
    } else {
        contents << d.Text("MachineClass") + className << d.Text("MachineSubClass") + subclass;
    }
}

}  // namespace

DecodedHeader DecodeHeader(const HeaderBuffer& header, int language, bool addressWin,
                           bool listAllProgramVersions) {
    const Decoder d(header, language);
    DecodedHeader result;
    HeaderLines& lines = result.lines;
    lines.pointersShown = addressWin;

    // Without the magic nothing is shown and nothing is left for the control programming; the
    // single format line says why.
    if (!HasHeaderMagic(header)) {
        lines.format << d.Text("FormatIDUnformatted");
        return result;
    }
    result.shown = true;

    lines.format << d.Text("FormatIDFormatted");
    const quint32 type = d.Number(kHeaderTypeOffset, 2);
    const bool sectionLayout = type == kTypeSectionProgram || type == kTypeSectionData;
    lines.format << d.Text(TypeKey(type));

    if (addressWin) {
        lines.format << QStringLiteral("Block size    = ") + QString::number(d.Number(4, 4)) +
                            QStringLiteral(" Byte")
                     << QStringLiteral("Block count = ") + QString::number(d.Number(8, 2));
        lines.pointers << QStringLiteral("active data page = ") + QString::number(d.Number(41, 1))
                       << QStringLiteral("Dongle ID            = ") + HexWord(d.Address(42));
        if (sectionLayout) {
            AddSectionPointers(d, lines.pointers);
        } else {
            result.controlTypeCode = kControlZrc3;
            AddRangePointers(d, lines.pointers);
        }
    }

    lines.contents << d.Text("DongleDescription") + d.HeaderText(kDescriptionOffset, 4);
    const QString className = d.HeaderText(kMachineClassOffset, 5);
    const QString subclass = d.HeaderText(kMachineSubclassOffset, 8);
    const QString version = d.HeaderText(kProgramVersionOffset, 6);
    if (sectionLayout) {
        DecodeSectionContents(d, result, className, subclass, version, listAllProgramVersions);
    } else {
        DecodeDataRangeContents(d, result, className, subclass, version);
    }
    return result;
}

HeaderFields DecodeHeaderFields(const HeaderBuffer& header) {
    const Decoder d(header, 1);
    HeaderFields fields;
    fields.formatted = HasHeaderMagic(header);
    fields.valid = IsHeaderValid(header);
    fields.highestDataAddress = GetHighestDataAddress(header);
    if (!fields.formatted) {
        return fields;
    }

    fields.type = d.Number(kHeaderTypeOffset, 2);
    fields.typeName = QLatin1String(TypeName(fields.type));
    fields.sectionLayout = fields.type == kTypeSectionProgram || fields.type == kTypeSectionData;
    fields.blockSize = d.Number(4, 4);
    fields.blockCount = d.Number(8, 2);
    fields.activeDataPage = d.Number(41, 1);
    fields.dongleId = d.Address(42);
    fields.description = d.HeaderText(kDescriptionOffset, 4);
    fields.machineClass = d.HeaderText(kMachineClassOffset, 5);
    fields.machineSubclass = d.HeaderText(kMachineSubclassOffset, 8);
    fields.programVersion = d.HeaderText(kProgramVersionOffset, 6);
    fields.machineStartAddress = d.Address(kMachineStartOffset);
    fields.machineEndAddress = d.Address(kMachineEndOffset);

    if (!fields.sectionLayout) {
        fields.programDate = d.Date(kProgramDateOffset, false);
        fields.controlTypes << QStringLiteral("ZRC3");
        fields.controlTypeCode = kControlZrc3;
        for (qint32 n = 1; n <= 4; ++n) {
            const qint32 base = 48 + 16 * (n - 1);
            fields.ranges.append({n, d.Address(base), d.Address(base + 4), d.Address(base + 8)});
        }
        return fields;
    }

    static const char* const kSectionNames[] = {"driver", "bootloader", "machine", "parameter"};
    for (qint32 n = 0; n < 4; ++n) {
        const qint32 base = 48 + 16 * n;
        fields.sections.append(
            {QLatin1String(kSectionNames[n]), d.Address(base), d.Address(base + 4)});
    }
    fields.programDate = d.Date(kProgramDateOffset, true);
    const quint32 controlTypes = d.Number(118, 1);
    for (const auto& control : kControls) {
        if (controlTypes & control.bit) {
            fields.controlTypes << QLatin1String(control.name);
            fields.controlTypeCode = control.code;
        }
    }
    const quint32 permissions = d.Number(119, 1);
    if (permissions & 0x01) {
        fields.permissions << QStringLiteral("master");
    }
    if (permissions & 0x02) {
        fields.permissions << QStringLiteral("testSystem");
    }
    fields.additionalPrograms = (permissions & 0x04) != 0;
    fields.bootloaderVersion = d.HeaderText(112, 6);
    fields.parameterVersion = d.Number(122, 2);

    const qint32 programs = static_cast<qint32>(d.Number(120, 1));
    const qint32 classes = static_cast<qint32>(d.Number(121, 1));
    const qint32 programTable = static_cast<qint32>(d.Number(124, 2));
    const qint32 classTable = static_cast<qint32>(d.Number(126, 2));
    for (qint32 i = 0; i < programs; ++i) {
        const qint32 entry = programTable + kProgramEntrySize * i;
        fields.programs.append({d.HeaderText(entry, 16), d.Date(entry + 16, true)});
    }
    // As the dialog shows it: the newest program is the last entry of the table.
    if (!fields.programs.isEmpty()) {
        fields.programVersion = fields.programs.last().version;
        fields.programDate = fields.programs.last().date;
    }
    for (qint32 i = 0; i < classes; ++i) {
        const qint32 entry = classTable + kClassEntrySize * i;
        fields.machineClasses.append({d.HeaderText(entry, 8), d.HeaderText(entry + 8, 16)});
    }
    return fields;
}
