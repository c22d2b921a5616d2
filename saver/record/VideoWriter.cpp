/*
 * Encodes a recording into one MP4, Matroska or WebM file with FFmpeg. Open picks the first video
 * encoder in the container's list that opens and that the muxer takes, creates a hidden temporary
 * file beside the target and starts a worker thread. The worker converts the RGBA buffers queued
 * by AddFrame to BT.709 YUV 4:2:0, then encodes and muxes them. StartSound and AddSound encode
 * sound on the caller's thread through CSoundEncoder. Both threads write packets through Write
 * under m_muxMutex, and the first AddSound, AddFrame or Finish writes the header. Finish drains
 * the video, flushes the sound, writes the trailer and renames the temporary file onto the target;
 * otherwise the destructor deletes it.
 */
#include "VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

namespace fs = std::filesystem;

namespace vexa::record {

// What each kind of file holds, best encoder first. H.264 and AAC play
// everywhere; MPEG-4 part 2 is FFmpeg's own and always built.
struct CVideoWriter::Container {
    // Matched against VideoKindOf of the target to choose the entry.
    VideoKind kind;
    const char* format;  // FFmpeg's muxer
    // Encoder names tried in order; the first that opens and that the muxer accepts is used.
    std::vector<std::string> video;
    // Tried in the same order, for the probe in Open and again in StartSound.
    std::vector<std::string> sound;
};

namespace {

const std::vector<CVideoWriter::Container>& Containers();

// FFmpeg's text for a negative error code, for the messages Fail builds.
std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Encoder settings that favour speed at a quality fit for sharing: the
// recording should keep up with the show.
void TuneVideoEncoder(AVCodecContext* ctx, const std::string& name, const FrameFormat& f) {
    // Pixels a second, counted in 64 bits: 1920 x 1080 at 30 fps gives 62,208,000, and larger
    // formats can exceed int.
    const std::int64_t pixelRate = std::int64_t(f.width) * f.height * f.fps;
    // Names not handled here, such as libopenh264 and mpeg4 from the containers' lists, take the
    // plain bit rate below: 62,208,000 x 3 / 20 = 9,331,200 bits a second at 1080p30.
    if (name == "libx264") {
        av_opt_set(ctx->priv_data, "preset", "superfast", 0);
        av_opt_set(ctx->priv_data, "crf", "20", 0);
    } else if (name == "libvpx-vp9") {
        ctx->bit_rate = 0;  // constant quality
        av_opt_set(ctx->priv_data, "crf", "32", 0);
        av_opt_set(ctx->priv_data, "deadline", "realtime", 0);
        av_opt_set(ctx->priv_data, "cpu-used", "8", 0);
        av_opt_set(ctx->priv_data, "row-mt", "1", 0);
    } else if (name == "libvpx") {
        // At 1920 x 1080 and 30 fps: 62,208,000 / 8 = 7,776,000 bits a second.
        ctx->bit_rate = pixelRate / 8;  // the ceiling of its constant quality
        av_opt_set(ctx->priv_data, "crf", "10", 0);
        av_opt_set(ctx->priv_data, "deadline", "realtime", 0);
        av_opt_set(ctx->priv_data, "cpu-used", "8", 0);
    } else {
        // About 0.15 bits a pixel: clean for particles on black.
        ctx->bit_rate = pixelRate * 3 / 20;
    }
}

// The encoder `name` opened for `format`, or null with `reason` set.
AVCodecContext* OpenVideoEncoder(const std::string& name, const FrameFormat& format,
                                 bool globalHeader, std::string& reason) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    // The name of an audio encoder is refused like a missing one.
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) {
        reason = "this FFmpeg has no encoder " + name;
        return nullptr;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) {
        reason = "out of memory";
        return nullptr;
    }
    ctx->width = format.width;
    ctx->height = format.height;
    // A time base of one frame: a picture's pts is its frame index, as Work sets it.
    ctx->time_base = AVRational{1, format.fps};
    ctx->framerate = AVRational{format.fps, 1};
    ctx->sample_aspect_ratio = AVRational{1, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // The frames are converted with these very coefficients.
    ctx->color_range = AVCOL_RANGE_MPEG;
    ctx->colorspace = AVCOL_SPC_BT709;
    ctx->color_primaries = AVCOL_PRI_BT709;
    ctx->color_trc = AVCOL_TRC_BT709;
    ctx->thread_count = 0;  // as many threads as the encoder finds useful
    // Set when the muxer keeps codec headers in its own header, as Open learns from
    // AVFMT_GLOBALHEADER.
    if (globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    TuneVideoEncoder(ctx, name, format);
    // The private options were set on priv_data before this, so they take effect as the encoder
    // opens. On failure the context is freed and null returned.
    const int r = avcodec_open2(ctx, codec, nullptr);
    if (r < 0) {
        reason = name + ": " + AvError(r);
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

// The rate among the encoder's that suits `rate` best: itself, else the
// next higher, else the highest.
int SoundRateFor(const AVCodec* codec, int rate) {
    // No list means the encoder takes any rate. With rates {8000, 48000, 96000}, a rate of 44100
    // gives 48000; with {8000, 16000}, it gives 16000.
    if (!codec->supported_samplerates) return rate;
    int best = 0, highest = 0;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == rate) return rate;
        if (*r > rate && (best == 0 || *r < best)) best = *r;
        highest = std::max(highest, *r);
    }
    return best ? best : highest;
}

AVCodecContext* OpenSoundEncoder(const std::string& name, int rate, int channels, bool globalHeader,
                                 std::string& reason) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_AUDIO) {
        reason = "this FFmpeg has no encoder " + name;
        return nullptr;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) {
        reason = "out of memory";
        return nullptr;
    }
    ctx->sample_rate = SoundRateFor(codec, rate);
    ctx->time_base = AVRational{1, ctx->sample_rate};
    // The encoder's first listed sample format, which the resampler converts into; planar float
    // when the encoder lists none.
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&ctx->ch_layout, channels);
    // Per channel: stereo AAC gets 192,000 bits a second, and any other encoder 128,000.
    ctx->bit_rate = (name == "aac" ? 96000 : 64000) * channels;
    // FFmpeg's own Opus and Vorbis encoders count as experimental.
    ctx->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int r = avcodec_open2(ctx, codec, nullptr);
    if (r < 0) {
        reason = name + ": " + AvError(r);
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

}  // namespace

