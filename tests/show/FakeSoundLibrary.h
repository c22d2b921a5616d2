/*
 * Records every call as a formatted line in the log, until Take() hands the lines over and empties
 * the log, and answers each one from per-path scripts held in tracks. When a load succeeds, that
 * path's Track is copied into a new Opened record, and the channel handle returned is that
 * record's position plus one. Every later channel call finds its record through Get, which refuses
 * handle 0, handles past the end and freed channels, so any of these makes the call fail. The
 * public flags decide what the device calls answer, and tests may change them between calls.
 */
#pragma once

// A sound library that plays nothing: it logs every call the show makes and
// answers as each track's script says.

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "VexaSound.h"

class CFakeSoundLibrary : public vexa::sound::ISoundLibrary {
public:
    using Channel = vexa::sound::Channel;
    using OpenState = vexa::sound::OpenState;
    using Vector3 = vexa::sound::Vector3;

    // How one file behaves.
    struct Track {
        // MusicLoad or StreamCreateFile still logs the call, but no Opened record is made, so
        // Loaded() does not list the path.
        bool refused = false;    // load returns 0 at once
        OpenState open = OpenState::Ready;
        // Compared with Opened::polls: with 2, ChannelWaitOpen answers Pending, Pending, then
        // `open` on every call after.
        int pendingPolls = 0;    // ChannelWaitOpen says Pending this many times first
        bool plays = true;       // ChannelPlay's answer
        // ChannelPlay resets the countdown, so with 2 the answers are true, true, false, and
        // playing again starts the count over; before any play it is false.
        int activePolls = 2;     // ChannelIsActive is true this many times, then false
        // Counted in 16-bit samples: asking for 5 bytes copies 2 samples and reports 4 bytes.
        std::vector<std::int16_t> data;  // what ChannelGetData copies (at most what is asked)
    };
    // Read once, when a file is opened, so editing an entry later leaves channels already open
    // unchanged.
    std::map<std::string, Track> tracks;  // files not listed behave as Track{}

    std::uint32_t version = vexa::sound::kVersion;
    // Init and InitRecording both pick init3D or initPlain by the kDevice3D bit alone.
    bool init3D = true;  // Init with kDevice3D succeeds
    bool initPlain = true;
    bool start = true;
    // When false, calls still change the channels' state; they just leave no log line.
    bool logging = true;
    std::vector<std::string> log;

    struct Opened {
        std::string path;
        bool music;
        Track track;
        int polls = 0;
        int activeLeft = 0;
        bool freed = false;
        double position = 0.0;  // what ChannelGetPosition answers
    };
    // Freed records stay in the vector, so a handle is never reused and a freed one keeps failing.
    std::vector<Opened> opened;  // channel n is opened[n - 1]

    // The paths loaded, in order.
    std::vector<std::string> Loaded() const {
        std::vector<std::string> paths;
        for (const Opened& o : opened) paths.push_back(o.path);
        return paths;
    }
    // Counts channels not yet freed by a matching MusicFree or StreamFree, which shows whether
    // each load was freed.
    int StillOpen() const {
        int n = 0;
        for (const Opened& o : opened) n += !o.freed;
        return n;
    }
    // The calls logged since the last Take().
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    // Neither this nor ChannelGetPosition writes to the log.
    std::uint32_t GetVersion() override { return version; }
    bool Init(int freq, unsigned flags) override {
        Log("Init(%d,%u)", freq, flags);
        return (flags & vexa::sound::kDevice3D) ? init3D : initPlain;
    }
    bool InitRecording(int freq, unsigned flags, const char* wavPath) override {
        Log("InitRecording(%d,%u,%s)", freq, flags, wavPath ? wavPath : "no file");
        return (flags & vexa::sound::kDevice3D) ? init3D : initPlain;
    }
    bool Start() override {
        Log("Start");
        return start;
    }
    bool Stop() override {
        Log("Stop");
        return true;
    }
    void Free() override { Log("Free"); }
    bool SetVolume(int volume) override {
        Log("SetVolume(%d)", volume);
        return true;
    }
    bool Set3DAlgorithm(int algorithm) override {
        Log("Set3DAlgorithm(%d)", algorithm);
        return true;
    }
    bool Set3DFactors(float distance, float rolloff, float doppler) override {
        Log("Set3DFactors(%g,%g,%g)", distance, rolloff, doppler);
        return true;
    }
    bool Set3DPosition(const Vector3& pos, const Vector3& vel, const Vector3& front,
                       const Vector3& top) override {
        Log("Set3DPosition(%s,%s,%s,%s)", V(pos).c_str(), V(vel).c_str(), V(front).c_str(),
            V(top).c_str());
        return true;
    }
    void Apply3D() override { Log("Apply3D"); }

