// The settings file read from its bytes: what QSettings writes reads back
// the same, and hand-written values decode as QSettings decodes them (the
// one exception, an unquoted path taken as written, has tests of its own in
// SettingsTest).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <string>
#include <vector>

#include "IniText.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using vexa::IniValue;

namespace {

std::string Text(const QByteArray& bytes) { return std::string(bytes.constData(), bytes.size()); }

// What QSettings makes of the value `raw` written by hand as `[S]` `k=raw`.
struct Oracle {
    IniValue::Kind kind;
    std::string text;
    std::optional<int> number;  // as the loader's fallback rule reads it
};

Oracle AskQSettings(const fs::path& file, const std::string& raw) {
    WriteFile(file, "[S]\nk=" + raw + "\n");
    const QSettings store(QString::fromStdString(file.string()), QSettings::IniFormat);
    const QVariant v = store.value(QStringLiteral("S/k"));
    Oracle o;
    switch (v.typeId()) {
        case QMetaType::QString:
            o = {IniValue::Kind::Text, v.toString().toStdString(), {}};
            break;
        case QMetaType::QByteArray:
            o = {IniValue::Kind::Bytes, Text(v.toByteArray()), {}};
            break;
        case QMetaType::QStringList:
        case QMetaType::QVariantList:
            o = {IniValue::Kind::List, "", {}};
            break;
        default:
            o = {IniValue::Kind::Other, "", {}};
    }
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    if (ok) o.number = n;
    return o;
}

}  // namespace

class IniText : public testing::Test {
protected:
    TempDir m_tmp;
    const fs::path m_file = m_tmp.path() / "s.conf";
};

