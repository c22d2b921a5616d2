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

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace vexa::record {

// What each kind of file holds, best encoder first. H.264 and AAC play
// everywhere; MPEG-4 part 2 is FFmpeg's own and always built.
struct CVideoWriter::Container {
    VideoKind kind;
    const char* format;  // FFmpeg's muxer
    std::vector<std::string> video;
    std::vector<std::string> sound;
};

namespace {

const std::vector<CVideoWriter::Container>& Containers();

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string LowerExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Encoder settings that favour speed at a quality fit for sharing: the
// recording should keep up with the show.
void TuneVideoEncoder(AVCodecContext* ctx, const std::string& name, const FrameFormat& f) {
    const std::int64_t pixelRate = std::int64_t(f.width) * f.height * f.fps;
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
    if (globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    TuneVideoEncoder(ctx, name, format);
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
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&ctx->ch_layout, channels);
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

// The sound track, read from the recorded WAV, resampled to the encoder's
// format and handed out as encoded packets in order.
class CSoundTrack {
public:
    ~CSoundTrack() {
        if (m_buffer) av_freep(&m_buffer[0]);
        av_freep(&m_buffer);
        av_audio_fifo_free(m_fifo);
        swr_free(&m_resampler);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_encoder);
        if (m_file) sf_close(m_file);
    }

    bool Open(const std::string& wav, const std::vector<std::string>& encoders, bool globalHeader,
              std::string& reason) {
        SF_INFO info{};
        m_file = sf_open(wav.c_str(), SFM_READ, &info);
        if (!m_file || info.channels <= 0 || info.samplerate <= 0) {
            reason = "the recorded sound cannot be read (" + std::string(sf_strerror(m_file)) + ")";
            return false;
        }
        m_channels = info.channels;
        for (const std::string& name : encoders) {
            m_encoder =
                OpenSoundEncoder(name, info.samplerate, info.channels, globalHeader, reason);
            if (m_encoder) {
                m_name = name;
                break;
            }
        }
        if (!m_encoder) return false;
        AVChannelLayout in{};
        av_channel_layout_default(&in, info.channels);
        const int r = swr_alloc_set_opts2(&m_resampler, &m_encoder->ch_layout,
                                          m_encoder->sample_fmt, m_encoder->sample_rate, &in,
                                          AV_SAMPLE_FMT_S16, info.samplerate, 0, nullptr);
        av_channel_layout_uninit(&in);
        if (r < 0 || swr_init(m_resampler) < 0) {
            reason = "the sound cannot be resampled";
            return false;
        }
        m_frameSize = m_encoder->frame_size > 0 ? m_encoder->frame_size : 1024;
        m_input.resize(static_cast<std::size_t>(kChunk) * m_channels);
        m_capacity = static_cast<int>(av_rescale_rnd(kChunk, m_encoder->sample_rate,
                                                     info.samplerate, AV_ROUND_UP)) +
                     256;
        m_fifo = av_audio_fifo_alloc(m_encoder->sample_fmt, m_encoder->ch_layout.nb_channels,
                                     m_capacity + m_frameSize);
        m_frame = av_frame_alloc();
        if (!m_fifo || !m_frame ||
            av_samples_alloc_array_and_samples(&m_buffer, nullptr, m_encoder->ch_layout.nb_channels,
                                               m_capacity, m_encoder->sample_fmt, 0) < 0) {
            reason = "out of memory";
            return false;
        }
        return true;
    }

    AVCodecContext* Encoder() const { return m_encoder; }
    const std::string& Name() const { return m_name; }

    // 1: a packet; 0: the track has ended; negative: an FFmpeg error.
    int Next(AVPacket* packet) {
        for (;;) {
            const int r = avcodec_receive_packet(m_encoder, packet);
            if (r == 0) return 1;
            if (r == AVERROR_EOF) return 0;
            if (r != AVERROR(EAGAIN)) return r;
            const int fed = Feed();
            if (fed < 0) return fed;
        }
    }

private:
    static constexpr int kChunk = 4096;  // sample frames read from the WAV at a time

    // Sends the encoder one frame of sound, or the end of the track.
    int Feed() {
        while (av_audio_fifo_size(m_fifo) < m_frameSize && !m_inputDone) {
            const sf_count_t n = sf_readf_short(m_file, m_input.data(), kChunk);
            const std::uint8_t* in[] = {reinterpret_cast<const std::uint8_t*>(m_input.data())};
            int out;
            if (n > 0) {
                out = swr_convert(m_resampler, m_buffer, m_capacity, in, static_cast<int>(n));
            } else {
                out = swr_convert(m_resampler, m_buffer, m_capacity, nullptr, 0);
                if (out == 0) m_inputDone = true;
            }
            if (out < 0) return out;
            if (out > 0 &&
                av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(m_buffer), out) < out)
                return AVERROR(ENOMEM);
        }
        const int available = av_audio_fifo_size(m_fifo);
        if (available == 0) {
            if (m_flushed) return AVERROR_EOF;
            m_flushed = true;
            return avcodec_send_frame(m_encoder, nullptr);
        }
        av_frame_unref(m_frame);
        m_frame->nb_samples = std::min(available, m_frameSize);
        m_frame->format = m_encoder->sample_fmt;
        m_frame->sample_rate = m_encoder->sample_rate;
        av_channel_layout_copy(&m_frame->ch_layout, &m_encoder->ch_layout);
        int r = av_frame_get_buffer(m_frame, 0);
        if (r < 0) return r;
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->data), m_frame->nb_samples);
        m_frame->pts = m_pts;
        m_pts += m_frame->nb_samples;
        return avcodec_send_frame(m_encoder, m_frame);
    }

    SNDFILE* m_file = nullptr;
    int m_channels = 0;
    AVCodecContext* m_encoder = nullptr;
    std::string m_name;
    SwrContext* m_resampler = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVFrame* m_frame = nullptr;
    std::uint8_t** m_buffer = nullptr;
    int m_capacity = 0;
    int m_frameSize = 0;
    std::vector<std::int16_t> m_input;
    std::int64_t m_pts = 0;
    bool m_inputDone = false;
    bool m_flushed = false;
};

