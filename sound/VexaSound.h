#pragma once

// The Vexa sound library: one output device, module and stream channels, 3D
// placement and the samples a channel plays right now. Decoding and feeding
// the output run on the library's own threads; every call here returns
// without waiting for a decoder (ChannelWaitOpen waits only as long as asked).
//
// The saver loads the library at run time by file name and reaches it
// through the two C entry points at the end of this header.

#include <cstdint>

namespace vexa::sound {

// Packed as 0xAABBCCDD: major, minor, revision, build.
constexpr std::uint32_t kVersion = 0x01020000;
// The first version with ChannelSetPosition and ChannelGetPosition: the
// saver calls them only on a library that reports at least this.
constexpr std::uint32_t kPositionVersion = 0x01010000;
// The first version with RenderRecordingSamples (and InitRecording without
// a file): the saver records with a library that reports at least this.
constexpr std::uint32_t kSamplesVersion = 0x01020000;

// The library's file name, as the saver and the installer look for it.
constexpr const char* kLibraryFileName = "libvexa-sound.so";

using Channel = std::uint32_t;  // 0 = no channel

// Init / InitRecording flags.
constexpr unsigned kDevice8Bits = 1;  // 8-bit output buffers (else 16-bit)
constexpr unsigned kDeviceMono = 2;   // mono output buffers (else stereo)
constexpr unsigned kDevice3D = 4;     // 3D device: HRTF requested

// MusicLoad flags.
constexpr unsigned kMusicRamp = 0x02;      // smooth volume changes inside the module
constexpr unsigned kMusicPlayOnce = 0x10;  // end at the song's end instead of looping
constexpr unsigned kMusic3D = 0x80;        // mono 3D source

// StreamCreateFile flags.
constexpr unsigned kStream3D = 8;  // mono 3D source

// Set3DAlgorithm.
constexpr int k3DAlgorithmDefault = 0;  // as the device was opened
constexpr int k3DAlgorithmLight = 1;    // plain panning, no HRTF
constexpr int k3DAlgorithmFull = 2;     // HRTF

// ChannelSet3DAttributes modes.
constexpr int k3DModeNormal = 0;    // placed in the scene
constexpr int k3DModeRelative = 1;  // placed relative to the listener
constexpr int k3DModeOff = 2;       // not placed: plays as plain sound

// Vectors of the 3D calls are left-handed: +x right, +y up, +z ahead.
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

enum class OpenState {
    Pending,  // the file is still being opened
    Ready,    // opened: the channel can be played
    Failed,   // the file cannot be played; free the channel
};

class ISoundLibrary {
public:
    virtual ~ISoundLibrary() = default;

    virtual std::uint32_t GetVersion() = 0;

    // Opens the default output device at `freq` Hz. False when it cannot be
    // opened or a device is already open.
    virtual bool Init(int freq, unsigned flags) = 0;
    // Opens a device that plays nothing by itself: RenderRecording mixes
    // the sound on the caller's thread and appends it to the WAV file at
    // `wavPath` (none when null, since kSamplesVersion; the caller then
    // takes the samples from RenderRecordingSamples). Files open
    // synchronously, so the result is the same on every run.
    virtual bool InitRecording(int freq, unsigned flags, const char* wavPath) = 0;
    virtual bool Start() = 0;  // true when output runs
    virtual bool Stop() = 0;
    // Closes the device and releases every channel still open.
    virtual void Free() = 0;
    virtual bool SetVolume(int volume) = 0;  // 0 to 100

    virtual bool Set3DAlgorithm(int algorithm) = 0;
    // distance: metres per unit; rolloff and doppler: 1 = real world.
    virtual bool Set3DFactors(float distance, float rolloff, float doppler) = 0;
    virtual bool Set3DPosition(const Vector3& pos, const Vector3& vel, const Vector3& front,
                               const Vector3& top) = 0;
    // The 3D calls take effect together here.
    virtual void Apply3D() = 0;

    // Both start opening the file on the library's thread and return its
    // channel at once (0 only without a device); ChannelWaitOpen tells how
    // the opening went.
    virtual Channel MusicLoad(const char* path, unsigned flags) = 0;
    virtual Channel StreamCreateFile(const char* path, unsigned flags) = 0;
    // Waits at most `milliseconds` for the opening to end.
    virtual OpenState ChannelWaitOpen(Channel channel, int milliseconds) = 0;

    // Each frees a channel of its own kind, also one still opening.
    virtual bool MusicFree(Channel music) = 0;
    virtual bool StreamFree(Channel stream) = 0;

    virtual bool ChannelPlay(Channel channel) = 0;
    // False once the track has played to its end (or the channel is gone).
    virtual bool ChannelIsActive(Channel channel) = 0;
    // Copies up to `bytes` bytes of the samples the channel plays now, as
    // interleaved signed 16-bit values in the channel's own rate and
    // layout. Returns the number of bytes copied.
    virtual int ChannelGetData(Channel channel, void* buffer, int bytes) = 0;
    // Distances in units; angles in degrees; outsideVolume 0 to 100.
    virtual bool ChannelSet3DAttributes(Channel channel, int mode, float minDistance,
                                        float maxDistance, int insideAngle, int outsideAngle,
                                        int outsideVolume) = 0;
    virtual bool ChannelSet3DPosition(Channel channel, const Vector3& pos,
                                      const Vector3& orientation, const Vector3& vel) = 0;

    // Recording device only: mixes the next `seconds` of sound into the WAV
    // file. The lengths add up exactly: frames = round(total seconds * freq).
    virtual bool RenderRecording(double seconds) = 0;

    // Since kPositionVersion (new entries go last: older libraries keep
    // their layout).
    //
    // Moves the channel to `seconds` into its track, fading in over
    // `fadeInMs` milliseconds from silence (0: no fade). Returns at once:
    // the move is made on the library's thread before the channel plays
    // again, so a channel played right after starts at the new place. A
    // track that cannot move there starts from its beginning.
    virtual bool ChannelSetPosition(Channel channel, double seconds, int fadeInMs) = 0;
    // Seconds into its track that the channel plays now; -1 for a channel
    // that is not open (or still opening).
    virtual double ChannelGetPosition(Channel channel) = 0;

    // Since kSamplesVersion.
    //
    // Recording device only: mixes the next `seconds` of sound exactly as
    // RenderRecording does (into the WAV file too, when one is open) and
    // points `samples` at them: interleaved signed 16-bit values in the
    // device's channels, valid until the next call. Returns the number of
    // sample frames (0 is a step too short for a whole one), -1 on failure.
    virtual long RenderRecordingSamples(double seconds, const std::int16_t** samples) = 0;
};

}  // namespace vexa::sound

// C entry points, looked up with dlsym.
extern "C" {
// The packed version of the library.
std::uint32_t VexaSoundGetVersion();
// The library's one instance, alive until the library is unloaded.
vexa::sound::ISoundLibrary* VexaSoundLibrary();
}

namespace vexa::sound {
constexpr const char* kGetVersionSymbol = "VexaSoundGetVersion";
constexpr const char* kLibrarySymbol = "VexaSoundLibrary";
using GetVersionFn = std::uint32_t (*)();
using LibraryFn = ISoundLibrary* (*)();
}  // namespace vexa::sound
