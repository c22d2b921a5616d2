#include "XScreenSaverConfig.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "UserFile.h"

namespace vexa {
namespace {

constexpr std::string_view kEntryName = "\"Vexa Saver\"";
constexpr std::string_view kProgramName = "vexa-saver";
// Far beyond any settings file XScreenSaver writes.
constexpr std::size_t kMaxFileBytes = 16 << 20;

// Column arithmetic of XScreenSaver's own writer, so that an added line
// lines up with the ones it wrote: tabs of 8, entries padded to column 75.
constexpr int kTabWidth = 8;
constexpr int kEntryEndColumn = 75;
constexpr int kProgramsEndColumn = 77;

std::string TabTo(int from, int to) {
    std::string out;
    while (from < to / kTabWidth * kTabWidth) {
        out += '\t';
        from = (from / kTabWidth + 1) * kTabWidth;
    }
    if (from < to) out.append(static_cast<std::size_t>(to - from), ' ');
    return out;
}

int Columns(std::string_view text) {
    int col = 0;
    for (char c : text) col = c == '\t' ? (col / kTabWidth + 1) * kTabWidth : col + 1;
    return col;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

bool IsStripSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One "name: value" line of the file, read the way XScreenSaver reads it:
// a backslash at the end of a physical line joins the next one, then \n, \r,
// \t and \<c> are decoded. Every decoded character remembers the bytes it
// came from, so that an edit of the value lands on the right bytes.
struct Resource {
    std::size_t begin = 0;          // first byte of the first physical line
    std::size_t lastLine = 0;       // first byte of the last physical line
    std::size_t lastLineEnd = 0;    // its '\n', or the end of the text
    std::size_t afterColon = 0;     // the byte after the ':'
    std::string key;
    std::string value;              // decoded, without surrounding blanks
    std::vector<std::size_t> from;  // bytes [from[i], to[i]) make value[i]
    std::vector<std::size_t> to;
    bool endsWithNewline = false;   // the decoded text after the ':' ends in '\n' + blanks
};

std::vector<Resource> ReadResources(std::string_view text) {
    std::vector<Resource> resources;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Resource r;
        r.begin = pos;
        std::string buf;
        std::vector<std::size_t> at;  // the byte of each character of buf
        const auto readLine = [&] {
            r.lastLine = pos;
            while (pos < text.size()) {
                at.push_back(pos);
                buf += text[pos++];
                if (buf.back() == '\n') break;
            }
            r.lastLineEnd = buf.back() == '\n' ? pos - 1 : pos;
        };
        readLine();
        while (buf.size() > 2 && (buf.back() != '\n' || buf[buf.size() - 2] == '\\')) {
            if (buf[buf.size() - 2] == '\\') {
                buf.resize(buf.size() - 2);
                at.resize(at.size() - 2);
            }
            if (pos >= text.size()) break;
            readLine();
        }

        std::string decoded;
        std::vector<std::size_t> from, to;
        for (std::size_t i = 0; i < buf.size(); ++i) {
            const std::size_t start = at[i];
            char c = buf[i];
            if (c == '\\') {
                if (i + 1 == buf.size()) break;  // an escaped end of text ends the line
                c = buf[++i];
                c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
            }
            decoded += c;
            from.push_back(start);  // an escape covers its backslash as well
            to.push_back(at[i] + 1);
        }
        std::size_t first = 0, last = decoded.size();
        while (first < last && IsStripSpace(decoded[first])) ++first;
        while (last > first && IsStripSpace(decoded[last - 1])) --last;
        if (first == last || decoded[first] == '#' || decoded[first] == '!' ||
            decoded[first] == ';')
            continue;
        const std::size_t colon = decoded.find(':', first);
        if (colon == std::string::npos || colon >= last) continue;
        std::size_t keyEnd = colon;
        while (keyEnd > first && IsStripSpace(decoded[keyEnd - 1])) --keyEnd;
        r.key = decoded.substr(first, keyEnd - first);
        r.afterColon = to[colon];
        std::size_t v = colon + 1;
        while (v < last && IsStripSpace(decoded[v])) ++v;
        r.value = decoded.substr(v, last - v);
        r.from.assign(from.begin() + v, from.begin() + last);
        r.to.assign(to.begin() + v, to.begin() + last);
        // Whether the value's last entry is closed by an escaped newline; the
        // line's own end (one raw byte) does not count.
        const auto escapedNewline = [&](std::size_t i) {
            return decoded[i] == '\n' && to[i] - from[i] > 1;
        };
        std::size_t tail = decoded.size();
        while (tail > colon + 1 && IsStripSpace(decoded[tail - 1]) && !escapedNewline(tail - 1))
            --tail;
        r.endsWithNewline = tail == colon + 1 || escapedNewline(tail - 1);
        resources.push_back(std::move(r));
    }
    return resources;
}

// The last setting of `key` wins, as in XScreenSaver.
const Resource* Find(const std::vector<Resource>& resources, std::string_view key) {
    for (auto it = resources.rbegin(); it != resources.rend(); ++it)
        if (EqualsIgnoringCase(it->key, key)) return &*it;
    return nullptr;
}

// One entry of the programs list: [-] [visual:] ["name"] command.
struct Entry {
    std::optional<std::size_t> minus;  // the '-' that disables it
    std::size_t word = 0, wordEnd = 0; // the program, as written (quotes included)
};

// The entries as XScreenSaver splits the list: one per line of the value,
// blank lines skipped.
std::vector<Entry> ReadEntries(std::string_view list) {
    std::vector<Entry> entries;
    std::size_t start = 0;
    while (start < list.size()) {
        while (start < list.size() &&
               (list[start] == ' ' || list[start] == '\t' || list[start] == '\n'))
            ++start;
        std::size_t end = list.find('\n', start);
        if (end == std::string_view::npos) end = list.size();
        Entry entry;
        std::size_t i = start;
        while (i < end && IsCSpace(list[i])) ++i;
        if (i < end && list[i] == '-') {
            entry.minus = i++;
            while (i < end && IsCSpace(list[i])) ++i;
        }
        std::size_t v = i;
        while (v < end && list[v] != ':' && list[v] != '"' && !IsCSpace(list[v])) ++v;
        if (v < end && list[v] == ':') {
            i = v + 1;
            while (i < end && IsCSpace(list[i])) ++i;
        }
        if (i < end && list[i] == '"') {
            i = list.find('"', i + 1);
            i = i == std::string_view::npos || i >= end ? end : i + 1;
            while (i < end && IsCSpace(list[i])) ++i;
        }
        entry.word = i;
        if (i < end && list[i] == '\'') {
            const std::size_t close = list.find('\'', i + 1);
            entry.wordEnd = close == std::string_view::npos || close >= end ? end : close + 1;
        } else {
            while (i < end && !IsCSpace(list[i])) ++i;
            entry.wordEnd = i;
        }
        entries.push_back(entry);
        start = end + 1;
    }
    return entries;
}

std::string_view ProgramOf(std::string_view word) {
    if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'')
        word = word.substr(1, word.size() - 2);
    const std::size_t slash = word.rfind('/');
    return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// The program as one shell word for the file, or nothing when the file
// cannot carry it (its reader eats backslashes; a quote cannot be quoted).
std::optional<std::string> ShellWord(const std::string& program) {
    if (program.empty() || program.front() != '/') return std::nullopt;
    bool plain = true;
    for (char c : program) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '\\' || c == '\'') return std::nullopt;
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || std::string_view("/._-+,:@%=").find(c) !=
                                                        std::string_view::npos;
        plain = plain && (safe || u >= 0x80);
    }
    return plain ? program : "'" + program + "'";
}

