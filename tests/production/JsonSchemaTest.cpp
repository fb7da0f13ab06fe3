// SPDX-License-Identifier: GPL-3.0-or-later
// The validator the JSON contract tests rely on: every keyword it knows must refuse what it
// forbids, or a schema check would pass anything.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "JsonSchema.h"
#include "ProductionSupport.h"

namespace {

// Wraps the text in an array before parsing, so a bare scalar such as 3, null or "b" parses as
// well as an object.
QJsonValue Json(const char* text) {
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// One schema, one value, and whether the validator must find no problem at all.
struct Case {
    const char* name;
    const char* schema;
    const char* value;
    bool valid;
};

// Every keyword has a refusing case, and accepting cases show it does not refuse everything. In
// "oneOf refuses two", 5 meets both minimums, so two branches match. In "unknown keyword", "tpye"
// is refused although nothing else applies.
TEST(JsonSchemaTest, EachKeywordAcceptsAndRefuses) {
    const Case cases[] = {
        {"type", R"({"type": "integer"})", "3", true},
        {"type refuses", R"({"type": "integer"})", "3.5", false},
        {"type list", R"({"type": ["string", "null"]})", "null", true},
        {"type list refuses", R"({"type": ["string", "null"]})", "false", false},
        {"const", R"({"const": 1})", "1", true},
        {"const refuses", R"({"const": 1})", "2", false},
        {"enum", R"({"enum": ["a", null]})", "null", true},
        {"enum refuses", R"({"enum": ["a", null]})", "\"b\"", false},
        {"minimum", R"({"minimum": 1})", "0", false},
        {"maximum", R"({"maximum": 255})", "256", false},
        {"minLength", R"({"minLength": 1})", "\"\"", false},
        {"pattern", R"({"pattern": "^[0-9A-F]{8}$"})", "\"1A2B3C4D\"", true},
        {"pattern refuses", R"({"pattern": "^[0-9A-F]{8}$"})", "\"1a2b3c4d\"", false},
        {"required", R"({"required": ["a"]})", R"({"b": 1})", false},
        {"properties", R"({"properties": {"a": {"type": "string"}}})", R"({"a": 1})", false},
        {"additionalProperties", R"({"properties": {"a": {}}, "additionalProperties": false})",
         R"({"a": 1, "b": 2})", false},
        {"items", R"({"items": {"type": "integer"}})", "[1, 2, \"3\"]", false},
        {"minItems", R"({"minItems": 2})", "[1]", false},
        {"maxItems", R"({"maxItems": 1})", "[1, 2]", false},
        {"allOf", R"({"allOf": [{"minimum": 1}, {"maximum": 2}]})", "3", false},
        {"anyOf", R"({"anyOf": [{"const": 1}, {"const": 2}]})", "2", true},
        {"anyOf refuses", R"({"anyOf": [{"const": 1}, {"const": 2}]})", "3", false},
        {"oneOf", R"({"oneOf": [{"minimum": 1}, {"maximum": 0}]})", "5", true},
        {"oneOf refuses two", R"({"oneOf": [{"minimum": 1}, {"minimum": 2}]})", "5", false},
        {"not", R"({"not": {"const": "usageError"}})", "\"usageError\"", false},
        {"if then", R"({"if": {"const": 1}, "then": {"type": "string"}})", "1", false},
        {"if else", R"({"if": {"const": 1}, "then": {}, "else": {"type": "string"}})", "2", false},
        {"ref", R"({"$defs": {"n": {"type": "null"}}, "$ref": "#/$defs/n"})", "0", false},
        {"ref missing", R"({"$ref": "#/$defs/none"})", "0", false},
        {"unknown keyword", R"({"tpye": "integer"})", "0", false},
    };
    // Each case is a fresh validator whose root is the case's schema, and a failure prints the
    // problems found.
    for (const Case& c : cases) {
        const JsonSchema schema(Json(c.schema).toObject());
        const QStringList problems = schema.Validate(Json(c.value));
        EXPECT_EQ(problems.isEmpty(), c.valid)
            << c.name << ": " << problems.join("; ").toStdString();
    }
}

// Starts from a report the command line produced that passes SchemaProblems. It then changes one
// thing in each copy; every copy, and an empty object, must give at least one problem.
TEST(JsonSchemaTest, TheContractRefusesWhatItDoesNotDescribe) {
    const CliResult run = RunCli({"info", "--json", SampleDongle()});
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(SchemaProblems(run.json), QStringList());

    // A field the description does not know, a missing one, and a value of the wrong kind.
    QJsonObject extra = run.json;
    extra["colour"] = "blue";
    QJsonObject missing = run.json;
    missing.remove("checksum");
    QJsonObject wrong = run.json;
    QJsonObject header = wrong["header"].toObject();
    header["dongleId"] = "00012A7F";
    wrong["header"] = header;
    QJsonObject inconsistent = run.json;
    inconsistent["exitStatus"] = 21;
    // The empty object is in the list as well, so a report with none of its fields must be refused
    // too.
    for (const QJsonObject& report : {extra, missing, wrong, inconsistent, QJsonObject{}}) {
        EXPECT_FALSE(SchemaProblems(report).isEmpty());
    }
}

}  // namespace
