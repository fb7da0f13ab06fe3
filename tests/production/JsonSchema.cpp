// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonSchema.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace {

// QJsonValue keeps every number as a double, so "integer" means finite with no fractional part: 3
// and 3.0 pass, 3.5 fails, and infinities fail because of the isfinite test.
bool IsInteger(const QJsonValue& value) {
    if (!value.isDouble()) {
        return false;
    }
    const double number = value.toDouble();
    return std::isfinite(number) && std::floor(number) == number;
}

// Maps a type name to a QJsonValue test. An unknown name matches nothing, so a misspelt name in
// "type" refuses every value. "number" also accepts integers.
bool HasType(const QJsonValue& value, const QString& type) {
    if (type == QLatin1String("object")) {
        return value.isObject();
    }
    if (type == QLatin1String("array")) {
        return value.isArray();
    }
    if (type == QLatin1String("string")) {
        return value.isString();
    }
    if (type == QLatin1String("boolean")) {
        return value.isBool();
    }
    if (type == QLatin1String("null")) {
        return value.isNull();
    }
    if (type == QLatin1String("integer")) {
        return IsInteger(value);
    }
    if (type == QLatin1String("number")) {
        return value.isDouble();
    }
    return false;
}

// Check reports any key of a schema object that is not in this set, so every keyword a schema uses
// must be one the code below handles. The set is built once, on the first call.
const QSet<QString>& KnownKeywords() {
    static const QSet<QString> known = {
        "$schema", "$id",      "$defs",    "$ref",       "title",    "description",
        "type",    "enum",     "const",    "properties", "required", "additionalProperties",
        "items",   "minItems", "maxItems", "minimum",    "maximum",  "minLength",
        "pattern", "allOf",    "anyOf",    "oneOf",      "not",      "if",
        "then",    "else"};
    return known;
}

}  // namespace

// An unreadable file and an unparsable one both end in an empty root: fromJson gives a null
// document, whose object() is empty.
JsonSchema JsonSchema::FromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return JsonSchema(QJsonObject{});
    }
    return JsonSchema(QJsonDocument::fromJson(file.readAll()).object());
}

// The definition is looked up through Resolve as "#/$defs/<definition>", and only an object is
// checked. Problems at its top level are reported at "/".
QStringList JsonSchema::Validate(const QJsonValue& value, const QString& definition) const {
    QStringList problems;
    const QJsonValue schema = Resolve(QStringLiteral("#/$defs/") + definition);
    if (!schema.isObject()) {
        problems << QStringLiteral("no definition ") + definition;
        return problems;
    }
    Check(schema, value, QString(), problems);
    return problems;
}

QStringList JsonSchema::Validate(const QJsonValue& value) const {
    QStringList problems;
    // An empty root, as FromFile gives on failure, is refused here, so a schema that did not load
    // cannot let every value pass.
    if (m_root.isEmpty()) {
        problems << QStringLiteral("no schema");
        return problems;
    }
    Check(m_root, value, QString(), problems);
    return problems;
}

// Only references into the root's "$defs" resolve. The rest of the string is taken as one key, so
// "#/$defs/a/b" looks up the key "a/b". Any other form, and a key that is absent, give Undefined.
QJsonValue JsonSchema::Resolve(const QString& reference) const {
    const QString prefix = QStringLiteral("#/$defs/");
    if (!reference.startsWith(prefix)) {
        return QJsonValue::Undefined;
    }
    return m_root.value(QStringLiteral("$defs")).toObject().value(reference.mid(prefix.size()));
}

