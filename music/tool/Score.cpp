/*
 * Compiles a score text into a Module in two passes. The constructor's parse collects directives
 * into definitions: instruments, channels, text definitions, patterns, the order and the theme
 * marks. Build then renders one sample per instrument note through Synthesise, compiles each
 * channel's lines into pattern cells, copies echoes, resolves the order into pattern indices and
 * runs CheckModule. LineState carries the current instrument, volume, length and transposition
 * from one line of a channel to the next within a pattern. Every error is thrown as a CScoreError
 * prefixed with the file name and source line.
 */
#include "Score.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>

#include "Synth.h"

namespace vexa::music {
namespace {

// IT note numbers: C-0 is 0, so middle C (C4) is 48; C-5 (60) sounds at
// 523.25 Hz, which is how the sample rates are worked out.
double NoteHz(int note) { return 523.2511306 * std::pow(2.0, (note - 60) / 12.0); }

// One non-empty source line after its comment is stripped, split into tokens and kept with its
// number, so errors raised later in Build can still point at it.
struct Line {
    int number = 0;
    std::vector<std::string> tokens;
    int voice = -1;  // on a line for several channels: which note of each chord
};

// Gathered from an instrument directive and its indented lines: kind and params go to Synthesise,
// and notes are the sorted pitches a sample is rendered at (Build adds 48 when there are none).
// nna starts at 3, note fade, and cutoff and resonance carry the 0x80 flag once a filter line sets
// them.
struct InstrumentDef {
    std::string id, name;
    int line = 0;
    std::string kind;
    std::map<std::string, std::string> params;
    std::vector<int> notes;
    int volume = 48;
    int globalVolume = 128;
    Envelope envelope, panEnvelope, filterEnvelope;
    int fade = 0;
    int nna = 3;
    int pan = -1;
    int cutoff = 0, resonance = 0;
    int vibSpeed = 0, vibDepth = 0, vibSweep = 0;
};

// A declared channel, referred to by name from pattern lines; pan 32 is centre and volume 64 is
// full.
struct ChannelDef {
    std::string name;
    int pan = 32, volume = 64;
};

// Makes a channel replay the notes of the source channel, delay rows later, at percent of their
// volume.
struct EchoDef {
    int line = 0;
    std::string source;
    int delay = 0, percent = 0;
};

// channels maps a channel name to its lines in source order. A pattern declared "like" another
// starts with copies of that pattern's lines and echoes, and each of its own lines replaces what
// was inherited for that channel.
struct PatternDef {
    std::string name;
    int line = 0;
    int rows = 64;
    int gain = 100;
    int transpose = 0;  // semitones added to every note of the pattern
    std::map<std::string, std::vector<Line>> channels;
    std::map<std::string, EchoDef> echoes;
};

class CCompiler {
public:
    // Parsing runs here, so every directive is already collected before Build is called.
    CCompiler(const std::string& text, const std::string& file) : m_file(file) { Parse(text); }
    Module Build();

private:
    // Being noreturn lets callers use it in branches that must not fall through, such as the
    // lambdas below that return a reference.
    [[noreturn]] void Fail(int line, const std::string& what) const {
        throw CScoreError(m_file + ":" + std::to_string(line) + ": " + what);
    }
    // The whole string must be a base-10 number inside [lo, hi]: "12x" fails because end stops at
    // 'x', and an empty string fails before end is read.
    int Int(int line, const std::string& s, int lo, int hi, const char* what) const {
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 10);
        if (s.empty() || *end || v < lo || v > hi)
            Fail(line, std::string(what) + " must be a whole number from " + std::to_string(lo) +
                           " to " + std::to_string(hi) + ", not \"" + s + "\"");
        return int(v);
    }
    // Pitch is the letter's semitone plus twelve per octave, then the accidental. F#3 gives 5 + 36
    // + 1 = 42. Because the octave is a single digit, only the ends can fall outside 0..119: Cb0
    // gives -1 and B#9 gives 120, and both are rejected.
    int ParseNote(int line, const std::string& s) const {
        static const std::regex re("([A-G])([#b]?)(\\d)");
        std::smatch m;
        if (!std::regex_match(s, m, re))
            Fail(line, "\"" + s + "\" is not a note such as C4, F#3 or Bb2");
        // Indexed by the letter minus 'A', so A is 9 and C is 0 within its octave.
        static const int kSemis[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
        int n = kSemis[m[1].str()[0] - 'A'] + (std::stoi(m[3]) * 12);
        if (m[2] == "#") ++n;
        if (m[2] == "b") --n;
        if (n < 0 || n > 119) Fail(line, "note " + s + " is out of range");
        return n;
    }

    void Parse(const std::string& text);
    void ParseInstrumentLine(InstrumentDef& ins, const Line& l);
    std::vector<std::string> Expand(const Line& l, const std::vector<std::string>& tokens,
                                    int depth) const;
    void CompileLine(const PatternDef& def, const Line& l, int channel, Pattern& p, int& row,
                     struct LineState& st) const;

    // Used only in error messages.
    std::string m_file;
    // Parse fills in the title, message, tempo, speed and volumes; Build adds the rest.
    Module m_module;
    // The row count given to patterns declared after a rows directive. It is read when each
    // pattern header is parsed, so it never changes earlier patterns.
    int m_rows = 64;
    std::vector<InstrumentDef> m_instruments;
    std::vector<ChannelDef> m_channels;
    // Token lists by name, expanded only in Build; a later def of the same name replaces the
    // earlier one.
    std::map<std::string, std::vector<std::string>> m_defs;
    std::vector<PatternDef> m_patterns;
    // Each entry pairs the source line with a pattern name, so an unknown name can be reported
    // where it was written.
    std::vector<std::pair<int, std::string>> m_order;
    // theme FIRST RETURN: the line and the two patterns.
    int m_themeLine = 0;
    std::string m_theme, m_return;
};

// Created anew for each channel of each pattern. Instrument 0 means none chosen yet, volume -1
// falls back to the instrument's volume, and Build sets transpose to the pattern's transposition
// before the first line.
struct LineState {
    int instrument = 0;  // index into m_instruments + 1
    int volume = -1;
    int length = 4;
    int transpose = 0;
};

// Splits on spaces and tabs. Double quotes group text, spaces included, into one token, and a
// closing quote emits it even when empty. '[' is always a token of its own, while ']' starts a new
// token so that a repeat suffix stays attached: "[C4 D4]x2" gives "[", "C4", "D4", "]x2".
std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (char c : s) {
        if (c == '"') {
            quoted = !quoted;
            if (!quoted) {
                out.push_back(cur);
                cur.clear();
            }
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t')) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else if (!quoted && c == '[') {
            if (!cur.empty()) out.push_back(cur);
            out.push_back("[");
            cur.clear();
        } else if (!quoted && c == ']') {
            if (!cur.empty()) out.push_back(cur);
            cur = "]";
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Unindented lines are directives and end any open block; indented lines belong to the most recent
// instrument or pattern directive.
void CCompiler::Parse(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    InstrumentDef* ins = nullptr;
    PatternDef* pat = nullptr;
    while (std::getline(in, raw)) {
        ++number;
        // A comment starts with # at the start of a line or after a space
        // (F#4 is a note).
        for (size_t i = 0; i < raw.size(); ++i)
            if (raw[i] == '#' && (i == 0 || raw[i - 1] == ' ' || raw[i - 1] == '\t')) {
                raw.erase(i);
                break;
            }
        Line l{number, Split(raw)};
        // A blank or comment-only line does not close a block, so blank lines inside an instrument
        // or pattern are allowed.
        if (l.tokens.empty()) continue;
        // raw cannot be empty here because it produced tokens; indentation is judged after the
        // comment is removed.
        const bool indented = raw[0] == ' ' || raw[0] == '\t';
        const std::string& key = l.tokens[0];
        if (indented) {
            if (ins)
                ParseInstrumentLine(*ins, l);
            else if (pat) {
                const size_t colon = key.find(':');
                // The key must end in its only colon: "lead:" passes, while "lead" and "a:b" fail.
                if (colon == std::string::npos || colon + 1 != key.size())
                    Fail(number, "a pattern line starts with a channel name and a colon");
                // "a,b,c:" gives each channel its own note of every chord.
                std::vector<std::string> names;
                // Example "a,b,c:" with colon 5: commas at 1 and 3 give "a" and "b", then find
                // returns npos, min gives 5, and the last name is "c".
                for (size_t from = 0; from < colon;) {
                    const size_t comma = std::min(key.find(',', from), colon);
                    names.push_back(key.substr(from, comma - from));
                    from = comma + 1;
                }
                for (const std::string& ch : names)
                    if (std::none_of(m_channels.begin(), m_channels.end(),
                                     [&](auto& c) { return c.name == ch; }))
                        Fail(number, "no channel named " + ch);
                Line body{number, std::vector<std::string>(l.tokens.begin() + 1, l.tokens.end())};
                if (names.size() > 1) {
                    for (size_t v = 0; v < names.size(); ++v) {
                        auto& lines = pat->channels[names[v]];
                        // Lines numbered before this pattern's header were inherited through
                        // "like", so the channel's first own line drops them.
                        if (!lines.empty() && lines.back().number < pat->line) lines.clear();
                        // A channel that has its own lines stops echoing.
                        pat->echoes.erase(names[v]);
                        body.voice = int(v);
                        lines.push_back(body);
                    }
                    continue;
                }
                const std::string& ch = names[0];
                // The source channel name is checked only in Build.
                if (!body.tokens.empty() && body.tokens[0] == "echo") {
                    if (body.tokens.size() != 4)
                        Fail(number,
                             "echo takes a channel, a delay in rows and a volume in percent");
                    // An echo replaces every line the channel had, inherited or its own.
                    pat->channels.erase(ch);
                    pat->echoes[ch] = {number, body.tokens[1],
                                       Int(number, body.tokens[2], 1, 64, "the delay"),
                                       Int(number, body.tokens[3], 1, 100, "the volume")};
                    continue;
                }
                auto& lines = pat->channels[ch];
                // A derived pattern's first line for a channel replaces what it inherited.
                if (!lines.empty() && lines.back().number < pat->line) lines.clear();
                pat->echoes.erase(ch);
                lines.push_back(std::move(body));
            } else {
                Fail(number, "an indented line belongs to an instrument or a pattern");
            }
            continue;
        }
        // The block pointers are reset before any new directive, so an instrument or pattern
        // directive below is the only thing that grows its vector, and it repoints the pointer
        // straight away.
        ins = nullptr;
        pat = nullptr;
        // Joins the tokens from index from with single spaces, so quotes are gone and runs of
        // spaces collapse to one.
        auto rest = [&](size_t from) {
            std::string s;
            for (size_t i = from; i < l.tokens.size(); ++i)
                s += (i > from ? " " : "") + l.tokens[i];
            return s;
        };
        // Fails with the directive's name when the value is missing.
        auto arg = [&](size_t i) -> const std::string& {
            if (i >= l.tokens.size()) Fail(number, key + " needs a value");
            return l.tokens[i];
        };
        if (key == "title")
            m_module.title = rest(1);
        else if (key == "message")
            m_module.message += (m_module.message.empty() ? "" : "\n") + rest(1);
        else if (key == "tempo")
            m_module.tempo = std::uint8_t(Int(number, arg(1), 32, 255, "the tempo"));
        else if (key == "speed")
            m_module.speed = std::uint8_t(Int(number, arg(1), 1, 31, "the speed"));
        else if (key == "global")
            m_module.globalVolume = std::uint8_t(Int(number, arg(1), 0, 128, "the global volume"));
        else if (key == "mix")
            m_module.mixVolume = std::uint8_t(Int(number, arg(1), 0, 128, "the mixing volume"));
        else if (key == "rows")
            m_rows = Int(number, arg(1), 1, 200, "the rows of a pattern");
        else if (key == "highlight") {
            m_module.rowsPerBeat = std::uint8_t(Int(number, arg(1), 1, 64, "the rows of a beat"));
            m_module.rowsPerMeasure =
                std::uint8_t(Int(number, arg(2), 1, 200, "the rows of a bar"));
        } else if (key == "instrument") {
            m_instruments.push_back({});
            ins = &m_instruments.back();
            ins->id = arg(1);
            // The optional second token is the display name, quoted if it has spaces; without it
            // the id is used.
            ins->name = l.tokens.size() > 2 ? l.tokens[2] : arg(1);
            ins->line = number;
            // Compares against every earlier instrument but not the one just added.
            for (size_t i = 0; i + 1 < m_instruments.size(); ++i)
                if (m_instruments[i].id == ins->id)
                    Fail(number, "a second instrument named " + ins->id);
        } else if (key == "channel") {
            ChannelDef c{arg(1)};
            for (size_t i = 2; i < l.tokens.size(); ++i) {
                const std::string& t = l.tokens[i];
                // rfind with position 0 is a prefix test.
                if (t.rfind("pan=", 0) == 0)
                    c.pan = Int(number, t.substr(4), 0, 64, "a channel's pan");
                else if (t.rfind("vol=", 0) == 0)
                    c.volume = Int(number, t.substr(4), 0, 64, "a channel's volume");
                else
                    Fail(number, "a channel takes pan= and vol=, not " + t);
            }
            for (const ChannelDef& o : m_channels)
                if (o.name == c.name) Fail(number, "a second channel named " + c.name);
            m_channels.push_back(c);
        } else if (key == "def") {
            // Stored unexpanded; expansion happens in Build, so a definition may refer to one
            // declared further down.
            m_defs[arg(1)] = std::vector<std::string>(l.tokens.begin() + 2, l.tokens.end());
        } else if (key == "pattern") {
            PatternDef d;
            d.name = arg(1);
            d.line = number;
            d.rows = m_rows;
            for (size_t i = 2; i < l.tokens.size(); ++i) {
                const std::string& t = l.tokens[i];
                if (t.rfind("rows=", 0) == 0)
                    d.rows = Int(number, t.substr(5), 1, 200, "the rows of a pattern");
                else if (t.rfind("gain=", 0) == 0)
                    d.gain = Int(number, t.substr(5), 0, 400, "a pattern's gain");
                else if (t.rfind("transpose=", 0) == 0)
                    d.transpose = Int(number, t.substr(10), -48, 48, "a pattern's transposition");
                else if (t == "like" && i + 1 < l.tokens.size()) {
                    const std::string& base = l.tokens[++i];
                    auto it = std::find_if(m_patterns.begin(), m_patterns.end(),
                                           [&](auto& p) { return p.name == base; });
                    if (it == m_patterns.end()) Fail(number, "no earlier pattern named " + base);
                    d.channels = it->channels;
                    d.echoes = it->echoes;
                    d.rows = it->rows;
                    d.gain = it->gain;
                    d.transpose = it->transpose;
                } else {
                    Fail(number, "a pattern takes rows=, gain=, transpose= and like NAME, not " + t);
                }
            }
            for (const PatternDef& o : m_patterns)
                if (o.name == d.name) Fail(number, "a second pattern named " + d.name);
            m_patterns.push_back(std::move(d));
            // Indented lines that follow append to this pattern until the next directive.
            pat = &m_patterns.back();
        } else if (key == "theme") {
            m_theme = arg(1);
            m_return = arg(2);
            m_themeLine = number;
        } else if (key == "order") {
            // NAME*N adds the name N times: "A*2 B" gives A, A, B, each tagged with this line.
            // Names are resolved in Build, so patterns declared later are allowed.
            for (size_t i = 1; i < l.tokens.size(); ++i) {
                std::string name = l.tokens[i];
                int times = 1;
                if (const size_t star = name.find('*'); star != std::string::npos) {
                    times = Int(number, name.substr(star + 1), 1, 64, "a repeat");
                    name.erase(star);
                }
                for (int k = 0; k < times; ++k) m_order.push_back({number, name});
            }
        } else {
            Fail(number, "unknown directive " + key);
        }
    }
}

// Each indented line sets one setting, and repeating a setting overwrites it.
void CCompiler::ParseInstrumentLine(InstrumentDef& ins, const Line& l) {
    const int n = l.number;
    const auto& t = l.tokens;
    const std::string& key = t[0];
    auto arg = [&](size_t i) -> const std::string& {
        if (i >= t.size()) Fail(n, key + " needs a value");
        return t[i];
    };
    // Parameter names and values are kept as text for CSynthParams; a repeated name keeps its last
    // value.
    if (key == "synth") {
        ins.kind = arg(1);
        for (size_t i = 2; i < t.size(); ++i) {
            const size_t eq = t[i].find('=');
            if (eq == std::string::npos)
                Fail(n, "synth parameters are written name=value, not " + t[i]);
            ins.params[t[i].substr(0, eq)] = t[i].substr(eq + 1);
        }
    } else if (key == "notes") {
        // A later notes line replaces the earlier list, and sorting makes notes.front() the lowest
        // pitch.
        ins.notes.clear();
        for (size_t i = 1; i < t.size(); ++i) ins.notes.push_back(ParseNote(n, t[i]));
        std::sort(ins.notes.begin(), ins.notes.end());
    } else if (key == "volume")
        ins.volume = Int(n, arg(1), 0, 64, "an instrument's volume");
    else if (key == "gv")
        ins.globalVolume = Int(n, arg(1), 0, 128, "an instrument's global volume");
    else if (key == "fade")
        ins.fade = Int(n, arg(1), 0, 256, "the fade-out");
    else if (key == "pan")
        ins.pan = Int(n, arg(1), 0, 64, "an instrument's pan");
    else if (key == "nna") {
        static const std::map<std::string, int> kNna = {
            {"cut", 0}, {"continue", 1}, {"off", 2}, {"fade", 3}};
        auto it = kNna.find(arg(1));
        if (it == kNna.end()) Fail(n, "nna is cut, continue, off or fade");
        ins.nna = it->second;
    } else if (key == "filter") {
        // The 0x80 bit marks the filter as enabled; resonance is set only when a second value is
        // given.
        ins.cutoff = 0x80 | Int(n, arg(1), 0, 127, "the filter cutoff");
        if (t.size() > 2) ins.resonance = 0x80 | Int(n, t[2], 0, 127, "the filter resonance");
    } else if (key == "vibrato") {
        ins.vibSpeed = Int(n, arg(1), 0, 64, "the vibrato speed");
        ins.vibDepth = Int(n, arg(2), 0, 32, "the vibrato depth");
        if (t.size() > 3) ins.vibSweep = Int(n, t[3], 0, 255, "the vibrato sweep");
    } else if (key == "env" || key == "panenv" || key == "filterenv") {
        // tick:value nodes; a node ending in * is the sustain point, < and
        // > start and end a loop.
        const bool volume = key == "env";
        // Example "0:64 10:32* 40:0" gives three nodes with the sustain on node 1. Marks are
        // stripped from the end in any order and apply to the node being added, so "10:20<>" both
        // starts and ends a loop there.
        Envelope e;
        e.enabled = true;
        for (size_t i = 1; i < t.size(); ++i) {
            std::string node = t[i];
            const int at = int(e.nodes.size());
            while (!node.empty() && (node.back() == '*' || node.back() == '<' || node.back() == '>')) {
                const char mark = node.back();
                node.pop_back();
                if (mark == '*') e.sustainStart = e.sustainEnd = at;
                if (mark == '<') e.loopStart = at;
                if (mark == '>') e.loopEnd = at;
            }
            const size_t colon = node.find(':');
            if (colon == std::string::npos)
                Fail(n, "envelope nodes are written tick:value, not " + t[i]);
            const int tick = Int(n, node.substr(0, colon), 0, 9999, "an envelope tick");
            // Volume envelopes take 0..64; panning and filter envelopes take -32..32.
            const int value = volume ? Int(n, node.substr(colon + 1), 0, 64, "an envelope value")
                                     : Int(n, node.substr(colon + 1), -32, 32, "an envelope value");
            // Ticks must rise strictly and the first node must sit at tick 0.
            if (!e.nodes.empty() && tick <= e.nodes.back().tick)
                Fail(n, "envelope ticks must rise");
            if (e.nodes.empty() && tick != 0) Fail(n, "an envelope starts at tick 0");
            e.nodes.push_back({std::uint16_t(tick), std::int8_t(value)});
        }
        if (e.nodes.size() < 2 || e.nodes.size() > 25) Fail(n, "an envelope has 2 to 25 nodes");
        // Either both loop marks are present or neither is, and the end may not come before the
        // start.
        if ((e.loopStart >= 0) != (e.loopEnd >= 0) || e.loopEnd < e.loopStart)
            Fail(n, "an envelope loop is written with < on its first node and > on its last");
        (volume ? ins.envelope : key == "panenv" ? ins.panEnvelope : ins.filterEnvelope) = e;
    } else {
        Fail(n, "unknown instrument setting " + key);
    }
}

// Works in two passes: $name references are replaced recursively by their definitions, then
// bracketed repeats are unrolled. The depth limit stops a definition that uses itself.
std::vector<std::string> CCompiler::Expand(const Line& l, const std::vector<std::string>& tokens,
                                           int depth) const {
    if (depth > 16) Fail(l.number, "definitions nest too deep");
    std::vector<std::string> flat;
    for (const std::string& t : tokens) {
        if (t.size() > 1 && t[0] == '$') {
            // $name or $name(a,b): the definition with %1, %2 ... filled in.
            const size_t paren = t.find('(');
            // "$arp(C4,E4)" gives the name "arp" and the arguments "C4" and "E4"; "$x()" gives one
            // empty argument.
            const std::string name =
                t.substr(1, paren == std::string::npos ? std::string::npos : paren - 1);
            std::vector<std::string> args;
            if (paren != std::string::npos) {
                if (t.back() != ')') Fail(l.number, "arguments are written $name(a,b)");
                const std::string inside = t.substr(paren + 1, t.size() - paren - 2);
                for (size_t from = 0;;) {
                    const size_t comma = inside.find(',', from);
                    args.push_back(inside.substr(from, comma - from));
                    if (comma == std::string::npos) break;
                    from = comma + 1;
                }
            }
            auto it = m_defs.find(name);
            if (it == m_defs.end()) Fail(l.number, "no definition named " + name);
            std::vector<std::string> body = it->second;
            for (std::string& b : body)
                for (size_t at = b.find('%'); at != std::string::npos; at = b.find('%', at)) {
                    const size_t k = at + 1 < b.size() ? size_t(b[at + 1] - '1') : 99;
                    if (k >= args.size())
                        Fail(l.number, name + " needs argument %" + b.substr(at + 1, 1));
                    b.replace(at, 2, args[k]);
                    at += args[k].size();
                }
            // The filled-in body may hold further references, each counted one level deeper.
            auto inner = Expand(l, body, depth + 1);
            flat.insert(flat.end(), inner.begin(), inner.end());
        } else {
            flat.push_back(t);
        }
    }
    // [ ... ]xN repeats, innermost first.
    std::vector<std::string> out;
    std::vector<size_t> open;
    // open holds the position in out where each [ began. At its ] the tokens since then are
    // appended times-1 more times, so inner groups are already unrolled when an outer one is
    // copied: "[ [ a ]x2 b ]x2" gives a a b a a b.
    for (const std::string& t : flat) {
        if (t == "[") {
            open.push_back(out.size());
        } else if (t[0] == ']') {
            if (open.empty()) Fail(l.number, "a ] without its [");
            int times = 1;
            if (t.size() > 1) {
                if (t[1] != 'x') Fail(l.number, "a repeat is written ]xN");
                times = Int(l.number, t.substr(2), 1, 256, "a repeat count");
            }
            const std::vector<std::string> body(out.begin() + long(open.back()), out.end());
            open.pop_back();
            for (int k = 1; k < times; ++k) out.insert(out.end(), body.begin(), body.end());
        } else {
            out.push_back(t);
        }
    }
    if (!open.empty()) Fail(l.number, "a [ without its ]");
    return out;
}

// Walks the expanded tokens, advancing row. A token either changes LineState (@inst, vN, lN, t±N),
// writes a drum grid one row per character, or writes one note event lasting its length.
void CCompiler::CompileLine(const PatternDef& def, const Line& l, int ch, Pattern& p, int& row,
                            LineState& st) const {
    static const std::regex event(
        "([A-G][#b]?\\d|~|\\^|\\.|-)(?::(\\d+))?(?:v(\\d+))?((?:![A-Z][0-9A-F]{2}(?:>[0-9A-F]{2})?)"
        "*)");
    static const std::regex effect("!([A-Z])([0-9A-F]{2})(?:>([0-9A-F]{2}))?");
    const int channels = int(m_channels.size());
    // Any write or check past the pattern's last row fails, naming the channel and pattern.
    auto cellAt = [&](int r) -> Cell& {
        if (r >= p.rows)
            Fail(l.number, "channel " + m_channels[ch].name + " runs past the " +
                               std::to_string(p.rows) + " rows of pattern " + def.name);
        return p.At(r, ch, channels);
    };
    // The volume comes from an explicit value, else the line's vN, else the instrument default,
    // and is then scaled by the pattern gain and clamped: 48 at gain 150 gives 72, clamped to 64.
    // Both callers check that an instrument is set before calling it.
    auto volumeOf = [&](int explicitVolume) {
        int v = explicitVolume >= 0 ? explicitVolume
                : st.volume >= 0    ? st.volume
                                    : m_instruments[st.instrument - 1].volume;
        return std::clamp(int(std::lround(v * def.gain / 100.0)), 0, 64);
    };
    for (std::string t : Expand(l, l.tokens, 0)) {
        // A chord "A3/C4/E4:6": this channel's note of it, or nothing new
        // when the chord has fewer notes than the line has channels.
        if (const size_t slash = t.find('/'); slash != std::string::npos && t[0] != '|') {
            if (l.voice < 0)
                Fail(l.number, "a chord (" + t + ") belongs on a line for several channels");
            const size_t end = t.find_first_of(":v!", slash);
            const std::string notes = t.substr(0, end),
                              suffix = end == std::string::npos ? "" : t.substr(end);
            std::vector<std::string> parts;
            for (size_t from = 0;;) {
                const size_t next = notes.find('/', from);
                parts.push_back(notes.substr(from, next - from));
                if (next == std::string::npos) break;
                from = next + 1;
            }
            // A voice beyond the chord's notes becomes a rest.
            std::string mine = size_t(l.voice) < parts.size() ? parts[size_t(l.voice)] : ".";
            std::string rest = suffix;
            // Only ":len" survives, so every voice advances the same rows without a volume or
            // effects: voice 2 of "A3/C4:6v40" becomes ".:6".
            if (mine == "." || mine == "-") {
                // a held voice keeps only the length
                const size_t colon = rest.find(':');
                rest = colon == std::string::npos
                           ? ""
                           : rest.substr(colon, rest.find_first_of("v!", colon) - colon);
            }
            t = mine + rest;
        }
        std::smatch m;
        if (t[0] == '@') {
            const std::string id = t.substr(1);
            auto it = std::find_if(m_instruments.begin(), m_instruments.end(),
                                   [&](auto& i) { return i.id == id; });
            if (it == m_instruments.end()) Fail(l.number, "no instrument named " + id);
            st.instrument = int(it - m_instruments.begin()) + 1;
        } else if (t[0] == 'v' && t.size() > 1 && std::isdigit(static_cast<unsigned char>(t[1]))) {
            st.volume = Int(l.number, t.substr(1), 0, 64, "a volume");
        } else if (t[0] == 'l' && t.size() > 1) {
            st.length = Int(l.number, t.substr(1), 1, 200, "a length");
        } else if (t[0] == 't' && t.size() > 1 && (t[1] == '+' || t[1] == '-' || t[1] == '0')) {
            // relative to the pattern's own transposition
            st.transpose = def.transpose + Int(l.number, t[1] == '+' ? t.substr(2) : t.substr(1),
                                               -48, 48, "a transposition");
        } else if (t[0] == '|') {
            if (t.size() < 2 || t.back() != '|') Fail(l.number, "a drum grid is written |x..x|");
            if (!st.instrument) Fail(l.number, "a drum grid needs an instrument (@name) first");
            const InstrumentDef& ins = m_instruments[st.instrument - 1];
            // Grid notes take the instrument's lowest rendered pitch and ignore transposition.
            for (size_t i = 1; i + 1 < t.size(); ++i, ++row) {
                const char c = t[i];
                if (c == '.' || c == '-') {
                    // Rests write nothing but must still fall inside the pattern.
                    cellAt(row);
                    continue;
                }
                // With a base of 48: x gives 48, X gives 60 (capped at 64) and o gives 28. Passing
                // v to volumeOf skips the line volume, but the pattern gain still applies.
                const int base = st.volume >= 0 ? st.volume : ins.volume;
                int v = c == 'x'   ? base
                        : c == 'X' ? std::min(64, base * 5 / 4)
                        : c == 'o' ? base * 3 / 5
                                   : -1;
                if (v < 0)
                    Fail(l.number, std::string("a drum grid holds x, X, o, . and -, not ") + c);
                Cell& cell = cellAt(row);
                cell.note = std::uint8_t(ins.notes.front());
                cell.instrument = std::uint8_t(st.instrument);
                cell.volume = volumeOf(v);
            }
        } else if (std::regex_match(t, m, event)) {
            // Groups: 1 is the note, ~, ^ or a rest; 2 the length; 3 the volume; 4 the chained
            // effects.
            const int length = m[2].matched ? Int(l.number, m[2], 1, 200, "a length") : st.length;
            const std::string what = m[1];
            // Fetched first, so even a rest must start inside the pattern.
            Cell& cell = cellAt(row);
            // Note-off and note-cut set no instrument or volume.
            if (what == "~")
                cell.note = kNoteOff;
            else if (what == "^")
                cell.note = kNoteCut;
            else if (what != "." && what != "-") {
                if (!st.instrument) Fail(l.number, "a note needs an instrument (@name) first");
                const int note = ParseNote(l.number, what) + st.transpose;
                if (note < 0 || note > 119) Fail(l.number, "transposed note out of range");
                cell.note = std::uint8_t(note);
                cell.instrument = std::uint8_t(st.instrument);
                cell.volume = volumeOf(m[3].matched ? Int(l.number, m[3], 0, 64, "a volume") : -1);
            } else if (m[3].matched) {
                Fail(l.number, "a volume belongs to a note");
            }
            const std::string effects = m[4];
            // !Xhh writes one effect on this row. !Xhh>hh spreads a straight ramp over the event's
            // length: !D00>40 over 5 rows gives 0, 16, 32, 48, 64. A row that already holds an
            // effect, including one from an earlier ramp, is an error.
            for (auto it = std::sregex_iterator(effects.begin(), effects.end(), effect);
                 it != std::sregex_iterator(); ++it) {
                const char letter = (*it)[1].str()[0];
                const int from = std::stoi((*it)[2], nullptr, 16);
                const bool ramp = (*it)[3].matched;
                const int to = ramp ? std::stoi((*it)[3], nullptr, 16) : from;
                for (int k = 0; k < (ramp ? length : 1); ++k) {
                    Cell& c = cellAt(row + k);
                    if (c.command)
                        Fail(l.number, "two effects on one row of channel " + m_channels[ch].name);
                    c.command = letter;
                    c.param = std::uint8_t(length > 1 ? from + (to - from) * k / (length - 1) : to);
                }
            }
            // row may end exactly at p.rows: in a 64-row pattern an event at row 60 of length 4 is
            // accepted, while length 5 makes cellAt(64) fail.
            row += length;
            if (row > p.rows) cellAt(row - 1);
        } else {
            Fail(l.number, "cannot read \"" + t + "\"");
        }
    }
}

// Instruments are built before patterns because drum grids read notes.front(), which only exists
// after the default note 48 is added below.
Module CCompiler::Build() {
    Module& mod = m_module;
    mod.channels = int(m_channels.size());
    for (const ChannelDef& c : m_channels) {
        mod.channelPan.push_back(std::uint8_t(c.pan));
        mod.channelVolume.push_back(std::uint8_t(c.volume));
    }

    for (InstrumentDef& d : m_instruments) {
        if (d.kind.empty()) Fail(d.line, "instrument " + d.id + " has no synth line");
        if (d.notes.empty()) d.notes.push_back(48);
        Instrument ins;
        ins.name = d.name;
        ins.nna = std::uint8_t(d.nna);
        ins.fadeout = std::uint16_t(d.fade);
        ins.globalVolume = std::uint8_t(d.globalVolume);
        ins.pan = d.pan;
        ins.cutoff = std::uint8_t(d.cutoff);
        ins.resonance = std::uint8_t(d.resonance);
        ins.volumeEnvelope = d.envelope;
        ins.panEnvelope = d.panEnvelope;
        ins.filterEnvelope = d.filterEnvelope;
        // Samples are appended in sorted note order from this index, which sampleMap turns into
        // 1-based sample numbers.
        const size_t first = mod.samples.size();
        for (int note : d.notes) {
            CSynthParams params(d.params);
            SynthResult r;
            try {
                // A synth error is reported at the instrument's directive line.
                r = Synthesise(d.kind, NoteHz(note), params);
            } catch (const std::runtime_error& e) {
                Fail(d.line, "instrument " + d.id + ": " + e.what());
            }
            Sample s;
            static const char* kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                           "F#", "G-", "G#", "A-", "A#", "B-"};
            // Note 61 gives "C#5".
            s.name = d.name + " " + kNames[note % 12] + std::to_string(note / 12);
            s.data = std::move(r.data);
            s.right = std::move(r.right);
            // Rate at which the rendered pitch sounds as C-5: at 44100 Hz rendered at note 48
            // (261.63 Hz) this gives 88200.
            s.c5speed = std::uint32_t(std::lround(r.rate * NoteHz(60) / r.frequency));
            s.volume = std::uint8_t(d.volume);
            s.loop = r.loop;
            s.loopStart = r.loopStart;
            s.loopEnd = r.loopEnd;
            s.vibratoSpeed = std::uint8_t(d.vibSpeed);
            s.vibratoDepth = std::uint8_t(d.vibDepth);
            s.vibratoSweep = std::uint8_t(d.vibSweep);
            mod.samples.push_back(std::move(s));
        }
        // Each note plays the sample made nearest to it.
        for (int n = 0; n < 120; ++n) {
            size_t best = 0;
            for (size_t i = 1; i < d.notes.size(); ++i)
                if (std::abs(d.notes[i] - n) < std::abs(d.notes[best] - n)) best = i;
            ins.noteMap[n] = std::uint8_t(n);
            ins.sampleMap[n] = std::uint8_t(first + best + 1);
        }
        mod.instruments.push_back(std::move(ins));
    }

    // Checked only after every instrument has been synthesised.
    if (m_channels.empty()) Fail(1, "no channels declared");
    std::map<std::string, int> index;
    for (const PatternDef& d : m_patterns) {
        Pattern p;
        p.name = d.name;
        p.rows = d.rows;
        p.cells.resize(size_t(d.rows) * mod.channels);
        // A channel without lines in this pattern keeps empty cells; each other channel restarts
        // at row 0 with fresh LineState.
        for (int ch = 0; ch < mod.channels; ++ch) {
            auto it = d.channels.find(m_channels[ch].name);
            if (it == d.channels.end()) continue;
            LineState st;
            st.transpose = d.transpose;
            int row = 0;
            for (const Line& l : it->second) CompileLine(d, l, ch, p, row, st);
        }
        // Applied after every channel is compiled, so the source cells are final. The destination
        // name was checked against the channels when its line was parsed.
        for (const auto& entry : d.echoes) {
            const std::string& name = entry.first;
            const EchoDef& echo = entry.second;
            auto src = std::find_if(m_channels.begin(), m_channels.end(),
                                    [&](auto& c) { return c.name == echo.source; });
            auto dst = std::find_if(m_channels.begin(), m_channels.end(),
                                    [&](auto& c) { return c.name == name; });
            if (src == m_channels.end()) Fail(echo.line, "no channel named " + echo.source);
            const int s = int(src - m_channels.begin()), t = int(dst - m_channels.begin());
            // Notes that would land past the last row are dropped. Note-offs and cuts are copied
            // too, effects are not, and a volume outside 0..64 leaves the destination volume
            // unchanged.
            for (int r = 0; r + echo.delay < p.rows; ++r) {
                const Cell& from = p.At(r, s, mod.channels);
                if (from.note == kNoNote) continue;
                Cell& to = p.At(r + echo.delay, t, mod.channels);
                to.note = from.note;
                to.instrument = from.instrument;
                if (from.volume >= 0 && from.volume <= 64)
                    to.volume = (from.volume * echo.percent + 50) / 100;
            }
        }
        // Patterns are stored in declaration order, including any the order never uses.
        index[d.name] = int(mod.patterns.size());
        mod.patterns.push_back(std::move(p));
    }
    if (m_order.empty()) Fail(1, "no order given");
    for (const auto& [line, name] : m_order) {
        auto it = index.find(name);
        if (it == index.end()) Fail(line, "no pattern named " + name);
        mod.orders.push_back(std::uint8_t(it->second));
    }
    if (!m_theme.empty()) {
        // Each mark is the first place of its pattern in the order.
        auto place = [&](const std::string& name) {
            for (size_t i = 0; i < m_order.size(); ++i)
                if (m_order[i].second == name) return int(i);
            Fail(m_themeLine, "pattern " + name + " is not in the order");
        };
        mod.themeOrder = place(m_theme);
        mod.returnOrder = place(m_return);
    }
    if (const std::string err = CheckModule(mod); !err.empty()) Fail(1, err);
    return mod;
}

}  // namespace

// Each call builds its own compiler, so no state is shared between scores.
Module CompileScore(const std::string& text, const std::string& fileName) {
    CCompiler c(text, fileName);
    return c.Build();
}

}  // namespace vexa::music
