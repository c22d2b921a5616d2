// Loading the settings: the cost follows the entries present, not "Size".
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Settings.h"

namespace {

namespace fs = std::filesystem;

// A settings file in a directory of its own with `entries` playlist entries
// and the given "Size".
class SettingsFile {
public:
    // mkdtemp fills in the XXXXXX of pattern's own buffer and creates the directory; the file goes
    // two levels below it, and XDG_CONFIG_HOME is then overwritten to name that directory for the
    // rest of the process.
    SettingsFile(long long size, int entries) {
        std::string pattern = (fs::temp_directory_path() / "vexa-bench-XXXXXX").string();
        m_dir = mkdtemp(pattern.data());
        const fs::path file = m_dir / "Vexa Hardware" / "Vexa Saver.conf";
        fs::create_directories(file.parent_path());
        std::ofstream out(file);
        out << "[Playlist]\nSize=" << size << "\n";
        // Entries are numbered from 1, so entries 3 writes Entry1 to Entry3, each with its own
        // track path.
        for (int i = 1; i <= entries; ++i) out << "Entry" << i << "=/music/track " << i << ".xm\n";
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    ~SettingsFile() { fs::remove_all(m_dir); }

private:
    fs::path m_dir;
};

void LoadSettings(benchmark::State& state, long long size) {
    const int entries = static_cast<int>(state.range(0));
    // A negative size asks for a Size equal to the entry count: Arg(1000) in
    // BM_LoadSizeMatchingEntries writes Size=1000 and 1000 entries.
    const SettingsFile file(size < 0 ? entries : size, entries);
    for (auto _ : state) {
        Settings s;
        s.Load(true);
        benchmark::DoNotOptimize(s.Playlist.data());
    }
}

void BM_LoadSizeMatchingEntries(benchmark::State& state) { LoadSettings(state, -1); }
void BM_LoadHugeSize(benchmark::State& state) { LoadSettings(state, 2147483647); }

BENCHMARK(BM_LoadSizeMatchingEntries)->Arg(3)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadHugeSize)->Arg(3)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