// Appends to the shared list, prefixing each problem with the value's path. It recurses into the
// same list for $ref, properties, items, allOf and then/else. For anyOf, oneOf, not and if it
// checks into throw-away lists, where a failing branch is not itself a problem.
void JsonSchema::Check(const QJsonValue& schemaValue, const QJsonValue& value, const QString& path,
                       QStringList& problems) const {
    const QString where = path.isEmpty() ? QStringLiteral("/") : path;
    // A boolean schema: true accepts anything, false refuses anything.
    if (schemaValue.isBool()) {
        if (!schemaValue.toBool()) {
            problems << where + QStringLiteral(": not allowed");
        }
        return;
    }
    if (!schemaValue.isObject()) {
        problems << where + QStringLiteral(": the schema here is no object");
        return;
    }
    const QJsonObject schema = schemaValue.toObject();
    // Unknown keywords are reported first. The checks below still run, so a misspelt keyword gives
    // a problem even when the value would conform.
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        if (!KnownKeywords().contains(it.key())) {
            problems << where + QStringLiteral(": unknown schema keyword ") + it.key();
        }
    }
    const auto fail = [&](const QString& problem) {
        problems << where + QStringLiteral(": ") + problem;
    };
    // Runs a subschema into a private list and keeps only whether it found nothing.
    const auto passes = [&](const QJsonValue& sub, const QJsonValue& item) {
        QStringList inner;
        Check(sub, item, path, inner);
        return inner.isEmpty();
    };

    // $ref is applied beside its sibling keywords, not instead of them. The target's problems land
    // in the same list at the same path. A $ref whose value is not a string becomes an empty
    // reference, which does not resolve.
    if (schema.contains(QStringLiteral("$ref"))) {
        const QJsonValue target = Resolve(schema.value(QStringLiteral("$ref")).toString());
        if (target.isUndefined()) {
            fail(QStringLiteral("unresolved $ref ") +
                 schema.value(QStringLiteral("$ref")).toString());
        } else {
            Check(target, value, path, problems);
        }
    }
    // "type" may be one name or a list, and the value must have at least one of them. On a
    // mismatch Check returns at once, so none of the later keywords add problems. For example,
    // {"type": "integer"} with 3.5 gives only "is not of type integer".
    if (schema.contains(QStringLiteral("type"))) {
        const QJsonValue type = schema.value(QStringLiteral("type"));
        QStringList types;
        if (type.isArray()) {
            for (const QJsonValue& item : type.toArray()) {
                types << item.toString();
            }
        } else {
            types << type.toString();
        }
        bool any = false;
        for (const QString& name : types) {
            any = any || HasType(value, name);
        }
        if (!any) {
            fail(QStringLiteral("is not of type ") + types.join(u'|'));
            return;
        }
    }
    // The expected value is wrapped in an array because QJsonDocument serialises only objects and
    // arrays: const 1 prints as "is not [1]".
    if (schema.contains(QStringLiteral("const")) &&
        schema.value(QStringLiteral("const")) != value) {
        fail(QStringLiteral("is not ") +
             QString::fromUtf8(QJsonDocument(QJsonArray{schema.value(QStringLiteral("const"))})
                                   .toJson(QJsonDocument::Compact)));
    }
    // Membership uses QJsonValue equality. An "enum" that is not an array becomes an empty list,
    // which no value is in.
    if (schema.contains(QStringLiteral("enum")) &&
        !schema.value(QStringLiteral("enum")).toArray().contains(value)) {
        fail(QStringLiteral("is none of the listed values"));
    }
    // The bounds are inclusive and apply only to numbers, so a string is not held to "minimum".
    // With minimum 1, the value 0 fails and 1 passes.
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (schema.contains(QStringLiteral("minimum")) &&
            number < schema.value(QStringLiteral("minimum")).toDouble()) {
            fail(QStringLiteral("is below the minimum"));
        }
        if (schema.contains(QStringLiteral("maximum")) &&
            number > schema.value(QStringLiteral("maximum")).toDouble()) {
            fail(QStringLiteral("is above the maximum"));
        }
    }
    // minLength counts UTF-16 code units, as QString::size does. The pattern is searched for, not
    // anchored, so the whole string is matched only with ^ and $. The pattern is compiled again on
    // every call.
    if (value.isString()) {
        const QString text = value.toString();
        if (schema.contains(QStringLiteral("minLength")) &&
            text.size() < schema.value(QStringLiteral("minLength")).toInt()) {
            fail(QStringLiteral("is too short"));
        }
        if (schema.contains(QStringLiteral("pattern")) &&
            !QRegularExpression(schema.value(QStringLiteral("pattern")).toString())
                 .match(text)
                 .hasMatch()) {
            fail(QStringLiteral("does not match ") +
                 schema.value(QStringLiteral("pattern")).toString());
        }
    }
    // Each name in "required" must be a key. Each key is checked against its entry in
    // "properties". Other keys go to "additionalProperties" when it is present and are otherwise
    // allowed. Child paths grow as "/header/dongleId".
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
        for (const QJsonValue& name : schema.value(QStringLiteral("required")).toArray()) {
            if (!object.contains(name.toString())) {
                fail(QStringLiteral("lacks ") + name.toString());
            }
        }
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString childPath = path + u'/' + it.key();
            if (properties.contains(it.key())) {
                Check(properties.value(it.key()), it.value(), childPath, problems);
            } else if (schema.contains(QStringLiteral("additionalProperties"))) {
                Check(schema.value(QStringLiteral("additionalProperties")), it.value(), childPath,
                      problems);
            }
        }
    }
    // The item counts are inclusive. "items" applies one subschema to every element, adding the
    // index to the path, so the third element is at "/2".
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (schema.contains(QStringLiteral("minItems")) &&
            array.size() < schema.value(QStringLiteral("minItems")).toInt()) {
            fail(QStringLiteral("has too few items"));
        }
        if (schema.contains(QStringLiteral("maxItems")) &&
            array.size() > schema.value(QStringLiteral("maxItems")).toInt()) {
            fail(QStringLiteral("has too many items"));
        }
        if (schema.contains(QStringLiteral("items"))) {
            for (qsizetype i = 0; i < array.size(); ++i) {
                Check(schema.value(QStringLiteral("items")), array.at(i),
                      path + u'/' + QString::number(i), problems);
            }
        }
    }
    // Every failing member of allOf reports its own problems, so they add up.
    for (const QJsonValue& sub : schema.value(QStringLiteral("allOf")).toArray()) {
        Check(sub, value, path, problems);
    }
    // The || stops evaluating once one branch passes. The branches' own problems are dropped, and
    // a single summary is reported.
    if (schema.contains(QStringLiteral("anyOf"))) {
        bool any = false;
        for (const QJsonValue& sub : schema.value(QStringLiteral("anyOf")).toArray()) {
            any = any || passes(sub, value);
        }
        if (!any) {
            fail(QStringLiteral("matches none of anyOf"));
        }
    }
    // Counts the branches that pass. For the message when none pass, it keeps the problems of the
    // branch with the fewest; on a tie the strict < keeps the first. The value 5 against minimum 1
    // and minimum 2 passes twice and gives "matches 2 of oneOf, not exactly one", without a
    // closest.
    if (schema.contains(QStringLiteral("oneOf"))) {
        int matching = 0;
        QStringList closest;
        for (const QJsonValue& sub : schema.value(QStringLiteral("oneOf")).toArray()) {
            QStringList inner;
            Check(sub, value, path, inner);
            if (inner.isEmpty()) {
                ++matching;
            } else if (closest.isEmpty() || inner.size() < closest.size()) {
                closest = inner;
            }
        }
        if (matching != 1) {
            fail(QStringLiteral("matches %1 of oneOf, not exactly one").arg(matching) +
                 (matching == 0
                      ? QStringLiteral("; the closest: ") + closest.join(QStringLiteral("; "))
                      : QString()));
        }
    }
    // "not" fails exactly when its subschema passes.
    if (schema.contains(QStringLiteral("not")) &&
        passes(schema.value(QStringLiteral("not")), value)) {
        fail(QStringLiteral("matches what is excluded"));
    }
    // The condition's own problems are dropped. Only the chosen branch is checked, and an absent
    // branch accepts: with if const 1, the value 2 goes to "else".
    if (schema.contains(QStringLiteral("if"))) {
        const bool condition = passes(schema.value(QStringLiteral("if")), value);
        const QString branch = condition ? QStringLiteral("then") : QStringLiteral("else");
        if (schema.contains(branch)) {
            Check(schema.value(branch), value, path, problems);
        }
    }
}
