// One video file from frames and each frame's sound, written in one pass:
// each kind of file read back with FFmpeg (streams, frame count, size, rate,
// sound length, the picture's colours the right way up), nothing but the
// file itself in the folder while it is made, the fall-back to another
// encoder, and the failures that must leave nothing behind.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <map>

#include "RecordTestSupport.h"
#include "VideoWriter.h"

using namespace vexa::record;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFps = 30;
constexpr int kFrames = 45;  // 1.5 s

// Top half red, bottom half green, given as RGBA bottom row first.
std::vector<std::uint8_t> TwoColourFrame() {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 4, 0x5a);
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(row) * kWidth + x) * 4];
            const bool top = row >= kHeight / 2;
            p[0] = top ? 255 : 0;
            p[1] = top ? 0 : 255;
            p[2] = 0;
        }
    return rgb;
}

// A tone of `seconds` as interleaved 16-bit samples, as the show renders it.
std::vector<std::int16_t> Tone(double seconds, int rate, int channels) {
    const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
    std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * channels + c] =
                static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * double(i) / rate));
    return samples;
}

struct StreamFacts {
    std::string codec;
    int width = 0, height = 0;
    AVRational rate{0, 1};
    int sampleRate = 0;
    long packets = 0;
    // As a player counts it: the stream's length where the file gives one
    // (an MP4 trims the encoder's delay by its edit list), else from the
    // first packet's start to the last one's end.
    double seconds = 0;
};

struct FileFacts {
    bool opened = false;
    std::map<AVMediaType, StreamFacts> streams;
    std::vector<std::uint8_t> firstPicture;  // RGB, top row first
};

