// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

// A small JSON Schema validator for the tests: the keywords docs/marquell-cli.schema.json uses
// ($ref into "#/$defs", type, enum, const, properties, required, additionalProperties, items,
// minItems, maxItems, minimum, maximum, minLength, pattern, allOf, anyOf, oneOf, not,
// if/then/else), with their meaning in JSON Schema 2020-12. A keyword it does not know is itself a
// problem, so a schema cannot say more than is checked.
class JsonSchema {
public:
    explicit JsonSchema(QJsonObject root) : m_root(std::move(root)) {}

    // Loads a schema file; an empty root (every check fails) when it cannot be read or parsed.
    static JsonSchema FromFile(const QString& path);

    // What in `value` does not conform, each with its place ("/header/dongleId: …"); empty when
    // it conforms.
    QStringList Validate(const QJsonValue& value) const;
    // The same against one of the schema's "$defs" (`definition` names it).
    QStringList Validate(const QJsonValue& value, const QString& definition) const;

private:
    void Check(const QJsonValue& schema, const QJsonValue& value, const QString& path,
               QStringList& problems) const;
    QJsonValue Resolve(const QString& reference) const;

    QJsonObject m_root;
};