// Each frame's sound, resampled to the encoder's format and encoded in
// frames of the encoder's size; the packets go to `write` as they come.
class CSoundEncoder {
public:
    using Writer = std::function<int(AVPacket*)>;

    ~CSoundEncoder() {
        // The sample buffer is one allocation behind m_buffer[0] plus the array of plane pointers;
        // the samples are freed first, then the array.
        if (m_buffer) av_freep(&m_buffer[0]);
        av_freep(&m_buffer);
        av_audio_fifo_free(m_fifo);
        swr_free(&m_resampler);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_encoder);
    }

    bool Open(const SoundFormat& format, const std::vector<std::string>& encoders,
              bool globalHeader, std::string& reason) {
        m_channels = format.channels;
        m_rate = format.rate;
        // The first encoder in the list that opens wins; when none does, `reason` keeps the last
        // failure.
        for (const std::string& name : encoders) {
            m_encoder = OpenSoundEncoder(name, format.rate, format.channels, globalHeader, reason);
            if (m_encoder) {
                m_name = name;
                break;
            }
        }
        if (!m_encoder) return false;
        AVChannelLayout in{};
        av_channel_layout_default(&in, format.channels);
        // Converts interleaved 16-bit sound at the show's rate and default layout into the
        // encoder's format, rate and layout.
        const int r = swr_alloc_set_opts2(&m_resampler, &m_encoder->ch_layout,
                                          m_encoder->sample_fmt, m_encoder->sample_rate, &in,
                                          AV_SAMPLE_FMT_S16, format.rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        if (r < 0 || swr_init(m_resampler) < 0) {
            reason = "the sound cannot be resampled";
            return false;
        }
        // Encoders that take frames of any size report 0, and they get 1024.
        m_frameSize = m_encoder->frame_size > 0 ? m_encoder->frame_size : 1024;
        m_fifo = av_audio_fifo_alloc(m_encoder->sample_fmt, m_encoder->ch_layout.nb_channels,
                                     m_frameSize * 2);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_fifo || !m_frame || !m_packet) {
            reason = "out of memory";
            return false;
        }
        return true;
    }

    AVCodecContext* Encoder() const { return m_encoder; }
    const std::string& Name() const { return m_name; }

    // `frames` sample frames of interleaved 16-bit sound; 0 or an FFmpeg error.
    int Add(const std::int16_t* samples, int frames, const Writer& write) {
        // Interleaved sound is a single plane.
        const std::uint8_t* in[] = {reinterpret_cast<const std::uint8_t*>(samples)};
        int r = Resample(in, frames);
        while (r >= 0 && av_audio_fifo_size(m_fifo) >= m_frameSize) r = Encode(m_frameSize, write);
        return r < 0 ? r : 0;
    }

    // The end of the track: what the resampler and the buffer still hold,
    // then the encoder's last packets.
    int Finish(const Writer& write) {
        // A null input flushes the samples that the resampler still delays.
        int r = Resample(nullptr, 0);
        while (r >= 0 && av_audio_fifo_size(m_fifo) > 0)
            r = Encode(std::min(av_audio_fifo_size(m_fifo), m_frameSize), write);
        // A null frame starts the encoder's draining; Drain then reads packets until AVERROR_EOF.
        if (r >= 0) r = avcodec_send_frame(m_encoder, nullptr);
        if (r >= 0) r = Drain(write);
        return r < 0 ? r : 0;
    }

