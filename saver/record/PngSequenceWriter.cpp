/*
 * Writes a recording as a folder of PNG frames plus a WAV sound track. AddFrame hands each RGBA
 * buffer to a bounded CFrameQueue that has twice as many slots as there are workers. Worker
 * threads started by Open pop the frames, encode them with EncodePng into a buffer of their own,
 * write frame-NNNNN.png and return each pixel buffer for reuse. Sound goes straight to libsndfile
 * on the caller's thread. The first failure from any thread is kept under a mutex and aborts the
 * queue. Finish closes the queue, joins the workers and closes the WAV file.
 */
#include "PngSequenceWriter.h"

#include <sndfile.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vexa::record {

namespace {

// Where WriteToMemory appends: `size` counts the bytes written so far, while bytes->size() is the
// room already allocated. EncodePng trims the vector to `size` at the end.
struct PngOutput {
    std::vector<std::uint8_t>* bytes;
    std::size_t size;
};

void WriteToMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
    // Grown here rather than by a throwing call, which must not unwind
    // through libpng.
    if (out->size + length > out->bytes->size()) {
        // Doubles, or grows to exactly what is needed when that is more: with 4096 allocated, 4000
        // written and 200 arriving, it becomes 8192.
        const std::size_t want = std::max(out->bytes->size() * 2, out->size + length);
        try {
            out->bytes->resize(want);
        } catch (...) {
            // png_error longjmps back to EncodePng's setjmp, which frees libpng's state and
            // returns false.
            png_error(png, "out of memory");
        }
    }
    std::memcpy(out->bytes->data() + out->size, data, length);
    out->size += length;
}

// The output is in memory, so there is nothing to flush.
void FlushNothing(png_structp) {}

int WorkersFor(int asked) {
    if (asked > 0) return asked;
    // hardware_concurrency may report 0; the clamp yields 1 to 4 workers, so 8 processors give 4.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

}  // namespace

