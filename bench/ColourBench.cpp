// Reading a recorded frame back and converting it for the video encoder, by
// the order of the bytes read back: OpenGL's glReadPixels from the off-screen
// target (GL_RGB, GL_BGR, GL_RGBA, GL_BGRA) and swscale's conversion of those
// pixels, bottom row first, into the encoder's 4:2:0 pictures (bicubic, BT.709
// as the video writer sets it), at 1280 x 720 and 1920 x 1080. The
// conversion also checks that every order gives the very same picture as RGB.
// The read-back needs a display (xvfb-run -a); the conversion does not.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" ./bench/bench_colour
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "SaverWnd.h"
#include "Settings.h"
#include "ShowConfig.h"

namespace {

struct Order {
    const char* name;
    AVPixelFormat pixel;
    GLenum gl;
    int bytes;
    int r, g, b;  // where each colour sits in a pixel
};

const Order kOrders[] = {
    {"RGB", AV_PIX_FMT_RGB24, GL_RGB, 3, 0, 1, 2},
    {"BGR", AV_PIX_FMT_BGR24, GL_BGR, 3, 2, 1, 0},
    {"RGBA", AV_PIX_FMT_RGBA, GL_RGBA, 4, 0, 1, 2},
    {"BGRA", AV_PIX_FMT_BGRA, GL_BGRA, 4, 2, 1, 0},
};

// A picture with the show's kind of content: dark ground, bright specks,
// smooth gradients. The same pixels in every order.
std::vector<std::uint8_t> Picture(const Order& order, int width, int height) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * order.bytes, 255);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 214013u + 2531011u;
            const bool speck = ((state >> 16) & 0xff) < 6;
            std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * order.bytes];
            p[order.r] = static_cast<std::uint8_t>(speck ? 250 : x * 255 / width / 3);
            p[order.g] = static_cast<std::uint8_t>(speck ? 230 : y * 255 / height / 4);
            p[order.b] = static_cast<std::uint8_t>(speck ? 180 : 20 + (x + y) % 40);
        }
    return pixels;
}

struct Yuv {
    AVFrame* frame = av_frame_alloc();
    Yuv(int width, int height) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
    }
    ~Yuv() { av_frame_free(&frame); }
    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> all;
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? frame->height : (frame->height + 1) / 2;
            const int cols = plane == 0 ? frame->width : (frame->width + 1) / 2;
            for (int y = 0; y < rows; ++y)
                all.insert(all.end(), frame->data[plane] + std::size_t(y) * frame->linesize[plane],
                           frame->data[plane] + std::size_t(y) * frame->linesize[plane] + cols);
        }
        return all;
    }
};

SwsContext* Converter(const Order& order, int width, int height) {
    SwsContext* sws = sws_getContext(width, height, order.pixel, width, height,
                                     AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    return sws;
}

// Bottom row first, as glReadPixels gives them: start at the top row and step back.
void Convert(SwsContext* sws, const std::vector<std::uint8_t>& pixels, int stride, int height,
             Yuv& out) {
    const std::uint8_t* top = pixels.data() + std::size_t(stride) * (height - 1);
    const int strides[] = {-stride};
    sws_scale(sws, &top, strides, 0, height, out.frame->data, out.frame->linesize);
}

std::map<std::pair<int, int>, std::vector<std::uint8_t>> g_rgbResult;

void BM_Convert(benchmark::State& state) {
    const Order& order = kOrders[state.range(0)];
    const int width = static_cast<int>(state.range(1)), height = static_cast<int>(state.range(2));
    const std::vector<std::uint8_t> pixels = Picture(order, width, height);
    SwsContext* sws = Converter(order, width, height);
    Yuv out(width, height);
    for (auto _ : state) {
        Convert(sws, pixels, width * order.bytes, height, out);
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
    std::vector<std::uint8_t> result = out.Bytes();
    auto& rgb = g_rgbResult[{width, height}];
    if (state.range(0) == 0) rgb = result;
    // The recording must not depend on the order: the same picture as RGB.
    state.counters["same_as_RGB"] = !rgb.empty() && rgb == result ? 1 : 0;
    state.SetLabel(order.name);
}
BENCHMARK(BM_Convert)
    ->ArgsProduct({{0, 1, 2, 3}, {1280}, {720}})
    ->ArgsProduct({{0, 1, 2, 3}, {1920}, {1080}})
    ->Unit(benchmark::kMillisecond);

// The show's own off-screen target, drawn once, read back in each order.
void BM_ReadBack(benchmark::State& state) {
    const Order& order = kOrders[state.range(0)];
    const int width = static_cast<int>(state.range(1)), height = static_cast<int>(state.range(2));
    ShowConfig config = Resolve(Settings{}, 1u);
    config.Sound = 0;
    CSaverWnd wnd(config);
    SaverWindowParams params;
    params.offscreen = true;
    params.width = width;
    params.height = height;
    if (!wnd.Create(params)) {
        state.SkipWithError("no off-screen show (needs a display: xvfb-run -a)");
        return;
    }
    wnd.PaintAt(10.0f);
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * order.bytes);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (auto _ : state) {
        glReadPixels(0, 0, width, height, order.gl, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(order.name);
}
BENCHMARK(BM_ReadBack)
    ->ArgsProduct({{0, 1, 2, 3}, {1280}, {720}})
    ->ArgsProduct({{0, 1, 2, 3}, {1920}, {1080}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