private:
    int Resample(const std::uint8_t** in, int frames) {
        // An upper bound on the output of this conversion, counting the samples the resampler
        // still holds.
        const int room = swr_get_out_samples(m_resampler, frames);
        if (room < 0) return room;
        // Regrown only when a call needs more room than ever before, so steady calls allocate
        // nothing. The old contents are not needed, since each call moves its output into the
        // FIFO.
        if (room > m_capacity) {
            if (m_buffer) av_freep(&m_buffer[0]);
            av_freep(&m_buffer);
            m_capacity = 0;
            if (av_samples_alloc_array_and_samples(&m_buffer, nullptr,
                                                   m_encoder->ch_layout.nb_channels, room,
                                                   m_encoder->sample_fmt, 0) < 0)
                return AVERROR(ENOMEM);
            m_capacity = room;
        }
        const int out = swr_convert(m_resampler, m_buffer, m_capacity, in, frames);
        // A short write means the FIFO could not grow.
        if (out > 0 && av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(m_buffer), out) < out)
            return AVERROR(ENOMEM);
        return out;
    }

    int Encode(int samples, const Writer& write) {
        // Drops the previous frame's buffer, which the encoder may still reference, so that the
        // samples go into a fresh buffer below.
        av_frame_unref(m_frame);
        m_frame->nb_samples = samples;
        m_frame->format = m_encoder->sample_fmt;
        m_frame->sample_rate = m_encoder->sample_rate;
        av_channel_layout_copy(&m_frame->ch_layout, &m_encoder->ch_layout);
        int r = av_frame_get_buffer(m_frame, 0);
        if (r < 0) return r;
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->data), samples);
        // Timestamps count samples, matching the time base 1/sample_rate: after two frames of
        // 1024, pts is 2048.
        m_frame->pts = m_pts;
        m_pts += samples;
        r = avcodec_send_frame(m_encoder, m_frame);
        return r < 0 ? r : Drain(write);
    }

    int Drain(const Writer& write) {
        for (;;) {
            const int r = avcodec_receive_packet(m_encoder, m_packet);
            // EAGAIN means the encoder wants more input, and EOF means it is drained after a
            // flush; neither is a failure.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
            if (r < 0) return r;
            const int written = write(m_packet);
            if (written < 0) return written;
        }
    }

    int m_channels = 0;
    int m_rate = 0;
    AVCodecContext* m_encoder = nullptr;
    std::string m_name;
    SwrContext* m_resampler = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    // The resampler's output planes, m_capacity samples each.
    std::uint8_t** m_buffer = nullptr;
    int m_capacity = 0;
    int m_frameSize = 0;
    // The next frame's pts, in samples since the start of the track.
    std::int64_t m_pts = 0;
};

