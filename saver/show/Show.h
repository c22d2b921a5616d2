#pragma once

#include <array>
#include <memory>

#include "Camera.h"
#include "FrameClock.h"
#include "MusicPlayer.h"
#include "ShowConfig.h"

class CParticleSystem;
namespace vexa {
class IBitmapSource;
}

// The music level into the systems that follow the sound, as SysBySound
// says: 2 and 5 the life scale only, 3 and 6 emission and speed only, the
// others all three; 0 nothing. Nothing when no level was measured.
void ApplyMusicLevel(const MusicLevel& level, int sysBySound, CParticleSystem* const* systems,
                     const bool* followsSound, int count);

// One show: the particle systems and the camera made from one resolved
// configuration, stepped by time and music, drawn into whatever surface the
// host has. No window, no SDL and no sound device in here.
//
// A frame: Step(time, music level), then Draw(width, height).
class CShow {
public:
    static constexpr int kMaxSystems = 5;
    static constexpr int kParticleBitmap = 155;
    static constexpr int kGroundBitmap = 154;
    static constexpr int kEmblemBitmap = 163;

    // Makes the camera and the systems, drawing their random choices in the
    // show's order. A system whose pool cannot be had ends the list there.
    explicit CShow(const ShowConfig& config);
    ~CShow();
    CShow(const CShow&) = delete;
    CShow& operator=(const CShow&) = delete;

    // The textures, in the GL context current now. A particle or ground
    // bitmap that cannot be had switches that feature off for this show;
    // false when the emblem cannot be had (the show cannot run).
    bool CreateDrawing(vexa::IBitmapSource& bitmaps);
    // Frees the textures; the context must be current.
    void ReleaseDrawing();

    // One step: the music level goes into the systems that follow it, then
    // the camera moves and, after the first seconds, the systems run.
    void Step(const FrameTime& time, const MusicLevel& level);
    // The scene of the last step. A surface without area draws nothing.
    void Draw(int width, int height) const;

    // What the show is running with.
    const ShowConfig& Config() const { return m_config; }
    bool GroundOn() const { return m_ground; }
    bool TextureOn() const { return m_texture; }
    int SystemCount() const { return m_systemCount; }
    const CParticleSystem& System(int index) const { return *m_systems[index]; }
    bool FollowsSound(int index) const { return m_followsSound[index]; }
    const CCamera& Camera() const { return m_camera; }
    float Elapsed() const { return m_time.elapsed; }
    unsigned ParticleTexture() const { return m_particleTexture; }
    unsigned GroundTexture() const { return m_groundTexture; }
    unsigned EmblemTexture() const { return m_emblemTexture; }
    // The live particles of all systems.
    int LiveCount() const;

private:
    void ApplyMusic(const MusicLevel& level);

    ShowConfig m_config;
    CCamera m_camera;  // first: it draws its first views before the systems
    std::array<std::unique_ptr<CParticleSystem>, kMaxSystems> m_systems;
    std::array<bool, kMaxSystems> m_followsSound{};
    int m_systemCount = 0;
    bool m_ground = true;
    bool m_texture = true;
    FrameTime m_time;
    unsigned m_particleTexture = 0;
    unsigned m_groundTexture = 0;
    float m_spriteTrim = 0.0f;  // the particle texture's black border, left out of sprites
    unsigned m_emblemTexture = 0;
};