// The entry as XScreenSaver's writer lays it out, up to its " \n": the
// name ends two columns before column 32, where the command starts.
std::string EntryLine(const std::string& command) {
    std::string line = TabTo(0, 32 - static_cast<int>(kEntryName.size()) - 2);
    line += std::string(kEntryName) + ' ';
    line += TabTo(Columns(line), 32) + command;
    line += TabTo(Columns(line), kEntryEndColumn);
    return line;
}

struct Edit {
    std::size_t at;
    std::size_t length;
    std::string text;
};

std::string Apply(std::string_view text, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
    std::string out(text);
    for (const Edit& e : edits) out.replace(e.at, e.length, e.text);
    return out;
}

// Text to append as new lines at the end of `text`.
std::string AtEnd(std::string_view text) {
    if (text.empty()) return {};
    // A last line that continues, or has no end, gets one first.
    if (text.back() != '\n') return "\n";
    if (text.size() >= 2 && text[text.size() - 2] == '\\') return "\n";
    return {};
}

std::optional<long> WholeNumber(std::string_view s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Sets the value of `key` to `value`: in place where the file sets it,
// otherwise in `added`.
void SetValue(const std::vector<Resource>& resources, std::string_view key,
              const std::string& value, std::vector<Edit>& edits, std::string& added) {
    const Resource* r = Find(resources, key);
    if (r && EqualsIgnoringCase(r->value, value)) return;
    if (!r) {
        const std::string name = std::string(key) + ":";
        added += name + TabTo(Columns(name), 16) + value + "\n";
    } else if (r->value.empty()) {
        edits.push_back({r->afterColon, 0, "\t\t" + value});
    } else {
        edits.push_back({r->from.front(), r->to.back() - r->from.front(), value});
    }
}

}  // namespace