// The spool holds encoded pictures between the encoder and the final file,
// exactly as the encoder gave them. Written by hand: a container would round
// their times (Matroska keeps milliseconds), and nothing but this writer
// ever reads it.
struct SpoolRecord {
    std::int64_t pts, dts, duration;
    std::int32_t flags, size;
};

bool WriteSpool(std::FILE* spool, const AVPacket* p) {
    const SpoolRecord r{p->pts, p->dts, p->duration, p->flags, p->size};
    return std::fwrite(&r, sizeof r, 1, spool) == 1 &&
           std::fwrite(p->data, 1, static_cast<std::size_t>(p->size), spool) ==
               static_cast<std::size_t>(p->size);
}

// 1: a packet; 0: the spool has ended; -1: it cannot be read.
int ReadSpool(std::FILE* spool, AVPacket* p) {
    SpoolRecord r;
    if (std::fread(&r, sizeof r, 1, spool) != 1) return std::feof(spool) ? 0 : -1;
    if (r.size < 0 || av_new_packet(p, r.size) < 0) return -1;
    if (std::fread(p->data, 1, static_cast<std::size_t>(r.size), spool) !=
        static_cast<std::size_t>(r.size))
        return -1;
    p->pts = r.pts;
    p->dts = r.dts;
    p->duration = r.duration;
    p->flags = r.flags;
    return 1;
}

const std::vector<CVideoWriter::Container>& Containers() {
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
    for (const auto& c : Containers())
        if (kind == c.kind) m_container = &c;
    if (m_container) {
        m_videoEncoders = m_container->video;
        m_soundEncoders = m_container->sound;
    }
}

CVideoWriter::~CVideoWriter() {
    m_queue.Abort();
    Stop();
    av_packet_free(&m_packet);
    av_frame_free(&m_picture);
    sws_freeContext(m_scaler);
    avcodec_free_context(&m_encoder);
    RemoveWorkFolder();
}

void CVideoWriter::SetEncoders(std::vector<std::string> video, std::vector<std::string> audio) {
    m_videoEncoders = std::move(video);
    m_soundEncoders = std::move(audio);
}