bool EncodePng(const std::uint8_t* rgbaBottomUp, int width, int height,
               std::vector<std::uint8_t>& png) {
    if (width <= 0 || height <= 0 || !rgbaBottomUp) return false;
    png_structp write = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!write) return false;
    png_infop info = png_create_info_struct(write);
    if (!info) {
        png_destroy_write_struct(&write, nullptr);
        return false;
    }
    // Each worker passes the same vector for every frame, so after the first frames it is usually
    // large enough already. It is only ever grown before encoding.
    if (png.size() < 4096) png.resize(4096);
    PngOutput out{&png, 0};
    // Every libpng error after this point longjmps here.
    if (setjmp(png_jmpbuf(write))) {
        png_destroy_write_struct(&write, &info);
        return false;
    }
    png_set_write_fn(write, &out, WriteToMemory, FlushNothing);
    png_set_IHDR(write, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_compression_level(write, 1);
    png_set_compression_strategy(write, Z_RLE);
    png_set_filter(write, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(write, info);
    // RGB in the file: libpng leaves out the fourth byte of each pixel.
    png_set_filler(write, 0, PNG_FILLER_AFTER);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // The input is bottom row first and a PNG is top row first, so rows go out from the last in
    // memory, at offset stride * (height - 1), down to the first.
    for (int y = height - 1; y >= 0; --y)
        png_write_row(write, const_cast<png_bytep>(rgbaBottomUp + stride * y));
    png_write_end(write, info);
    png_destroy_write_struct(&write, &info);
    // Trims the growth slack so that png.size() is the file's size.
    png.resize(out.size);
    return true;
}

CPngSequenceWriter::CPngSequenceWriter(std::string folder, int workers)
    : m_folder(std::move(folder)), m_workerCount(WorkersFor(workers)),
      m_queue(static_cast<std::size_t>(m_workerCount) * 2) {}

CPngSequenceWriter::~CPngSequenceWriter() {
    // Abort first, so that workers blocked in Pop wake and queued frames are dropped; joining
    // alone would wait for a Close that never comes.
    m_queue.Abort();
    Stop();
    if (m_wav) sf_close(m_wav);
}

bool CPngSequenceWriter::Open(const FrameFormat& format) {
    if (format.width <= 0 || format.height <= 0 || format.fps <= 0) {
        Fail("Can't record:\nseconds, frame rate and size must be positive.");
        return false;
    }
    std::error_code ec;
    // The error is ignored; the is_directory check decides, so a folder that already exists is
    // fine.
    std::filesystem::create_directories(m_folder, ec);
    if (ec || !std::filesystem::is_directory(m_folder)) {
        Fail("Can't create the folder for the recording:\n" + m_folder);
        return false;
    }
    m_format = format;
    // Workers start only once the folder exists. A non-empty m_workers marks the writer as open
    // until Finish's Stop clears it.
    for (int i = 0; i < m_workerCount; ++i) m_workers.emplace_back([this] { Work(); });
    return true;
}

std::string CPngSequenceWriter::SoundPath() const {
    return (std::filesystem::path(m_folder) / "sound.wav").string();
}

bool CPngSequenceWriter::StartSound(const SoundFormat& format) {
    // Refused before Open, after Finish and on a second call.
    if (m_workers.empty() || m_wav) return false;  // not open, or started already
    SF_INFO info{};
    info.samplerate = format.rate;
    info.channels = format.channels;
    // Samples always arrive as 16-bit shorts; libsndfile converts them when the file keeps
    // unsigned 8-bit PCM.
    info.format = SF_FORMAT_WAV | (format.bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    m_wav = sf_open(SoundPath().c_str(), SFM_WRITE, &info);
    if (!m_wav) {
        Fail("Can't write the sound track:\n" + SoundPath() + "\n(" + sf_strerror(nullptr) + ")");
        return false;
    }
    m_channels = format.channels;
    return true;
}

bool CPngSequenceWriter::AddSound(std::span<const std::int16_t> samples) {
    if (!m_wav) return false;
    // Counted in frames of all channels: 1470 stereo samples are 735 frames.
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(m_channels));
    if (sf_writef_short(m_wav, samples.data(), frames) != frames) {
        Fail("Can't write the sound track:\n" + SoundPath() + "\n(" + sf_strerror(m_wav) + ")");
        return false;
    }
    return true;
}

std::string CPngSequenceWriter::FramePath(long index) const {
    char name[32];
    // Frame 42 gives frame-00042.png; five digits are only a minimum, so frame 123456 gives
    // frame-123456.png.
    std::snprintf(name, sizeof name, "frame-%05ld.png", index);
    return (std::filesystem::path(m_folder) / name).string();
}

bool CPngSequenceWriter::AddFrame(std::vector<std::uint8_t>& rgbaBottomUp) {
    // Refused before Open and after Finish.
    if (m_workers.empty()) return false;  // not open, or finished
    const std::size_t size = static_cast<std::size_t>(m_format.width) * m_format.height * 4;
    // A 640 x 480 recording needs 1,228,800 bytes; a larger buffer passes, and only its first
    // width * height * 4 bytes are read.
    if (rgbaBottomUp.size() < size) {
        Fail("Can't write frame:\n" + FramePath(m_queue.Pushed()) +
             "\n(the picture is smaller than the recording)");
        // The abort stops the workers as well, so a failed recording ends without writing the
        // frames still queued.
        m_queue.Abort();
        return false;
    }
    // Blocks while the queue is full, and swaps a spare or empty buffer into the caller's vector.
    return m_queue.Push(rgbaBottomUp);
}

void CPngSequenceWriter::Work() {
    CFrameQueue::Item item;
    // Reused for every frame this worker encodes.
    std::vector<std::uint8_t> png;
    while (m_queue.Pop(item)) {
        const std::string path = FramePath(item.index);
        std::string reason;
        if (!EncodePng(item.pixels.data(), m_format.width, m_format.height, png)) {
            reason = "the picture could not be encoded";
        } else if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
            const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
            // Saved before fclose, which may change errno; a failed fclose after a complete write
            // reports fclose's own errno.
            const int writeError = errno;
            if (std::fclose(file) != 0 || !written)
                reason = std::strerror(written ? errno : writeError);
        } else {
            reason = std::strerror(errno);
        }
        // Returned before any exit, so the buffer is reused whether or not the frame was written.
        m_queue.Recycle(std::move(item.pixels));
        if (!reason.empty()) {
            Fail("Can't write frame:\n" + path + "\n(" + reason + ")");
            // Makes the other workers and the next AddFrame stop as well.
            m_queue.Abort();
            return;
        }
    }
}

void CPngSequenceWriter::Fail(const std::string& error) {
    std::lock_guard lock(m_errorMutex);
    if (m_error.empty()) m_error = error;  // the first failure is the cause
}

void CPngSequenceWriter::Stop() {
    // Each worker returns once Pop fails, after a Close has drained the queue or after an Abort.
    for (std::thread& t : m_workers) t.join();
    m_workers.clear();
}

bool CPngSequenceWriter::Finish() {
    // Close, not Abort: the workers write every queued frame before Pop fails.
    m_queue.Close();
    Stop();
    // The sound track's header tells its length once the file is closed.
    if (m_wav) {
        const int closed = sf_close(m_wav);
        m_wav = nullptr;
        // sf_close also writes the WAV header, which tells the track's length.
        if (closed != 0)
            Fail("Can't write the sound track:\n" + SoundPath() + "\n(" + sf_error_number(closed) +
                 ")");
    }
    // Reports a failure from any thread, including one that happened during an earlier call.
    return Error().empty();
}

std::string CPngSequenceWriter::Error() const {
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

}  // namespace vexa::record