// What a player finds in the file.
FileFacts Probe(const fs::path& path) {
    FileFacts facts;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return facts;
    if (avformat_find_stream_info(in, nullptr) < 0) {
        avformat_close_input(&in);
        return facts;
    }
    facts.opened = true;
    std::map<int, std::pair<std::int64_t, std::int64_t>> span;  // first start, last end
    AVCodecContext* decoder = nullptr;
    int pictureStream = -1;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVCodecParameters* p = in->streams[i]->codecpar;
        StreamFacts& s = facts.streams[p->codec_type];
        s.codec = avcodec_get_name(p->codec_id);
        s.width = p->width;
        s.height = p->height;
        s.rate = in->streams[i]->avg_frame_rate;
        s.sampleRate = p->sample_rate;
        span[int(i)] = {INT64_MAX, INT64_MIN};
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            pictureStream = int(i);
            decoder = avcodec_alloc_context3(avcodec_find_decoder(p->codec_id));
            avcodec_parameters_to_context(decoder, p);
            avcodec_open2(decoder, decoder->codec, nullptr);
        }
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto takePicture = [&] {
        while (facts.firstPicture.empty() && avcodec_receive_frame(decoder, frame) == 0) {
            facts.firstPicture.resize(static_cast<std::size_t>(frame->width) * frame->height * 3);
            SwsContext* sws = sws_getContext(
                frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                frame->height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
            // As players do: the coefficients the file is tagged with.
            const int* coefficients = sws_getCoefficients(
                frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
            sws_setColorspaceDetails(sws, coefficients, frame->color_range == AVCOL_RANGE_JPEG,
                                     coefficients, 1, 0, 1 << 16, 1 << 16);
            std::uint8_t* dst[] = {facts.firstPicture.data()};
            const int dstStride[] = {frame->width * 3};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            sws_freeContext(sws);
        }
    };
    while (av_read_frame(in, packet) >= 0) {
        const AVStream* st = in->streams[packet->stream_index];
        StreamFacts& s = facts.streams[st->codecpar->codec_type];
        ++s.packets;
        auto& [first, last] = span[packet->stream_index];
        if (packet->pts != AV_NOPTS_VALUE) {
            first = std::min(first, packet->pts);
            last = std::max(last, packet->pts + packet->duration);
        }
        if (packet->stream_index == pictureStream && facts.firstPicture.empty()) {
            avcodec_send_packet(decoder, packet);
            takePicture();
        }
        av_packet_unref(packet);
    }
    if (decoder && facts.firstPicture.empty()) {
        avcodec_send_packet(decoder, nullptr);
        takePicture();
    }
    for (const auto& [index, range] : span) {
        const AVStream* st = in->streams[index];
        const std::int64_t length =
            st->duration != AV_NOPTS_VALUE ? st->duration : range.second - range.first;
        facts.streams[st->codecpar->codec_type].seconds = double(length) * av_q2d(st->time_base);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&in);
    return facts;
}

class VideoFile : public ScratchTest {
protected:
    // Records kFrames two-colour frames into `target`, with `seconds` of
    // tone as the sound track (none when 0), each frame with its share of
    // the sound as the show hands it over.
    bool Record(CVideoWriter& writer, double seconds = kFrames / double(kFps), int rate = 44100,
                int channels = 2) {
        if (!writer.Open({kWidth, kHeight, kFps})) return false;
        if (seconds > 0 && !writer.StartSound({rate, channels})) return false;
        const std::vector<std::int16_t> tone = Tone(seconds, rate, channels);
        std::size_t given = 0;
        for (int k = 0; k < kFrames; ++k) {
            const std::size_t upTo =
                static_cast<std::size_t>(std::llround(seconds * rate * (k + 1) / kFrames)) * channels;
            if (seconds > 0 && !writer.AddSound({tone.data() + given, upTo - given})) return false;
            given = upTo;
            std::vector<std::uint8_t> frame = TwoColourFrame();
            if (!writer.AddFrame(frame)) return false;
            if (k == kFrames / 2) {
                // Half way: the file being made is the one thing beside the
                // finished ones; nothing is spooled.
                std::vector<std::string> working;
                for (const std::string& name : Leftovers())
                    if (name[0] == '.') working.push_back(name);
                EXPECT_EQ(working.size(), 1u);
                for (const std::string& name : working)
                    EXPECT_TRUE(fs::is_regular_file(m_dir / name)) << name;
            }
        }
        return writer.Finish();
    }
};

TEST_F(VideoFile, EachKindHoldsThePicturesAndTheSoundInStep) {
    const struct {
        std::string name, video, sound;
        int rate, channels;  // of the recorded sound
        int encodedRate;     // as the file tells it
        double soundSlack;   // seconds the sound track may be longer than the pictures
    } kinds[] = {
        {"clip.mp4", "h264", "aac", 11025, 1, 11025, 1.0 / kFps},
        // Matroska has no field for AAC's encoder delay: its priming (1024
        // samples) stays in the track, the pictures start that much later,
        // and the last block is whole.
        {"clip.mkv", "h264", "aac", 11025, 2, 11025, 1.0 / kFps + 2048.0 / 11025},
        // Opus always decodes at 48 kHz, whatever it was given.
        {"clip.webm", "vp9", "opus", 22050, 1, 48000, 1.0 / kFps},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        CVideoWriter writer((m_dir / kind.name).string());
        ASSERT_TRUE(Record(writer, kFrames / double(kFps), kind.rate, kind.channels))
            << writer.Error();
        for (const std::string& name : Leftovers())
            EXPECT_NE(name[0], '.') << "work files left behind: " << name;
        const FileFacts f = Probe(m_dir / kind.name);
        ASSERT_TRUE(f.opened);
        ASSERT_EQ(f.streams.size(), 2u);
        const StreamFacts& v = f.streams.at(AVMEDIA_TYPE_VIDEO);
        const StreamFacts& a = f.streams.at(AVMEDIA_TYPE_AUDIO);
        EXPECT_EQ(v.codec, kind.video);
        EXPECT_EQ(a.codec, kind.sound);
        EXPECT_EQ(a.sampleRate, kind.encodedRate);
        EXPECT_EQ(v.width, kWidth);
        EXPECT_EQ(v.height, kHeight);
        EXPECT_EQ(av_cmp_q(v.rate, AVRational{kFps, 1}), 0) << v.rate.num << "/" << v.rate.den;
        EXPECT_EQ(v.packets, kFrames);
        EXPECT_NEAR(v.seconds, kFrames / double(kFps), 1e-3);
        EXPECT_GE(a.seconds, kFrames / double(kFps) - 1.0 / kFps);
        EXPECT_LE(a.seconds, kFrames / double(kFps) + kind.soundSlack);
        // Red above green, in the colours the file says it holds.
        ASSERT_EQ(f.firstPicture.size(), std::size_t(kWidth) * kHeight * 3);
        auto pixel = [&](int x, int y) {
            const std::uint8_t* p = &f.firstPicture[(std::size_t(y) * kWidth + x) * 3];
            return std::vector<int>{p[0], p[1], p[2]};
        };
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(pixel(kWidth / 2, kHeight / 4)[c], (std::vector<int>{255, 0, 0})[c], 12);
            EXPECT_NEAR(pixel(kWidth / 2, kHeight * 3 / 4)[c], (std::vector<int>{0, 255, 0})[c],
                        12);
        }
    }
}

