#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "Decoder.h"
#include "FileSource.h"
#include "SampleFormat.h"

namespace vexa::sound {
namespace {

sf_count_t VioLength(void* user) { return static_cast<CFileSource*>(user)->Size(); }
sf_count_t VioSeek(sf_count_t offset, int whence, void* user) {
    return static_cast<CFileSource*>(user)->Seek(offset, whence);
}
sf_count_t VioRead(void* ptr, sf_count_t count, void* user) {
    return static_cast<CFileSource*>(user)->Read(ptr, count);
}
sf_count_t VioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VioTell(void* user) { return static_cast<CFileSource*>(user)->Tell(); }

class CStreamDecoder final : public IDecoder {
public:
    CStreamDecoder(std::unique_ptr<CFileSource> source, SNDFILE* file, const SF_INFO& info,
                   bool mono)
        : m_source(std::move(source)),
          m_file(file),
          m_rate(info.samplerate),
          m_inChannels(info.channels),
          m_channels(mono || info.channels == 1 ? 1 : 2),
          m_float(static_cast<size_t>(kMaxReadFrames) * info.channels) {}

    ~CStreamDecoder() override { sf_close(m_file); }

    int Rate() const override { return m_rate; }
    int Channels() const override { return m_channels; }

    int Read(std::int16_t* out, int frames) override {
        if (m_ended) return 0;
        if (frames > kMaxReadFrames) frames = kMaxReadFrames;
        const sf_count_t n = sf_readf_float(m_file, m_float.data(), frames);
        // A short read or a decoder error ends the track (damaged MPEG data
        // ends this way); the length in the header is not trusted.
        if (n <= 0) {
            m_ended = true;
            return 0;
        }
        ConvertFrames(m_float.data(), m_inChannels, static_cast<int>(n), out, m_channels);
        return static_cast<int>(n);
    }

    bool Seek(double seconds) override {
        const auto frame = static_cast<sf_count_t>(std::llround(seconds * m_rate));
        if (frame < 0 || sf_seek(m_file, frame, SEEK_SET) < 0) return false;
        m_ended = false;
        return true;
    }

private:
    std::unique_ptr<CFileSource> m_source;
    SNDFILE* m_file;
    int m_rate;
    int m_inChannels;
    int m_channels;
    bool m_ended = false;
    std::vector<float> m_float;
};

}  // namespace

std::unique_ptr<IDecoder> OpenStream(const char* path, bool mono,
                                     const std::atomic<bool>* cancel, std::string* error) {
    auto source = std::make_unique<CFileSource>();
    if (!source->Open(path, cancel, error)) return nullptr;
    if (source->Size() == 0) {
        if (error) *error = "empty file";
        return nullptr;
    }
    // Virtual I/O so that an opening can be given up; libsndfile picks the
    // decoder from the data itself, so WAV data never reaches the MPEG one.
    SF_VIRTUAL_IO io{VioLength, VioSeek, VioRead, VioWrite, VioTell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, source.get());
    if (!file) {
        if (error) *error = sf_strerror(nullptr);
        return nullptr;
    }
    // 2^20 Hz is far above any real rate; such headers are damaged.
    if (info.channels < 1 || info.channels > 64 || info.samplerate < 1 ||
        info.samplerate > (1 << 20) || source->Cancelled()) {
        if (error) *error = source->Cancelled() ? "cancelled" : "unusable format";
        sf_close(file);
        return nullptr;
    }
    return std::make_unique<CStreamDecoder>(std::move(source), file, info, mono);
}

}  // namespace vexa::sound