    Channel MusicLoad(const char* path, unsigned flags) override {
        Log("MusicLoad(%s,0x%x)", path, flags);
        return Open(path, true);
    }
    Channel StreamCreateFile(const char* path, unsigned flags) override {
        Log("StreamCreateFile(%s,%u)", path, flags);
        return Open(path, false);
    }
    OpenState ChannelWaitOpen(Channel ch, int ms) override {
        Log("ChannelWaitOpen(%u,%d)", ch, ms);
        Opened* o = Get(ch);
        if (!o) return OpenState::Failed;
        if (o->polls < o->track.pendingPolls) {
            ++o->polls;
            return OpenState::Pending;
        }
        return o->track.open;
    }
    bool MusicFree(Channel ch) override {
        Log("MusicFree(%u)", ch);
        // FreeOf fails for a stream handle here, for a music handle in StreamFree, and on a second
        // free of the same channel.
        return FreeOf(ch, true);
    }
    bool StreamFree(Channel ch) override {
        Log("StreamFree(%u)", ch);
        return FreeOf(ch, false);
    }
    bool ChannelPlay(Channel ch) override {
        Log("ChannelPlay(%u)", ch);
        Opened* o = Get(ch);
        if (!o || !o->track.plays) return false;
        o->activeLeft = o->track.activePolls;
        return true;
    }
    bool ChannelIsActive(Channel ch) override {
        Log("ChannelIsActive(%u)", ch);
        Opened* o = Get(ch);
        // The post-decrement keeps going below zero once the countdown has run out, and the answer
        // stays false.
        return o && o->activeLeft-- > 0;
    }
    int ChannelGetData(Channel ch, void* buffer, int bytes) override {
        Log("ChannelGetData(%u,%d)", ch, bytes);
        Opened* o = Get(ch);
        if (!o) return 0;
        // Whichever is smaller, the script's samples or the room in the buffer, is copied; nothing
        // past the copied samples is written.
        const size_t n = std::min(o->track.data.size(), static_cast<size_t>(bytes / 2));
        std::copy(o->track.data.begin(), o->track.data.begin() + n,
                  static_cast<std::int16_t*>(buffer));
        return static_cast<int>(n * 2);
    }
    bool ChannelSet3DAttributes(Channel ch, int mode, float minDistance, float maxDistance,
                                int insideAngle, int outsideAngle, int outsideVolume) override {
        Log("ChannelSet3DAttributes(%u,%d,%g,%g,%d,%d,%d)", ch, mode, minDistance, maxDistance,
            insideAngle, outsideAngle, outsideVolume);
        return Get(ch) != nullptr;
    }
    bool ChannelSet3DPosition(Channel ch, const Vector3& pos, const Vector3& orientation,
                              const Vector3& vel) override {
        Log("ChannelSet3DPosition(%u,%s,%s,%s)", ch, V(pos).c_str(), V(orientation).c_str(),
            V(vel).c_str());
        return Get(ch) != nullptr;
    }
    bool RenderRecording(double seconds) override {
        Log("RenderRecording(%g)", seconds);
        return true;
    }
    bool ChannelSetPosition(Channel ch, double seconds, int fadeInMs) override {
        Log("ChannelSetPosition(%u,%g,%d)", ch, seconds, fadeInMs);
        Opened* o = Get(ch);
        if (!o) return false;
        o->position = seconds;
        return true;
    }
    double ChannelGetPosition(Channel ch) override {
        Opened* o = Get(ch);
        // An unknown or freed channel answers -1.0; a live one answers the last value given to
        // ChannelSetPosition, or 0.0.
        return o ? o->position : -1.0;
    }
    // Silence, as many sample frames as `seconds` hold at 44.1 kHz in stereo.
    long RenderRecordingSamples(double seconds, const std::int16_t** samples) override {
        Log("RenderRecordingSamples(%g)", seconds);
        // The frame count is truncated, then doubled for two channels: 0.5 s gives 22050 frames,
        // 44100 zero samples.
        rendered.assign(static_cast<std::size_t>(seconds * 44100) * 2, 0);
        *samples = rendered.data();
        return static_cast<long>(rendered.size() / 2);
    }
    std::vector<std::int16_t> rendered;

private:
    static std::string V(const Vector3& v) {
        char text[96];
        std::snprintf(text, sizeof text, "(%g,%g,%g)", v.x, v.y, v.z);
        return text;
    }
    // The checked arguments are 2 and 3 because the hidden `this` counts as the first; vsnprintf
    // cuts longer lines to 511 characters.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!logging) return;
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        log.emplace_back(text);
    }
    Channel Open(const char* path, bool music) {
        auto it = tracks.find(path);
        // A path not in tracks opens with the default script: ready at once, plays, active for two
        // polls.
        const Track track = it == tracks.end() ? Track{} : it->second;
        if (track.refused) return 0;
        opened.push_back(Opened{path, music, track});
        // The size after push_back is the new index plus one, so handles start at 1 and 0 stays
        // free to mean a refusal.
        return static_cast<Channel>(opened.size());
    }
    Opened* Get(Channel ch) {
        if (ch == 0 || ch > opened.size() || opened[ch - 1].freed) return nullptr;
        return &opened[ch - 1];
    }
    bool FreeOf(Channel ch, bool music) {
        Opened* o = Get(ch);
        if (!o || o->music != music) return false;
        o->freed = true;
        return true;
    }
};