TEST_F(VideoFile, ShowWithoutSoundGivesAPictureOnlyFile) {
    CVideoWriter writer((m_dir / "quiet.mp4").string());
    ASSERT_TRUE(Record(writer, 0)) << writer.Error();
    const FileFacts f = Probe(m_dir / "quiet.mp4");
    ASSERT_TRUE(f.opened);
    EXPECT_EQ(f.streams.size(), 1u);
    EXPECT_EQ(f.streams.count(AVMEDIA_TYPE_VIDEO), 1u);
}

TEST_F(VideoFile, MissingEncoderGivesWayToTheNext) {
    CVideoWriter writer((m_dir / "clip.mkv").string());
    writer.SetEncoders({"no-such-encoder", "mpeg4"}, {"no-such-encoder", "aac"});
    ASSERT_TRUE(Record(writer)) << writer.Error();
    EXPECT_EQ(writer.VideoEncoder(), "mpeg4");
    EXPECT_EQ(writer.SoundEncoder(), "aac");
    const FileFacts f = Probe(m_dir / "clip.mkv");
    ASSERT_TRUE(f.opened);
    EXPECT_EQ(f.streams.at(AVMEDIA_TYPE_VIDEO).codec, "mpeg4");
    EXPECT_EQ(f.streams.at(AVMEDIA_TYPE_VIDEO).packets, kFrames);
}

// Failures before the first frame: the reason, and nothing left behind.
TEST_F(VideoFile, WhatCannotBeRecordedFailsAtOpenWithTheReason) {
    std::ofstream(m_dir / "file") << "x";
    const struct {
        std::string target;
        std::vector<std::string> video, sound;
        int width, height;
        std::string reason;
    } cases[] = {
        {(m_dir / "file" / "clip.mp4").string(), {}, {}, kWidth, kHeight, "(Not a directory)"},
        {(m_dir / "clip.mp4").string(),
         {"no-such-encoder"},
         {"aac"},
         kWidth,
         kHeight,
         "(this FFmpeg has no encoder no-such-encoder)"},
        {(m_dir / "clip.webm").string(),
         {"libx264"},
         {"libopus"},
         kWidth,
         kHeight,
         "(libx264 does not go into webm files)"},
        {(m_dir / "clip.mp4").string(),
         {"libx264"},
         {"no-such-encoder"},
         kWidth,
         kHeight,
         "(this FFmpeg has no encoder no-such-encoder)"},
        {(m_dir / "clip.mp4").string(),
         {},
         {},
         161,
         120,
         "(a video needs an even width and height, not 161x120)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        CVideoWriter writer(c.target);
        if (!c.video.empty()) writer.SetEncoders(c.video, c.sound);
        EXPECT_FALSE(writer.Open({c.width, c.height, kFps}));
        EXPECT_EQ(writer.Error(), "Can't write the video file:\n" + c.target + "\n" + c.reason);
    }
    EXPECT_EQ(Leftovers({"file"}), std::vector<std::string>{});
}

// A recording that fails or stops half way leaves an earlier file of the
// name as it was, and no work files.
TEST_F(VideoFile, UnfinishedRecordingLeavesTheOldFileAlone) {
    const fs::path target = m_dir / "clip.mp4";
    std::ofstream(target) << "an earlier clip";
    {
        CVideoWriter writer(target.string());
        ASSERT_TRUE(writer.Open({kWidth, kHeight, kFps}));
        std::vector<std::uint8_t> frame = TwoColourFrame();
        ASSERT_TRUE(writer.AddFrame(frame));
    }  // the recording is given up
    {
        CVideoWriter writer(target.string());
        ASSERT_TRUE(writer.Open({kWidth, kHeight, kFps}));
        ASSERT_TRUE(writer.StartSound({44100, 2}));
        const std::vector<std::int16_t> tone = Tone(1.0 / kFps, 44100, 2);
        ASSERT_TRUE(writer.AddSound(tone));
        std::vector<std::uint8_t> frame = TwoColourFrame();
        ASSERT_TRUE(writer.AddFrame(frame));
        std::vector<std::uint8_t> cut(10);
        EXPECT_FALSE(writer.AddFrame(cut));
        EXPECT_FALSE(writer.Finish());
        EXPECT_NE(writer.Error().find("a picture is smaller than the recording"), std::string::npos)
            << writer.Error();
    }
    EXPECT_EQ(ReadBytes(target), "an earlier clip");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"clip.mp4"});
}

}  // namespace