std::optional<std::string> XScreenSaverSetting(std::string_view text, std::string_view key) {
    const std::vector<Resource> resources = ReadResources(text);
    const Resource* found = Find(resources, key);
    if (!found) return std::nullopt;
    return found->value;
}

XScreenSaverRegistration RegisterInXScreenSaverText(std::string_view text,
                                                    const std::string& program, bool select) {
    XScreenSaverRegistration result;
    const std::optional<std::string> word = ShellWord(program);
    if (!word) {
        result.error = "XScreenSaver cannot run the program from this path: " + program;
        return result;
    }
    const std::string command = *word + " --root";
    const std::vector<Resource> resources = ReadResources(text);
    const Resource* programs = Find(resources, "programs");

    std::vector<Edit> edits;
    std::string added;  // new lines at the end of the file
    if (programs) {
        const std::vector<Entry> entries = ReadEntries(programs->value);
        const auto ours = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
            return ProgramOf(std::string_view(programs->value)
                                 .substr(e.word, e.wordEnd - e.word)) == kProgramName;
        });
        if (ours != entries.end()) {
            result.index = static_cast<int>(ours - entries.begin());
            const std::string_view written =
                std::string_view(programs->value).substr(ours->word, ours->wordEnd - ours->word);
            if (written != *word) {
                const std::size_t at = programs->from[ours->word];
                edits.push_back({at, programs->to[ours->wordEnd - 1] - at, *word});
            }
            if (select && ours->minus) {
                const std::size_t at = programs->from[*ours->minus];
                edits.push_back({at, programs->to[*ours->minus] - at, " "});
            }
        } else {
            result.index = static_cast<int>(entries.size());
            const std::string_view last =
                text.substr(programs->lastLine, programs->lastLineEnd - programs->lastLine);
            const bool blankLast =
                last.find_first_not_of(" \t\r") == std::string_view::npos;
            if (blankLast && programs->lastLine > programs->begin && programs->endsWithNewline) {
                // XScreenSaver's own layout: every entry ends in "\n\", and a
                // blank line closes the list. The entry goes before that line.
                edits.push_back({programs->lastLine, 0, EntryLine(command) + " \\n\\\n"});
            } else {
                std::string insert = programs->endsWithNewline ? "" : " \\n";
                insert += "\\\n" + EntryLine(command) + " \\n";
                if (programs->lastLineEnd == text.size()) insert += '\n';
                edits.push_back({programs->lastLineEnd, 0, insert});
            }
        }
    } else {
        // The list in effect is XScreenSaver's default one; it adds its
        // hacks after the entries a file names, so the selected one moves on by one.
        result.index = 0;
        if (!select) {
            if (const Resource* selected = Find(resources, "selected"))
                if (const auto n = WholeNumber(selected->value))
                    SetValue(resources, "selected", std::to_string(*n + 1), edits, added);
        }
    }

    if (select) {
        SetValue(resources, "mode", "one", edits, added);
        SetValue(resources, "selected", std::to_string(result.index), edits, added);
    }
    if (!programs) {
        added += "\nprograms:" + TabTo(9, kProgramsEndColumn) + " \\\n" + EntryLine(command) +
                 " \\n\\\n\n";
    }

    std::string out = Apply(text, edits);
    if (!added.empty()) {
        if (text.empty())
            out = "# XScreenSaver Preferences File\n"
                  "# XScreenSaver's defaults hold for everything not set here.\n\n" +
                  (added.front() == '\n' ? added.substr(1) : added);
        else
            out += AtEnd(out) + added;
    }
    result.ok = true;
    result.changed = out != text;
    result.text = std::move(out);
    return result;
}

