// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeaderOutput.h"

#include <QJsonArray>

#include "Catalogue.h"
#include "DisplayWidth.h"

namespace {

QString GroupCaption(const char* component, int language) {
    const Catalogue& catalogue = Catalogue::Builtin();
    const QString caption =
        catalogue.Caption(QStringLiteral("TForm4"), QLatin1String(component), language);
    // A language without a caption of the dialog's own shows the English one.
    return caption.isEmpty()
               ? catalogue.Caption(QStringLiteral("TForm4"), QLatin1String(component), 1)
               : caption;
}

// A group under its caption, its '=' signs in one terminal column.
QString FormatGroup(const QString& caption, const QStringList& lines) {
    QString text = caption + u'\n';
    for (const QString& line : AlignAtEquals(lines)) {
        text += QStringLiteral("  ") + line + u'\n';
    }
    return text;
}

QJsonValue OrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonArray Strings(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

}  // namespace

QString HeaderText(const DecodedHeader& decoded, int language) {
    const HeaderLines& lines = decoded.lines;
    QString text = FormatGroup(GroupCaption("GroupBox1", language), lines.format);
    if (!decoded.shown) {
        return text + Catalogue::Builtin().Text(QStringLiteral("CliNoHeaderMagic"), language) +
               u'\n';
    }
    text += FormatGroup(GroupCaption("GroupBox2", language), lines.contents);
    if (lines.pointersShown) {
        text += FormatGroup(GroupCaption("GroupBox3", language), lines.pointers);
    }
    return text;
}

QString HeaderText(const HeaderBuffer& header, int language, bool addresses, bool allVersions) {
    return HeaderText(DecodeHeader(header, language, addresses, allVersions), language);
}

QJsonObject HeaderJson(const HeaderBuffer& header) {
    const HeaderFields fields = DecodeHeaderFields(header);
    QJsonObject object;
    object[QStringLiteral("formatted")] = fields.formatted;
    object[QStringLiteral("valid")] = fields.valid;
    object[QStringLiteral("highestDataAddress")] = static_cast<qint64>(fields.highestDataAddress);
    if (!fields.formatted) {
        return object;
    }
    object[QStringLiteral("type")] = static_cast<qint64>(fields.type);
    object[QStringLiteral("typeName")] = fields.typeName;
    object[QStringLiteral("layout")] =
        fields.sectionLayout ? QStringLiteral("section") : QStringLiteral("dataRange");
    object[QStringLiteral("blockSize")] = static_cast<qint64>(fields.blockSize);
    object[QStringLiteral("blockCount")] = static_cast<qint64>(fields.blockCount);
    object[QStringLiteral("activeDataPage")] = static_cast<qint64>(fields.activeDataPage);
    object[QStringLiteral("dongleId")] = static_cast<qint64>(fields.dongleId);
    object[QStringLiteral("description")] = fields.description;
    object[QStringLiteral("machineClass")] = fields.machineClass;
    object[QStringLiteral("machineSubclass")] = fields.machineSubclass;
    object[QStringLiteral("programVersion")] = fields.programVersion;
    object[QStringLiteral("programDate")] = OrNull(fields.programDate);
    object[QStringLiteral("controlTypes")] = Strings(fields.controlTypes);
    object[QStringLiteral("controlTypeCode")] =
        fields.controlTypeCode ? QJsonValue(*fields.controlTypeCode) : QJsonValue();
    object[QStringLiteral("machineStartAddress")] = static_cast<qint64>(fields.machineStartAddress);
    object[QStringLiteral("machineEndAddress")] = static_cast<qint64>(fields.machineEndAddress);

    if (!fields.sectionLayout) {
        QJsonArray ranges;
        for (const HeaderFields::Range& range : fields.ranges) {
            ranges.append(
                QJsonObject{{QStringLiteral("number"), range.number},
                            {QStringLiteral("start"), static_cast<qint64>(range.start)},
                            {QStringLiteral("end"), static_cast<qint64>(range.end)},
                            {QStringLiteral("checksum"), static_cast<qint64>(range.checksum)}});
        }
        object[QStringLiteral("ranges")] = ranges;
        return object;
    }

    QJsonArray sections;
    for (const HeaderFields::Section& section : fields.sections) {
        sections.append(QJsonObject{{QStringLiteral("name"), section.name},
                                    {QStringLiteral("start"), static_cast<qint64>(section.start)},
                                    {QStringLiteral("end"), static_cast<qint64>(section.end)}});
    }
    object[QStringLiteral("sections")] = sections;
    object[QStringLiteral("bootloaderVersion")] = fields.bootloaderVersion;
    object[QStringLiteral("permissions")] = Strings(fields.permissions);
    object[QStringLiteral("additionalPrograms")] = fields.additionalPrograms;
    object[QStringLiteral("parameterVersion")] = static_cast<qint64>(fields.parameterVersion);
    QJsonArray programs;
    for (const HeaderFields::Program& program : fields.programs) {
        programs.append(QJsonObject{{QStringLiteral("version"), program.version},
                                    {QStringLiteral("date"), OrNull(program.date)}});
    }
    object[QStringLiteral("programs")] = programs;
    QJsonArray classes;
    for (const HeaderFields::MachineClass& machine : fields.machineClasses) {
        classes.append(QJsonObject{{QStringLiteral("machineClass"), machine.machineClass},
                                   {QStringLiteral("machineSubclass"), machine.subclass}});
    }
    object[QStringLiteral("machineClasses")] = classes;
    return object;
}
