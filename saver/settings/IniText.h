#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The settings file read from its bytes in memory, with no toolkit: the INI
// text QSettings writes (sections, escaped key names, quoted values,
// backslash escapes, @ByteArray(...), comma lists), and the same file as a
// person edits it by hand. Written by hand because the show must read its
// settings without Qt, and QSettings reads only files, never bytes.
namespace vexa {

class CIniText {
public:
    // Lines end at '\n' or '\r'; a UTF-8 byte order mark is skipped. A line
    // "[name]" starts a section ("[General]" holds the keys of no section),
    // a line starting with ';' is a comment, and "key = value" sets the key
    // "section/key"; of two lines setting one key the later counts.
    explicit CIniText(std::string_view bytes);

    // The text after the '=' of `key` ("section/name"), as it stands on its
    // line; nothing when no line sets it.
    const std::string* Raw(const std::string& key) const;
    // The names of the keys of `section` (without the section).
    std::vector<std::string> Keys(const std::string& section) const;

private:
    std::map<std::string, std::string> m_values;
};

// A value as QSettings reads it from the text after '='. Bytes that are
// not UTF-8 stay as they are.
struct IniValue {
    enum class Kind {
        Text,   // a string (UTF-8), also @String(...)
        Bytes,  // @ByteArray(...): the bytes
        List,   // an unquoted comma made a list of strings
        Other,  // another kind of value (@Variant(...), @Invalid(), ...)
    };
    Kind kind = Kind::Text;
    std::string text;  // Text and Bytes
};
IniValue DecodeIniValue(std::string_view raw);

// The whole 32-bit number a value holds (blanks around it allowed), as
// QSettings' text would convert; nothing for anything else.
std::optional<int> IniInt(std::string_view raw);

// A file path in a value. QSettings quotes or escapes whatever it cannot
// write plainly, so a value that starts with neither '"' nor '@' and holds
// no backslash is the path exactly as written (commas, semicolons, quotes
// and bytes that are not UTF-8 included), as a person editing the file by
// hand means it; any other value is decoded. "" for a list or another kind.
std::string IniPath(std::string_view raw);

}  // namespace vexa