XScreenSaverRegistration UnregisterInXScreenSaverText(std::string_view text) {
    XScreenSaverRegistration result;
    result.ok = true;
    const std::vector<Resource> resources = ReadResources(text);
    const Resource* programs = Find(resources, "programs");
    std::vector<int> removed;  // the places of the saver's entries
    std::vector<Edit> edits;
    if (programs) {
        const std::string_view list = programs->value;
        const std::vector<Entry> entries = ReadEntries(list);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (ProgramOf(list.substr(e.word, e.wordEnd - e.word)) != kProgramName) continue;
            removed.push_back(static_cast<int>(i));
            // The entry's whole line: from the line's first byte to the first
            // byte of the next entry's, so that its continuation goes too.
            const std::size_t lineStart = e.word == 0 ? 0 : list.rfind('\n', e.word - 1) + 1;
            const std::size_t lineEnd = list.find('\n', e.word);
            const std::size_t from = programs->from[lineStart];
            std::size_t to = 0;
            if (lineEnd != std::string_view::npos && lineEnd + 1 < list.size()) {
                to = programs->from[lineEnd + 1];
            } else {
                // The list's last entry: its value ends before the blanks,
                // the escaped newline and the continuation of its line.
                const auto blanks = [&] {
                    while (to < text.size() && (text[to] == ' ' || text[to] == '\t')) ++to;
                };
                to = programs->to.back();
                blanks();
                if (text.substr(to, 2) == "\\n") {
                    to += 2;
                    blanks();
                }
                if (text.substr(to, 2) == "\\\n") to += 2;
            }
            edits.push_back({from, to - from, ""});
        }
    }
    if (removed.empty()) {
        result.text = std::string(text);
        return result;
    }
    result.index = removed.front();

    std::string added;
    const Resource* selected = Find(resources, "selected");
    const Resource* mode = Find(resources, "mode");
    if (const auto n = selected ? WholeNumber(selected->value) : std::nullopt) {
        const long before =
            std::count_if(removed.begin(), removed.end(), [&](int i) { return i < *n; });
        if (std::find(removed.begin(), removed.end(), *n) != removed.end()) {
            if (mode && EqualsIgnoringCase(mode->value, "one"))
                SetValue(resources, "mode", "random", edits, added);
            SetValue(resources, "selected", "-1", edits, added);
        } else if (before > 0) {
            SetValue(resources, "selected", std::to_string(*n - before), edits, added);
        }
    }
    std::string out = Apply(text, edits);
    if (!added.empty()) out += AtEnd(out) + added;
    result.changed = out != text;
    result.text = std::move(out);
    return result;
}

namespace {

// One change of `file`: read, changed by `change`, and replaced whole beside
// itself (through a symbolic link, the link's target), keeping the file's
// permissions and the previous text in `<file>.bak`. A missing file is read
// as empty (and only written when the change makes something of it).
XScreenSaverRegistration ChangeFile(
    const std::string& file,
    const std::function<XScreenSaverRegistration(std::string_view)>& change) {
    XScreenSaverRegistration result;
    // The user's own file: through a link (a dotfiles manager's) its target
    // is replaced beside itself, and a new file is readable by all, as
    // XScreenSaver writes it. Root writes for the owner of the home.
    CUserFile settings;
    if (!settings.Open(file, {LinkAtName::Follow, 0644, true})) {
        result.error = settings.Error();
        return result;
    }
    const std::optional<std::string> text = settings.Read(kMaxFileBytes);
    if (!text) {
        result.error = settings.Error();
        return result;
    }
    result = change(*text);
    if (!result.ok || !result.changed) return result;

    if (settings.Exists()) {
        // The copy takes the name itself: a link there is replaced, never
        // written through.
        std::string error;
        if (!ReplaceUserFile(file + ".bak", *text, {LinkAtName::Replace, settings.Mode(), false},
                             &error)) {
            result.ok = false;
            result.error = "Can't keep a copy of " + file + ": " + error;
            return result;
        }
    }
    if (!settings.Replace(result.text)) {
        result.ok = false;
        result.error = settings.Error();
    }
    return result;
}

}  // namespace

XScreenSaverRegistration RegisterWithXScreenSaver(const std::string& file,
                                                  const std::string& program, bool select) {
    return ChangeFile(file, [&](std::string_view text) {
        return RegisterInXScreenSaverText(text, program, select);
    });
}

XScreenSaverRegistration UnregisterFromXScreenSaver(const std::string& file) {
    return ChangeFile(file, UnregisterInXScreenSaverText);
}

}  // namespace vexa
