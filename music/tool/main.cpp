// vexa-score: turns a score into an Impulse Tracker module and an MO3 file.
//
//   vexa-score SCORE [--it FILE] [--mo3 FILE] [--mo3-raw FILE] [--info]
//
// Files are written whole or not at all (a temporary file, then a rename).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "Module.h"
#include "Score.h"

namespace fs = std::filesystem;
using namespace vexa::music;

namespace {

// Writes the bytes to PATH.part and then renames that over PATH, so PATH is either replaced whole
// or left as it was. It returns false after printing the reason.
bool WriteWhole(const std::string& path, const std::vector<std::uint8_t>& data) {
    const std::string temp = path + ".part";
    {
        // The stream lives in its own block so that the file is closed before the rename below.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        // A stream that failed to open or to write also fails the flush, so this one check covers
        // all three.
        if (!out.flush()) {
            std::cerr << "vexa-score: cannot write " << temp << "\n";
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        std::cerr << "vexa-score: cannot rename " << temp << " to " << path << ": " << ec.message()
                  << "\n";
        // The temporary is removed after a failed rename. The reused error code from the removal
        // is ignored.
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// Exit status 2 means the command line was wrong. The help option prints the same text but exits
// with 0.
int Usage() {
    std::cerr << "usage: vexa-score SCORE [--it FILE] [--mo3 FILE] [--mo3-raw FILE] [--info]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string score, it, mo3, mo3Raw;
    bool info = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option into `to` and moves past it. Returns false when the
        // option is the last argument.
        auto value = [&](std::string& to) {
            if (i + 1 >= argc) return false;
            to = argv[++i];
            return true;
        };
        if (a == "--it") {
            if (!value(it)) return Usage();
        } else if (a == "--mo3") {
            if (!value(mo3)) return Usage();
        } else if (a == "--mo3-raw") {
            if (!value(mo3Raw)) return Usage();
        } else if (a == "--info") {
            info = true;
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (score.empty() && a[0] != '-') {
            score = a;
        } else {
            return Usage();
        }
    }
    if (score.empty()) return Usage();

    std::ifstream in(score, std::ios::binary);
    if (!in) {
        std::cerr << "vexa-score: cannot read " << score << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        const Module m = CompileScore(text.str(), score);
        std::vector<std::uint8_t> mo3Data;
        // The IT file is written first, and a failure there stops before any MO3 output is made.
        if (!it.empty() && !WriteWhole(it, WriteIt(m))) return 1;
        // The MO3 bytes are built once when either --mo3 or --info needs them, since --info
        // reports their size.
        if (!mo3.empty() || info) mo3Data = WriteMo3(m);
        if (!mo3.empty() && !WriteWhole(mo3, mo3Data)) return 1;
        if (!mo3Raw.empty() && !WriteWhole(mo3Raw, WriteMo3(m, Mo3Samples::Raw))) return 1;
        if (info) {
            size_t frames = 0;
            // Counts points in both channels. The byte total doubles this because each point is 16
            // bits.
            for (const Sample& s : m.samples) frames += s.data.size() + s.right.size();
            // Distinct pattern numbers in the order list: for example, orders 0,1,0,2 give 3 used
            // of an order of 4.
            std::set<std::uint8_t> used(m.orders.begin(), m.orders.end());
            std::cout << m.title << ": " << m.channels << " channels, " << m.patterns.size()
                      << " patterns (" << used.size() << " in the order of " << m.orders.size()
                      << "), " << m.instruments.size() << " instruments, " << m.samples.size()
                      << " samples (" << frames * 2 << " bytes of PCM), MO3 " << mo3Data.size()
                      << " bytes\n";
            if (m.themeOrder >= 0)
                std::cout << "theme: order " << m.themeOrder << ", return: order "
                          << m.returnOrder << ", " << int(m.rowsPerBeat) << " rows a beat, "
                          << int(m.rowsPerMeasure) << " rows a bar\n";
            for (const Sample& s : m.samples) {
                // Left and right channels are packed as one run. Both PackMo3Delta variants are
                // tried and the smaller size is reported.
                std::vector<std::int16_t> pcm = s.data;
                pcm.insert(pcm.end(), s.right.begin(), s.right.end());
                const size_t packed =
                    std::min(PackMo3Delta(pcm, false).size(), PackMo3Delta(pcm, true).size());
                std::cout << "  " << s.name << ": " << s.data.size()
                          << (s.right.empty() ? " points" : " stereo points") << " at C-5 "
                          << s.c5speed << " Hz, " << packed << " bytes packed\n";
            }
        }
    } catch (const CScoreError& e) {
        // A score error's message is printed as it stands, while other errors are prefixed with
        // the tool and score name.
        std::cerr << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "vexa-score: " << score << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