// Everything the dialogs store comes back as it went in: strings with every
// character that means something in the format, bytes that are not UTF-8,
// numbers, and keys and sections whose names need escaping.
TEST_F(IniText, WhatQSettingsWritesReadsBackTheSame) {
    const std::vector<std::string> strings = {
        "",
        "/music/plain.mod",
        "/music/Artist, Title.mp3",
        "/music/semi;colon #hash =equals.xm",
        "/music/\"double\" and 'single' quotes?.ogg",
        "/music/back\\slash",
        std::string("tab\tnew\nline\rcr\vvt\fff\abell\bbs"),
        std::string("nul") + '\0' +
            "5 and \x01"
            "F after escapes",
        " leading and trailing ",
        "@at the start",
        "@@two at the start",
        "@ByteArray(not bytes)",
        "/music/Ünïcödé Ωμέγα 音楽.flac",
        "\x7f del",
        "[section] %percent \\x41",
    };
    const std::vector<std::string> bytes = {
        "/music/latin1 caf\xe9.mp3", std::string("\x00\x01\x80\xff", 4), "(paren)", ")", "",
    };
    const std::vector<int> numbers = {0, -1, 7, 44100, 2147483647, -2147483647 - 1};
    {
        QSettings store(QString::fromStdString(m_file.string()), QSettings::IniFormat);
        for (std::size_t i = 0; i < strings.size(); ++i)
            store.setValue(QStringLiteral("Strings/E%1").arg(i),
                           QString::fromStdString(strings[i]));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            store.setValue(QStringLiteral("Bytes/E%1").arg(i),
                           QByteArray(bytes[i].data(), static_cast<qsizetype>(bytes[i].size())));
        for (std::size_t i = 0; i < numbers.size(); ++i)
            store.setValue(QStringLiteral("Numbers/E%1").arg(i), numbers[i]);
        store.setValue(QStringLiteral("Odd name, ä/Key with space=1"), 1);
        store.setValue(QStringLiteral("General/x"), 2);
        store.setValue(QStringLiteral("top"), 3);
        store.sync();
        ASSERT_EQ(store.status(), QSettings::NoError);
    }
    const vexa::CIniText ini(ReadFile(m_file));
    const auto raw = [&](const std::string& key) {
        const std::string* r = ini.Raw(key);
        EXPECT_NE(r, nullptr) << key;
        return r ? *r : std::string();
    };
    for (std::size_t i = 0; i < strings.size(); ++i) {
        SCOPED_TRACE(strings[i]);
        const std::string r = raw("Strings/E" + std::to_string(i));
        EXPECT_EQ(vexa::IniPath(r), strings[i]) << r;
        const IniValue v = vexa::DecodeIniValue(r);
        EXPECT_EQ(v.kind, IniValue::Kind::Text) << r;
        EXPECT_EQ(v.text, strings[i]) << r;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string r = raw("Bytes/E" + std::to_string(i));
        const IniValue v = vexa::DecodeIniValue(r);
        EXPECT_EQ(v.kind, IniValue::Kind::Bytes) << r;
        EXPECT_EQ(v.text, bytes[i]) << r;
        if (!bytes[i].empty()) {
            EXPECT_EQ(vexa::IniPath(r), bytes[i]) << r;
        }
    }
    for (std::size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(vexa::IniInt(raw("Numbers/E" + std::to_string(i))), numbers[i]);
    EXPECT_EQ(vexa::IniInt(raw("Odd name, ä/Key with space=1")), 1);
    EXPECT_EQ(ini.Keys("Odd name, ä"), std::vector<std::string>{"Key with space=1"});
    EXPECT_EQ(vexa::IniInt(raw("General/x")), 2);
    EXPECT_EQ(vexa::IniInt(raw("top")), 3);
}

// Values as people write them: each decodes as QSettings decodes it, and a
// number is read where QSettings' text converts to one.
TEST_F(IniText, HandWrittenValuesDecodeAsQSettingsDecodesThem) {
    const char* const cases[] = {
        "5",
        " 5 ",
        "+5",
        "-0",
        "007",
        "5 5",
        "0x10",
        "99999999999",
        "-2147483649",
        "\"5\"",
        "\"5\",6",
        "5 ; note",
        "5;",
        "\"a;b\"",
        "a\\;b",
        "\\x35",
        "\\065",
        "\\x",
        "\\xZZ",
        "\\q",
        "\\",
        "@ByteArray(5)",
        "@ByteArray()",
        "@@5",
        "@Invalid()",
        "@",
        "a, b",
        "\"a\" , \"b\"",
        ",",
        "\"quoted\" tail",
        "  spaced  ",
        "\"x\\\"y\"",
        "tab\\there",
        "a\"b\"c",
        "\"\"",
        "",
        "\"  \"",
        "x\\x41\\x42y",
        "\\0101",
        "@String(a\\0b)",
        "@String(x",
        "@String()",
        "a\\\"b",
        "trailing\\t",
        "\"in\" \"two\" parts",
        "é, ü",
    };
    int n = 0;
    for (const char* raw : cases) {
        SCOPED_TRACE(raw);
        // A file of its own each time: QSettings keeps what it parsed of a
        // file whose size and time have not changed.
        const Oracle want = AskQSettings(m_tmp.path() / (std::to_string(n++) + ".conf"), raw);
        const IniValue got = vexa::DecodeIniValue(raw);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(vexa::IniInt(raw), want.number);
    }
}

// Lines, sections and keys as QSettings reads them; the last of two lines
// setting one key counts, and sections met twice add up.
TEST(IniTextLines, SectionsKeysAndComments) {
    const vexa::CIniText ini(
        "\xEF\xBB\xBF"
        "; a comment\n"
        "top=1\r\n"
        "[Playlist]\r"
        "  Size = 2\n"
        "Entr%79%31=/a\n"
        "Entry1\\sub=/not an entry\n"
        "no equals sign\n"
        "[ Effect ]\n"
        "SysCount=3\n"
        "[general]\n"
        "also=top\n"
        "[%General]\n"
        "x=y\n"
        "[Playlist]\n"
        "Size=3\n");
    ASSERT_NE(ini.Raw("top"), nullptr);
    EXPECT_EQ(*ini.Raw("top"), "1");
    EXPECT_EQ(*ini.Raw("also"), "top");
    EXPECT_EQ(*ini.Raw("Playlist/Size"), "3");
    EXPECT_EQ(*ini.Raw("Playlist/Entry1"), "/a");
    EXPECT_EQ(*ini.Raw("Effect/SysCount"), "3");
    EXPECT_EQ(*ini.Raw("General/x"), "y");
    EXPECT_EQ(ini.Raw("Playlist/no equals sign"), nullptr);
    EXPECT_EQ(ini.Keys("Playlist"), (std::vector<std::string>{"Entry1", "Size"}));
}