namespace {

// The file mode a newly created file gets: 0666 less the process's umask
// (read without changing it, which other threads might see).
mode_t NewFileMode() {
    // 022 stands when /proc cannot be read or shows no Umask line.
    mode_t mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "Umask:", 6) == 0) mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
        std::fclose(status);
    }
    return 0666 & ~mask;
}

const std::vector<CVideoWriter::Container>& Containers() {
    // The order of each list is the order in which encoders are tried.
    static const std::vector<CVideoWriter::Container> list = {
        {VideoKind::Mp4, "mp4", {"libx264", "libopenh264", "mpeg4"}, {"aac"}},
        {VideoKind::Matroska, "matroska", {"libx264", "libopenh264", "mpeg4"}, {"aac", "libopus"}},
        {VideoKind::WebM, "webm", {"libvpx-vp9", "libvpx"}, {"libopus", "opus", "libvorbis"}},
    };
    return list;
}

}  // namespace

CVideoWriter::CVideoWriter(std::string path) : m_path(std::move(path)) {
    const std::optional<VideoKind> kind = VideoKindOf(m_path);
    // An extension that no container matches leaves m_container null, and Open fails on it.
    for (const auto& c : Containers())
        if (kind == c.kind) m_container = &c;
    if (m_container) {
        m_videoEncoders = m_container->video;
        m_soundEncoders = m_container->sound;
    }
}

CVideoWriter::~CVideoWriter() {
    // Abort wakes the worker and drops what is queued, so the join waits neither on frames nor on
    // a Close that never comes.
    m_queue.Abort();
    Stop();
    if (m_out) {
        // Finish's avio_closep nulls pb, so the file is closed here only when Finish did not get
        // that far.
        if (m_out->pb) avio_closep(&m_out->pb);
        avformat_free_context(m_out);
    }
    m_sound.reset();
    av_packet_free(&m_packet);
    av_frame_free(&m_picture);
    sws_freeContext(m_scaler);
    avcodec_free_context(&m_encoder);
    // Unfinished: the file being made goes; an earlier file of the name stays.
    if (!m_partPath.empty()) unlink(m_partPath.c_str());
}

// Replaces the container's lists. It must come before Open and StartSound, which read them.
void CVideoWriter::SetEncoders(std::vector<std::string> video, std::vector<std::string> audio) {
    m_videoEncoders = std::move(video);
    m_soundEncoders = std::move(audio);
}

void CVideoWriter::Fail(const std::string& reason) {
    std::lock_guard lock(m_errorMutex);
    // Only the first failure is kept, wrapped with the target's path.
    if (m_error.empty()) m_error = "Can't write the video file:\n" + m_path + "\n(" + reason + ")";
}