void CVideoWriter::Fail(const std::string& reason) {
    std::lock_guard lock(m_errorMutex);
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
        Fail("a video needs an even width and height, not " + std::to_string(format.width) + "x" +
             std::to_string(format.height));
        return false;
    }
    m_format = format;
    av_log_set_level(AV_LOG_ERROR);

    // The work folder sits beside the target: it proves the place writable
    // before anything is rendered, and the finished file moves into place
    // with a rename.
    const fs::path target(m_path);
    fs::path parent = target.parent_path();
    if (parent.empty()) parent = ".";
    std::error_code ec;
    fs::create_directories(parent, ec);
    std::string pattern = (parent / ("." + target.filename().string() + ".vexa-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        Fail(std::strerror(errno));
        return false;
    }
    m_workFolder = pattern;
    m_spool = std::fopen((fs::path(m_workFolder) / "pictures.spool").c_str(), "w+b");
    if (!m_spool) {
        Fail(std::strerror(errno));
        return false;
    }

    const AVOutputFormat* muxer = av_guess_format(m_container->format, nullptr, nullptr);
    if (!muxer) {
        Fail(std::string("this FFmpeg cannot write ") + m_container->format + " files");
        return false;
    }
    const bool globalHeader = (muxer->flags & AVFMT_GLOBALHEADER) != 0;
    std::string reason = "no video encoder to try";
    for (const std::string& name : m_videoEncoders) {
        m_encoder = OpenVideoEncoder(name, format, globalHeader, reason);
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
    // The sound encoder is opened for real at the end, when the track's
    // format is known; one that cannot open at all fails the recording now.
    bool soundOk = false;
    for (const std::string& name : m_soundEncoders) {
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

    m_scaler =
        sws_getContext(format.width, format.height, AV_PIX_FMT_RGB24, format.width, format.height,
                       AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    m_picture = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_scaler || !m_picture || !m_packet) {
        Fail("out of memory");
        return false;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(m_scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = format.width;
    m_picture->height = format.height;
    if (av_frame_get_buffer(m_picture, 0) < 0) {
        Fail("out of memory");
        return false;
    }
    m_worker = std::thread([this] { Work(); });
    return true;
}

std::string CVideoWriter::SoundPath() const {
    return m_workFolder.empty() ? std::string() : (fs::path(m_workFolder) / "sound.wav").string();
}

bool CVideoWriter::AddFrame(std::vector<std::uint8_t>& rgbBottomUp) {
    if (!m_worker.joinable()) return false;
    if (rgbBottomUp.size() < static_cast<std::size_t>(m_format.width) * m_format.height * 3) {
        Fail("a picture is smaller than the recording");
        m_queue.Abort();
        return false;
    }
    return m_queue.Push(rgbBottomUp);
}

bool CVideoWriter::Encode(AVFrame* frame) {
    int r = avcodec_send_frame(m_encoder, frame);
    while (r >= 0) {
        r = avcodec_receive_packet(m_encoder, m_packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) break;
        // Every picture lasts one frame; the file's length comes out exact.
        if (m_packet->duration == 0) m_packet->duration = 1;
        const bool written = WriteSpool(m_spool, m_packet);
        av_packet_unref(m_packet);
        if (!written) {
            Fail(std::strerror(errno));
            return false;
        }
        ++m_packets;
    }
    Fail(m_videoEncoderName + ": " + AvError(r));
    return false;
}

void CVideoWriter::Work() {
    CFrameQueue::Item item;
    const int stride = m_format.width * 3;
    while (m_queue.Pop(item)) {
        // The encoder may still hold the last picture: never draw into it.
        bool ok = av_frame_make_writable(m_picture) >= 0;
        if (ok) {
            // Rows come bottom first: start at the top one and step backwards.
            const std::uint8_t* top =
                item.pixels.data() + std::size_t(stride) * (m_format.height - 1);
            const int strides[] = {-stride};
            sws_scale(m_scaler, &top, strides, 0, m_format.height, m_picture->data,
                      m_picture->linesize);
            m_picture->pts = item.index;
            ok = Encode(m_picture);
        } else {
            Fail("out of memory");
        }
        m_queue.Recycle(std::move(item.pixels));
        if (!ok) {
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
    if (!m_worker.joinable()) {
        if (Error().empty()) Fail("the recording was not started");
        return false;
    }
    m_queue.Close();
    Stop();
    const bool ok = Error().empty() && Mux();
    RemoveWorkFolder();
    return ok;
}

bool CVideoWriter::Mux() {
    if (std::fflush(m_spool) != 0) {
        Fail(std::strerror(errno));
        return false;
    }
    std::rewind(m_spool);
    const AVOutputFormat* muxer = av_guess_format(m_container->format, nullptr, nullptr);
    const bool globalHeader = (muxer->flags & AVFMT_GLOBALHEADER) != 0;
    // No sound file: the show ran without sound, and so does the video.
    std::unique_ptr<CSoundTrack> sound;
    std::error_code ec;
    if (fs::exists(SoundPath(), ec)) {
        sound = std::make_unique<CSoundTrack>();
        std::string reason;
        if (!sound->Open(SoundPath(), m_soundEncoders, globalHeader, reason)) {
            Fail(reason);
            return false;
        }
        m_soundEncoderName = sound->Name();
    }

    const std::string made = (fs::path(m_workFolder) / ("video" + LowerExtension(m_path))).string();
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, muxer, nullptr, made.c_str()) < 0 || !out) {
        Fail("out of memory");
        return false;
    }
    struct Closer {
        AVFormatContext* ctx;
        ~Closer() {
            if (ctx->pb) avio_closep(&ctx->pb);
            avformat_free_context(ctx);
        }
    } closer{out};

    AVStream* pictures = avformat_new_stream(out, nullptr);
    AVStream* track = sound ? avformat_new_stream(out, nullptr) : nullptr;
    if (!pictures || (sound && !track) ||
        avcodec_parameters_from_context(pictures->codecpar, m_encoder) < 0 ||
        (sound && avcodec_parameters_from_context(track->codecpar, sound->Encoder()) < 0)) {
        Fail("out of memory");
        return false;
    }
    pictures->time_base = m_encoder->time_base;
    pictures->avg_frame_rate = m_encoder->framerate;
    pictures->r_frame_rate = m_encoder->framerate;
    if (track) track->time_base = sound->Encoder()->time_base;

    int r = avio_open(&out->pb, made.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) {
        Fail(AvError(r));
        return false;
    }
    AVDictionary* options = nullptr;
    // The index at the front: the file plays while it is still downloading.
    if (std::string(m_container->format) == "mp4")
        av_dict_set(&options, "movflags", "+faststart", 0);
    r = avformat_write_header(out, &options);
    av_dict_free(&options);
    if (r < 0) {
        Fail(AvError(r));
        return false;
    }

    // Both streams in order of time, for players that read the file front to back.
    AVPacket* picture = av_packet_alloc();
    AVPacket* audio = av_packet_alloc();
    struct PacketsFree {
        AVPacket** a;
        AVPacket** b;
        ~PacketsFree() {
            av_packet_free(a);
            av_packet_free(b);
        }
    } packetsFree{&picture, &audio};
    if (!picture || !audio) {
        Fail("out of memory");
        return false;
    }
    int havePicture = ReadSpool(m_spool, picture);
    int haveAudio = sound ? sound->Next(audio) : 0;
    while (havePicture > 0 || haveAudio > 0) {
        const bool pictureFirst =
            havePicture > 0 &&
            (haveAudio <= 0 || av_compare_ts(picture->dts, m_encoder->time_base, audio->dts,
                                             sound->Encoder()->time_base) <= 0);
        if (pictureFirst) {
            picture->stream_index = pictures->index;
            av_packet_rescale_ts(picture, m_encoder->time_base, pictures->time_base);
            r = av_interleaved_write_frame(out, picture);
            havePicture = r < 0 ? r : ReadSpool(m_spool, picture);
        } else {
            audio->stream_index = track->index;
            av_packet_rescale_ts(audio, sound->Encoder()->time_base, track->time_base);
            r = av_interleaved_write_frame(out, audio);
            haveAudio = r < 0 ? r : sound->Next(audio);
        }
        if (r < 0) {
            Fail(AvError(r));
            return false;
        }
    }
    if (havePicture < 0) {
        Fail("the spooled pictures cannot be read back");
        return false;
    }
    if (haveAudio < 0) {
        Fail((m_soundEncoderName.empty() ? std::string("sound") : m_soundEncoderName) + ": " +
             AvError(haveAudio));
        return false;
    }
    r = av_write_trailer(out);
    if (r >= 0) r = avio_closep(&out->pb);
    if (r < 0) {
        Fail(AvError(r));
        return false;
    }
    fs::rename(made, m_path, ec);
    if (ec) {
        Fail(ec.message());
        return false;
    }
    return true;
}

void CVideoWriter::RemoveWorkFolder() {
    if (m_workFolder.empty()) return;
    if (m_spool) {
        std::fclose(m_spool);
        m_spool = nullptr;
    }
    std::error_code ec;
    fs::remove_all(m_workFolder, ec);
    m_workFolder.clear();
}

}  // namespace vexa::record
