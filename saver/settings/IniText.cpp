/*
 * Reads INI text the way QSettings does and keeps each value undecoded under the key
 * "section/name". The constructor splits the bytes into lines, tracks the current section, and
 * unescapes the key names. Raw and Keys look values up in that sorted map. DecodeIniValue, IniInt
 * and IniPath decode one raw value on demand. First WithoutComment cuts off a trailing comment.
 * Then DecodeStrings turns quotes, escapes and commas into Units, and finally the "@Type(...)"
 * forms are sorted out.
 */
#include "IniText.h"

#include <charconv>
#include <cstdint>

namespace vexa {
namespace {

// Newlines are not blanks here; IniInt strips '\n' and '\r' separately.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Only ASCII letters are folded, so "GENERAL" matches but accented letters do not.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One UTF-16 code unit from an escape, as UTF-8; half a surrogate pair
// alone is no character.
void AppendUnit(std::string& out, std::uint32_t unit) {
    // A surrogate on its own becomes U+FFFD, so %UD83D writes EF BF BD.
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    // Units never exceed 0xFFFF, so three bytes are enough. For example, 0xE9 becomes C3 A9.
    if (unit < 0x80) {
        out += char(unit);
    } else if (unit < 0x800) {
        out += char(0xC0 | (unit >> 6));
        out += char(0x80 | (unit & 0x3F));
    } else {
        out += char(0xE0 | (unit >> 12));
        out += char(0x80 | ((unit >> 6) & 0x3F));
        out += char(0x80 | (unit & 0x3F));
    }
}

// A key name as QSettings escapes it: '\' for '/', %XX and %UXXXX for
// other characters.
std::string UnescapedKey(std::string_view key) {
    std::string out;
    for (std::size_t i = 0; i < key.size();) {
        const char c = key[i];
        if (c == '\\') {
            out += '/';
            ++i;
            continue;
        }
        // A '%' at the very end, or one followed by too few or bad hex digits, stays as a literal
        // '%'.
        if (c != '%' || i + 1 == key.size()) {
            out += c;
            ++i;
            continue;
        }
        // Only an uppercase 'U' selects four digits. For example, "%U00E9" gives "é" and "%20"
        // gives a space.
        const bool wide = key[i + 1] == 'U';
        const std::size_t first = i + 1 + (wide ? 1 : 0), digits = wide ? 4 : 2;
        std::uint32_t unit = 0;
        bool ok = first + digits <= key.size();
        for (std::size_t d = 0; ok && d < digits; ++d) {
            const int h = HexDigit(key[first + d]);
            ok = h >= 0;
            unit = unit * 16 + static_cast<std::uint32_t>(h);
        }
        // After a failed escape only the '%' is written, and scanning resumes at the next
        // character, which is then read as ordinary text.
        if (!ok) {
            out += '%';
            ++i;
            continue;
        }
        AppendUnit(out, unit);
        i = first + digits;
    }
    return out;
}

// What QSettings reads of a value: up to a ';' outside quotes, which starts
// a comment (a backslash keeps the next character from counting).
std::string_view WithoutComment(std::string_view raw) {
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Skipping the next character means "\;" and "\"" neither end the value nor toggle
        // quoting.
        if (raw[i] == '\\') {
            ++i;
        } else if (raw[i] == '"') {
            quoted = !quoted;
        } else if (raw[i] == ';' && !quoted) {
            return raw.substr(0, i);
        }
    }
    return raw;
}

// A decoded character: a byte of the file as it stands, or a UTF-16 code
// unit an escape gave.
struct Unit {
    // The value is a raw byte when `escaped` is false and a UTF-16 unit when it is true. AsText
    // encodes only escaped units as UTF-8.
    std::uint32_t value;
    bool escaped;
};
using Units = std::vector<Unit>;

bool StartsWith(const Units& units, std::string_view prefix) {
    if (units.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (units[i].value != static_cast<unsigned char>(prefix[i])) return false;
    return true;
}

// By default the whole sequence is read from `from` to the end.
std::string AsText(const Units& units, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    std::string out;
    for (std::size_t i = from; i < units.size() && i < to; ++i) {
        if (units[i].escaped)
            AppendUnit(out, units[i].value);
        else
            out += char(units[i].value);
    }
    return out;
}

// The bytes of @ByteArray(...): each character one byte; one beyond a
// byte (only an escape can give one) reads as '?', as QSettings has it.
std::string AsBytes(const Units& units, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i)
        out += units[i].value <= 0xFF ? char(units[i].value) : '?';
    return out;
}

// QSettings' reading of one value: blanks around unquoted text dropped,
// quotes joined, escapes decoded, an unquoted comma ending one string of a
// list and starting the next.
bool DecodeStrings(std::string_view v, std::vector<Units>& list, Units& current) {
    static constexpr char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                           {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                           {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    bool isList = false, inQuotes = false, currentQuoted = false;
    std::size_t i = 0;
    // Trailing blanks are trimmed only back to this mark, so blanks that came from quotes or
    // escapes survive.
    std::size_t chopLimit = 0;
    const auto skipBlanks = [&] {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        chopLimit = current.size();
    };
    const auto chop = [&] {
        while (current.size() > chopLimit &&
               (current.back().value == ' ' || current.back().value == '\t'))
            current.pop_back();
    };
    skipBlanks();
    while (i < v.size()) {
        const char c = v[i];
        if (c == '\\') {
            // A backslash at the very end contributes nothing.
            if (++i >= v.size()) return isList;
            const char e = v[i++];
            bool simple = false;
            for (const auto& [letter, meaning] : kEscapes) {
                if (e == letter) {
                    current.push_back({static_cast<unsigned char>(meaning), true});
                    simple = true;
                    break;
                }
            }
            if (!simple && (e == 'x' || (e >= '0' && e <= '7'))) {
                const int base = e == 'x' ? 16 : 8;
                // Octal escapes take as many octal digits as follow, cut to 16 bits. For example,
                // "\101" gives 65, which is 'A'.
                std::uint32_t unit = e == 'x' ? 0 : std::uint32_t(e - '0');
                if (e == 'x' && (i >= v.size() || HexDigit(v[i]) < 0)) {
                    if (i >= v.size()) return isList;
                    // The mark moves here too, so blanks read before a bare "\x" are kept.
                    chopLimit = current.size();  // "\x" without digits gives nothing
                    continue;
                }
                while (i < v.size()) {
                    const int digit = base == 16 ? HexDigit(v[i])
                                                 : (v[i] >= '0' && v[i] <= '7' ? v[i] - '0' : -1);
                    if (digit < 0) break;
                    unit = (unit * base + static_cast<std::uint32_t>(digit)) & 0xFFFF;
                    ++i;
                }
                current.push_back({unit, true});
                // Ending on an escape returns early. The final trim is skipped, but the mark
                // already sits past the escape, so nothing is lost.
                if (i >= v.size()) return isList;
            }
            // Any other escaped character is dropped.
            chopLimit = current.size();
        } else if (c == '"') {
            ++i;
            currentQuoted = true;
            inQuotes = !inQuotes;
            // Blanks right after a closing quote are dropped, so `"a"  b` reads as "ab".
            if (!inQuotes) skipBlanks();
        } else if (c == ',' && !inQuotes) {
            // A quoted piece keeps its trailing blanks, while an unquoted one loses them.
            if (!currentQuoted) chop();
            isList = true;
            list.push_back(std::move(current));
            current.clear();
            currentQuoted = false;
            ++i;
            skipBlanks();
        } else {
            // A plain run is taken whole up to the next backslash, quote or comma, with its blanks
            // left in for the trim to judge.
            std::size_t j = i + 1;
            while (j < v.size() && v[j] != '\\' && v[j] != '"' && v[j] != ',') ++j;
            for (; i < j; ++i) current.push_back({static_cast<unsigned char>(v[i]), false});
        }
    }
    if (!currentQuoted) chop();
    return isList;
}

}  // namespace

CIniText::CIniText(std::string_view bytes) {
    // A UTF-8 byte-order mark is skipped. Lines end at either '\r' or '\n', so "\r\n" only adds an
    // empty line, which is then skipped.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::string section;  // "" or "name/"
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of("\r\n");
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // Only a ';' at the start of a line, after blanks, makes the line a comment.
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // Without a ']', the rest of the line is taken as the section name.
            const std::string_view name =
                Trimmed(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            // [General] holds top-level keys with no prefix, and "[%General]" is the escaped way
            // to name a real section called "General".
            if (EqualsIgnoringCase(name, "general"))
                section.clear();
            else if (EqualsIgnoringCase(name, "%general"))
                section = std::string(name.substr(1)) + "/";
            else
                section = UnescapedKey(name) + "/";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string key = UnescapedKey(Trimmed(line.substr(0, equals)));
        // A later duplicate key replaces the earlier one. The value is stored untrimmed; decoding
        // removes the blanks later.
        m_values[section + key] = std::string(line.substr(equals + 1));
    }
}

const std::string* CIniText::Raw(const std::string& key) const {
    const auto it = m_values.find(key);
    // The pointer refers into the map and stays valid for the life of this object.
    return it == m_values.end() ? nullptr : &it->second;
}

std::vector<std::string> CIniText::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    const std::string prefix = section + "/";
    // Because the map is sorted, every key with this prefix follows lower_bound in one run.
    for (auto it = m_values.lower_bound(prefix);
         it != m_values.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        const std::string name = it->first.substr(prefix.size());
        // Deeper keys are skipped, so for section "a", "a/x" is listed but "a/b/c" is not.
        if (name.find('/') == std::string::npos) keys.push_back(name);
    }
    return keys;
}

IniValue DecodeIniValue(std::string_view raw) {
    std::vector<Units> list;
    Units units;
    IniValue value;
    if (DecodeStrings(WithoutComment(raw), list, units)) {
        // A list gives only its kind, with no text.
        value.kind = IniValue::Kind::List;
        return value;
    }
    if (StartsWith(units, "@")) {
        if (!units.empty() && units.back().value == ')') {
            if (StartsWith(units, "@ByteArray(")) {
                value.kind = IniValue::Kind::Bytes;
                // 11 is the length of "@ByteArray(". The closing ')' is left off.
                value.text = AsBytes(units, 11, units.size() - 1);
                return value;
            }
            // How QSettings writes a string that holds a NUL.
            if (StartsWith(units, "@String(")) {
                value.text = AsText(units, 8, units.size() - 1);
                return value;
            }
            for (const char* kind : {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("}) {
                if (StartsWith(units, kind)) {
                    value.kind = IniValue::Kind::Other;
                    return value;
                }
            }
            // Only the exact "@Invalid()" matches; any longer text starting that way falls
            // through.
            if (units.size() == 10 && StartsWith(units, "@Invalid()")) {
                value.kind = IniValue::Kind::Other;
                return value;
            }
        }
        // "@@..." is the text "@...".
        if (StartsWith(units, "@@")) {
            // Any other "@..." value stays as text, '@' included.
            value.text = AsText(units, 1);
            return value;
        }
    }
    value.text = AsText(units);
    return value;
}

std::optional<int> IniInt(std::string_view raw) {
    const IniValue value = DecodeIniValue(raw);
    if (value.kind != IniValue::Kind::Text && value.kind != IniValue::Kind::Bytes)
        return std::nullopt;
    std::string_view text = value.text;
    while (!text.empty() && (IsBlank(text.front()) || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    // An explicit '+' is allowed, as in C.
    if (text.size() >= 2 && text[0] == '+' && text[1] >= '0' && text[1] <= '9')
        text.remove_prefix(1);
    int number = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, number);
    // Trailing junk, empty text or overflow all give no number. For example, " 42 " gives 42, but
    // "4x" gives nothing.
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return number;
}

std::string IniPath(std::string_view raw) {
    const std::string_view text = Trimmed(raw);
    // Plain unquoted text is returned trimmed, without decoding. This way a path containing a
    // comma is not split into a list.
    if (!text.empty() && text.front() != '"' && text.front() != '@' &&
        text.find('\\') == std::string_view::npos)
        return std::string(text);
    const IniValue value = DecodeIniValue(raw);
    if (value.kind == IniValue::Kind::Text || value.kind == IniValue::Kind::Bytes)
        return value.text;
    // Lists and the other @ types give an empty path.
    return {};
}

}  // namespace vexa
