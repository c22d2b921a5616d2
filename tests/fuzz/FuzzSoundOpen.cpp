// Any bytes as a music file, opened as a module and as a stream the way the
// sound library opens a playlist entry, then decoded for a while: a file is
// played or refused, never a fault.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Decoder.h"

namespace {

std::string g_dir;  // the target's own folder, removed as it ends
std::string g_file;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "sound fuzz: %s\n", what);
        __builtin_trap();
    }
}

void Play(vexa::sound::IDecoder& decoder, bool mono) {
    Check(decoder.Rate() > 0, "no rate");
    Check(decoder.Channels() == (mono ? 1 : 2), "wrong channel count");
    std::vector<std::int16_t> out(static_cast<std::size_t>(vexa::sound::kMaxReadFrames) * 2);
    // A few blocks: enough to reach the sample data of a small file.
    for (int block = 0; block < 16; ++block) {
        const int n = decoder.Read(out.data(), vexa::sound::kMaxReadFrames);
        Check(n >= 0 && n <= vexa::sound::kMaxReadFrames, "read beyond the request");
        if (n == 0) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/vexa-fuzz-sound-XXXXXX";
    if (!mkdtemp(dir)) return 0;
    g_dir = dir;
    g_file = g_dir + "/input";
    std::atexit([] { std::filesystem::remove_all(g_dir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(g_file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const bool mono = size % 2 == 1;
    const std::atomic<bool> cancel{false};
    std::string error;
    const unsigned flags = size % 3 == 0 ? 0x92u : 0x12u;  // play once, ramping; 3D renders mono
    if (auto module = vexa::sound::OpenModule(g_file.c_str(), 44100, mono || flags & 0x80u, flags,
                                              &cancel, &error))
        Play(*module, mono || flags & 0x80u);
    else
        Check(!error.empty(), "a module refused without a reason");
    error.clear();
    if (auto stream = vexa::sound::OpenStream(g_file.c_str(), mono, &cancel, &error))
        Play(*stream, mono || stream->Channels() == 1);
    else
        Check(!error.empty(), "a stream refused without a reason");
    return 0;
}