std::string CVideoWriter::Error() const {
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

bool CVideoWriter::Open(const FrameFormat& format) {
    if (!m_container) {
        Fail("it does not end in .mp4, .mkv or .webm");
        return false;
    }
    if (format.width <= 0 || format.height <= 0 || format.fps <= 0) {
        Fail("seconds, frame rate and size must be positive");
        return false;
    }
    // 4:2:0 pictures, as every player takes them, have even sides.
    if (format.width % 2 != 0 || format.height % 2 != 0) {
        // A size of 1366 x 768 passes, and 1365 x 768 fails.
        Fail("a video needs an even width and height, not " + std::to_string(format.width) + "x" +
             std::to_string(format.height));
        return false;
    }
    m_format = format;
    // Quiets FFmpeg's log for the whole process; failures reach the user through Fail instead.
    av_log_set_level(AV_LOG_ERROR);

    // The file is made under a hidden name beside the target, which proves
    // the place writable before anything is rendered; the finished file
    // takes the target's name with a rename.
    const fs::path target(m_path);
    fs::path parent = target.parent_path();
    if (parent.empty()) parent = ".";
    std::error_code ec;
    // A failure here is left for mkstemp to report.
    fs::create_directories(parent, ec);
    // For out/clip.mp4 this is out/.clip.mp4.vexa-XXXXXX. mkstemp replaces the X's and creates the
    // file readable and writable by its owner alone, which is why Finish sets the mode.
    std::string part = (parent / ("." + target.filename().string() + ".vexa-XXXXXX")).string();
    const int fd = mkstemp(part.data());
    if (fd < 0) {
        Fail(std::strerror(errno));
        return false;
    }
    // Only the name is kept; avio_open opens the file again below.
    close(fd);
    m_partPath = part;

    const AVOutputFormat* muxer = av_guess_format(m_container->format, nullptr, nullptr);
    if (!muxer) {
        Fail(std::string("this FFmpeg cannot write ") + m_container->format + " files");
        return false;
    }
    // Both the video and the sound encoder must know whether the container keeps their headers.
    const bool globalHeader = (muxer->flags & AVFMT_GLOBALHEADER) != 0;
    std::string reason = "no video encoder to try";
    for (const std::string& name : m_videoEncoders) {
        m_encoder = OpenVideoEncoder(name, format, globalHeader, reason);
        // avformat_query_codec answers 1 when the muxer can store the codec, 0 when it cannot and
        // a negative value when it cannot tell. Only a plain 0 rejects the encoder and moves on to
        // the next name.
        if (m_encoder &&
            avformat_query_codec(muxer, m_encoder->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
            reason = name + " does not go into " + m_container->format + " files";
            avcodec_free_context(&m_encoder);
        }
        if (m_encoder) {
            m_videoEncoderName = name;
            break;
        }
    }
    if (!m_encoder) {
        Fail(reason);
        return false;
    }
    // The sound encoder opens in StartSound, when the track's format is
    // known; one that cannot open at all fails the recording now.
    bool soundOk = false;
    for (const std::string& name : m_soundEncoders) {
        // A probe at 44100 Hz stereo, freed at once, that proves some sound encoder works.
        // StartSound opens the real one for the track's own format, from the same list.
        if (AVCodecContext* probe = OpenSoundEncoder(name, 44100, 2, globalHeader, reason)) {
            avcodec_free_context(&probe);
            soundOk = true;
            break;
        }
    }
    if (!soundOk) {
        Fail(m_soundEncoders.empty() ? "no sound encoder to try" : reason);
        return false;
    }

    // The muxer writes into the temporary file, never into the target.
    if (avformat_alloc_output_context2(&m_out, muxer, nullptr, m_partPath.c_str()) < 0 || !m_out) {
        Fail("out of memory");
        return false;
    }
    m_pictures = avformat_new_stream(m_out, nullptr);
    if (!m_pictures || avcodec_parameters_from_context(m_pictures->codecpar, m_encoder) < 0) {
        Fail("out of memory");
        return false;
    }
    // Only a request: avformat_write_header may pick another time base for the stream, which is
    // why Write rescales every packet.
    m_pictures->time_base = m_encoder->time_base;
    m_pictures->avg_frame_rate = m_encoder->framerate;
    m_pictures->r_frame_rate = m_encoder->framerate;
    const int r = avio_open(&m_out->pb, m_partPath.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) {
        Fail(AvError(r));
        return false;
    }

    // RGBA in: read back and converted at the least cost, and the very
    // pictures RGB gives (bench/ColourBench.cpp).
    m_scaler =
        sws_getContext(format.width, format.height, AV_PIX_FMT_RGBA, format.width, format.height,
                       AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    m_picture = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_scaler || !m_picture || !m_packet) {
        Fail("out of memory");
        return false;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Source range 1 is full-range RGB and destination range 0 is limited YUV, matching the
    // encoder's AVCOL_RANGE_MPEG. A brightness of 0 and a contrast and saturation of 1<<16 (1.0 in
    // 16.16 fixed point) leave the picture unchanged.
    sws_setColorspaceDetails(m_scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = format.width;
    m_picture->height = format.height;
    // One picture, reused for every frame; Work makes it writable again before each one.
    if (av_frame_get_buffer(m_picture, 0) < 0) {
        Fail("out of memory");
        return false;
    }
    // Started last, once all the state the worker reads exists. A joinable m_worker is what later
    // calls take as the sign of an opened writer.
    m_worker = std::thread([this] { Work(); });
    return true;
}

bool CVideoWriter::StartSound(const SoundFormat& format) {
    // The sound stream must exist before avformat_write_header. It is refused before Open, once
    // the header is out, and a second time.
    if (!m_out || m_headerWritten || m_sound) {
        Fail("the sound track comes before the first frame, once");
        return false;
    }
    if (format.rate <= 0 || format.channels <= 0) {
        Fail("the sound has no rate or no channels");
        return false;
    }
    auto sound = std::make_unique<CSoundEncoder>();
    std::string reason;
    if (!sound->Open(format, m_soundEncoders, (m_out->oformat->flags & AVFMT_GLOBALHEADER) != 0,
                     reason)) {
        Fail(reason);
        return false;
    }
    m_track = avformat_new_stream(m_out, nullptr);
    // The stream takes the encoder's parameters, including any extradata a global header needs.
    if (!m_track || avcodec_parameters_from_context(m_track->codecpar, sound->Encoder()) < 0) {
        Fail("out of memory");
        return false;
    }
    m_track->time_base = sound->Encoder()->time_base;
    m_soundEncoderName = sound->Name();
    m_sound = std::move(sound);
    return true;
}

bool CVideoWriter::BeginFile() {
    std::lock_guard lock(m_muxMutex);
    // Called by AddSound, AddFrame and Finish: the first call writes the header and the rest
    // return at once. After it, no stream can be added.
    if (m_headerWritten) return true;
    AVDictionary* options = nullptr;
    // The index at the front: the file plays while it is still downloading.
    if (std::string(m_container->format) == "mp4")
        av_dict_set(&options, "movflags", "+faststart", 0);
    // The muxer takes the options it knows out of the dictionary; what remains is freed.
    const int r = avformat_write_header(m_out, &options);
    av_dict_free(&options);
    if (r < 0) {
        Fail(AvError(r));
        return false;
    }
    m_headerWritten = true;
    return true;
}

int CVideoWriter::Write(AVPacket* packet, AVStream* stream, AVRational timeBase) {
    packet->stream_index = stream->index;
    // From the encoder's time base to the one the muxer chose: video pts 90 in 1/30 is 3 s, which
    // becomes 3000 in a time base of 1/1000.
    av_packet_rescale_ts(packet, timeBase, stream->time_base);
    // Both streams in order of time, for players that read the file front
    // to back: the muxer holds each packet until the other stream catches up.
    std::lock_guard lock(m_muxMutex);
    // Video packets come from the worker and sound packets from the caller's thread, hence the
    // lock.
    return av_interleaved_write_frame(m_out, packet);
}

bool CVideoWriter::AddSound(std::span<const std::int16_t> samples) {
    // Refused without StartSound, before Open, after any failure, or when the header cannot be
    // written. A message is added only when no earlier failure explains it, and the abort stops
    // the worker.
    if (!m_sound || !m_worker.joinable() || !Error().empty() || !BeginFile()) {
        if (Error().empty()) Fail("the sound track was not started");
        m_queue.Abort();
        return false;
    }
    // Counted by the channels of the encoder's layout, which was made for the format's channel
    // count: 1470 stereo samples are 735 frames.
    const int frames = static_cast<int>(samples.size() / static_cast<std::size_t>(m_sound->Encoder()->ch_layout.nb_channels));
    // Encoded right here, on the caller's thread.
    const int r = m_sound->Add(samples.data(), frames, [&](AVPacket* p) {
        return Write(p, m_track, m_sound->Encoder()->time_base);
    });
    if (r < 0) {
        Fail(m_soundEncoderName + ": " + AvError(r));
        m_queue.Abort();
        return false;
    }
    return true;
}

bool CVideoWriter::AddFrame(std::vector<std::uint8_t>& rgbaBottomUp) {
    // The first frame writes the header, and from then on StartSound is refused.
    if (!m_worker.joinable() || !BeginFile()) {
        m_queue.Abort();
        return false;
    }
    // 1920 x 1080 needs 8,294,400 bytes; a larger buffer passes, and only that much of it is read.
    if (rgbaBottomUp.size() < static_cast<std::size_t>(m_format.width) * m_format.height * 4) {
        Fail("a picture is smaller than the recording");
        m_queue.Abort();
        return false;
    }
    // Blocks while the queue is full; false once it is aborted or closed.
    return m_queue.Push(rgbaBottomUp);
}

bool CVideoWriter::Encode(AVFrame* frame) {
    // A null frame flushes the encoder, and the loop then ends on AVERROR_EOF.
    int r = avcodec_send_frame(m_encoder, frame);
    while (r >= 0) {
        r = avcodec_receive_packet(m_encoder, m_packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) break;
        // Every picture lasts one frame; the file's length comes out exact.
        if (m_packet->duration == 0) m_packet->duration = 1;
        r = Write(m_packet, m_pictures, m_encoder->time_base);
        if (r < 0) {
            Fail(AvError(r));
            return false;
        }
    }
    // Reached only when sending or receiving failed.
    Fail(m_videoEncoderName + ": " + AvError(r));
    return false;
}

void CVideoWriter::Work() {
    CFrameQueue::Item item;
    // Bytes per row: 7680 for a width of 1920.
    const int stride = m_format.width * 4;
    while (m_queue.Pop(item)) {
        // The encoder may still hold the last picture: never draw into it.
        bool ok = av_frame_make_writable(m_picture) >= 0;
        if (ok) {
            // Rows come bottom first: start at the top one and step backwards.
            const std::uint8_t* top =
                item.pixels.data() + std::size_t(stride) * (m_format.height - 1);
            // A negative stride from the last row in memory, which is the picture's top, makes
            // sws_scale read upward through the buffer. At 1920 x 1080 it starts 7680 x 1079 bytes
            // in.
            const int strides[] = {-stride};
            sws_scale(m_scaler, &top, strides, 0, m_format.height, m_picture->data,
                      m_picture->linesize);
            // The frame index is the pts: at 30 fps, frame 90 shows at 3 s.
            m_picture->pts = item.index;
            ok = Encode(m_picture);
        } else {
            Fail("out of memory");
        }
        // Returned before any exit, whether the frame failed or not.
        m_queue.Recycle(std::move(item.pixels));
        if (!ok) {
            // Stops the caller's AddFrame as well.
            m_queue.Abort();
            return;
        }
    }
    if (Error().empty()) Encode(nullptr);  // closed: the encoder's last pictures
}

void CVideoWriter::Stop() {
    if (m_worker.joinable()) m_worker.join();
}

bool CVideoWriter::Finish() {
    // The writer was never opened, or its Open failed before the worker started.
    if (!m_worker.joinable()) {
        if (Error().empty()) Fail("the recording was not started");
        return false;
    }
    // A recording stopped before its first frame still makes a whole file.
    const bool begun = BeginFile();
    // Close, not Abort: the worker encodes every queued frame and flushes the encoder before it
    // returns.
    m_queue.Close();
    Stop();
    // On failure m_partPath stays set, so the destructor removes the half-made file.
    if (!begun || !Error().empty()) return false;
    // The sound's last packets go in once the video is complete and before the trailer.
    if (m_sound) {
        const int r = m_sound->Finish(
            [&](AVPacket* p) { return Write(p, m_track, m_sound->Encoder()->time_base); });
        if (r < 0) {
            Fail(m_soundEncoderName + ": " + AvError(r));
            return false;
        }
    }
    // The trailer completes the file; under faststart this is where the MP4 index moves to the
    // front. avio_closep then closes the file and nulls pb.
    int r = av_write_trailer(m_out);
    if (r >= 0) r = avio_closep(&m_out->pb);
    if (r < 0) {
        Fail(AvError(r));
        return false;
    }
    // The mode a file made under this name would have had, then the name.
    if (chmod(m_partPath.c_str(), NewFileMode()) != 0 ||
        std::rename(m_partPath.c_str(), m_path.c_str()) != 0) {
        Fail(std::strerror(errno));
        return false;
    }
    // Cleared so that the destructor leaves the finished file alone.
    m_partPath.clear();
    return true;
}

}  // namespace vexa::record
