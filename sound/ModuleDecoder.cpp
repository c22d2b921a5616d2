#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>
#include <streambuf>
#include <vector>

#include "Decoder.h"
#include "FileSource.h"
#include "SampleFormat.h"
#include "VexaSound.h"

namespace vexa::sound {
namespace {

// std::istream access to a CFileSource, for libopenmpt's stream constructor.
class CSourceBuf : public std::streambuf {
public:
    explicit CSourceBuf(CFileSource& source) : m_source(source) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::int64_t n = m_source.Read(m_buffer, sizeof m_buffer);
        if (n <= 0) return traits_type::eof();
        setg(m_buffer, m_buffer, m_buffer + n);
        return traits_type::to_int_type(*gptr());
    }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        const std::int64_t current = m_source.Tell() - (egptr() - gptr());
        std::int64_t target = off;
        if (dir == std::ios_base::cur) target = current + off;
        else if (dir == std::ios_base::end) target = m_source.Size() + off;
        if (target < 0 || target > m_source.Size()) return pos_type(off_type(-1));
        m_source.Seek(target, SEEK_SET);
        setg(m_buffer, m_buffer, m_buffer);
        return pos_type(target);
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    CFileSource& m_source;
    char m_buffer[16384];
};

// The file, its stream and the log, kept with the module: the module is never
// left reading from a stream that is gone.
struct CModuleInput {
    CFileSource source;
    CSourceBuf buffer{source};
    std::istream stream{&buffer};
    std::ostream quiet{nullptr};  // libopenmpt's warnings are of no use to a show
};

class CModuleDecoder final : public IDecoder {
public:
    CModuleDecoder(std::unique_ptr<CModuleInput> input, std::unique_ptr<openmpt::module> module,
                   int rate, int channels)
        : m_input(std::move(input)),
          m_module(std::move(module)),
          m_rate(rate),
          m_channels(channels),
          m_float(static_cast<size_t>(kMaxReadFrames) * channels) {}

    int Rate() const override { return m_rate; }
    int Channels() const override { return m_channels; }

    int Read(std::int16_t* out, int frames) override {
        if (frames > kMaxReadFrames) frames = kMaxReadFrames;
        std::size_t n = 0;
        try {
            n = m_channels == 1 ? m_module->read(m_rate, frames, m_float.data())
                                : m_module->read_interleaved_stereo(m_rate, frames, m_float.data());
        } catch (...) {
            return 0;  // a module that fails while playing has ended
        }
        ConvertFrames(m_float.data(), m_channels, static_cast<int>(n), out, m_channels);
        return static_cast<int>(n);
    }

    bool Seek(double seconds) override {
        try {
            // libopenmpt moves to the start of a row near `seconds`, which
            // may lie after it: then to a row before. The rest of the way is
            // played into nothing (a row or so), so the track goes on at the
            // very sample.
            double target = seconds;
            double at = m_module->set_position_seconds(target);
            for (int i = 0; i < 8 && at > seconds && target > 0.0; ++i) {
                target = std::max(0.0, target - (at - seconds) - 0.01 * (1 << i));
                at = m_module->set_position_seconds(target);
            }
            std::int64_t skip = std::llround((seconds - at) * m_rate);
            skip = std::min<std::int64_t>(skip, std::int64_t(kMaxSkipSeconds) * m_rate);
            while (skip > 0) {
                const int chunk = static_cast<int>(std::min<std::int64_t>(skip, kMaxReadFrames));
                const std::size_t n =
                    m_channels == 1
                        ? m_module->read(m_rate, chunk, m_float.data())
                        : m_module->read_interleaved_stereo(m_rate, chunk, m_float.data());
                if (n == 0) break;
                skip -= static_cast<std::int64_t>(n);
            }
        } catch (...) {
            return false;
        }
        return true;
    }

private:
    static constexpr int kMaxSkipSeconds = 30;

    std::unique_ptr<CModuleInput> m_input;
    std::unique_ptr<openmpt::module> m_module;
    int m_rate;
    int m_channels;
    std::vector<float> m_float;
};

}  // namespace

std::unique_ptr<IDecoder> OpenModule(const char* path, int rate, bool mono, unsigned flags,
                                     const std::atomic<bool>* cancel, std::string* error) {
    auto input = std::make_unique<CModuleInput>();
    CFileSource& source = input->source;
    if (!source.Open(path, cancel, error)) return nullptr;
    if (source.Size() == 0) {
        if (error) *error = "empty file";
        return nullptr;
    }
    if (source.Size() > kMaxModuleBytes) {
        if (error) *error = kModuleTooLarge;
        return nullptr;
    }
    // A look at the header first: random data (or a huge file that is no
    // module) is turned away without reading all of it.
    std::vector<std::byte> head(openmpt::probe_file_header_get_recommended_size());
    const std::int64_t got = source.Read(head.data(), static_cast<std::int64_t>(head.size()));
    if (got <= 0 || source.Cancelled()) {
        if (error) *error = "cannot read the file";
        return nullptr;
    }
    const int probe = openmpt::probe_file_header(openmpt::probe_file_header_flags_default2,
                                                 head.data(), static_cast<std::size_t>(got),
                                                 static_cast<std::uint64_t>(source.Size()));
    if (probe == openmpt::probe_file_header_result_failure) {
        if (error) *error = "not a module";
        return nullptr;
    }
    source.Seek(0, SEEK_SET);

    std::unique_ptr<openmpt::module> module;
    try {
        module = std::make_unique<openmpt::module>(input->stream, input->quiet);
        module->set_repeat_count((flags & kMusicPlayOnce) ? 0 : -1);
        module->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH,
                                 (flags & kMusicRamp) ? -1 : 0);
        // A move within the track restores the notes that sound there too.
        module->ctl_set_boolean("seek.sync_samples", true);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
    if (source.Cancelled()) {
        if (error) *error = "cancelled";
        return nullptr;
    }
    return std::make_unique<CModuleDecoder>(std::move(input), std::move(module), rate, mono ? 1 : 2);
}

}  // namespace vexa::sound
