/*
 * Builds the particle systems and camera from one configuration, feeds each frame's music level
 * into the systems that follow the sound, steps them and draws the scene. The constructor resolves
 * each system's choices in turn; CreateDrawing then loads the textures, switching the ground or
 * the sprite texture off when its bitmap is missing. Step stores the frame time that Draw later
 * uses, so Draw shows the last stepped frame. Systems neither update nor draw until kSystemsStart
 * seconds have passed.
 */
#include "Show.h"

#include <new>

#include "Bitmaps.h"
#include "ParticleSystem.h"
#include "Render.h"
#include "Scene.h"

CShow::CShow(const ShowConfig& config)
    : m_config(config), m_ground(config.Ground), m_texture(config.Texture) {
    // Clamped to 1..kMaxSystems: a count of 0 makes one system, 9 makes five.
    const int count = config.SysCount < 1 ? 1 : config.SysCount > kMaxSystems ? kMaxSystems
                                                                              : config.SysCount;
    for (int i = 0; i < count; ++i) {
        try {
            m_systems[i] = std::make_unique<CParticleSystem>();
        } catch (const std::bad_alloc&) {
            // Without memory for another pool the show goes on with fewer systems.
            break;
        }
        // Counted only once the pool exists, so m_systemCount never covers a null slot.
        m_systemCount = i + 1;
        CParticleSystem& s = *m_systems[i];
        // Resolved anew for each system, so each takes its own choices from the same
        // configuration.
        const SystemChoices c = ResolveSystem(config);
        s.SetMorphing(c.morphMode, c.morphTime, c.holdTime);
        s.m_pathTime = c.pathTime;
        m_followsSound[i] = c.followsSound;
        s.m_emissionScale = c.emissionScale;
        s.m_lifeScale = c.lifeScale;
        s.m_speedScale = c.speedScale;
        // Copied now; CreateDrawing clears it again if the ground bitmap cannot be had.
        s.m_ground = m_ground;
    }
    const float seconds = CameraSeconds(config);
    m_camera.SetMode(config.CameraMode, seconds, 2.0f * seconds);
    if (config.CameraMode == CCamera::kFixed) m_camera.JumpToView(-1);
}

CShow::~CShow() = default;

bool CShow::CreateDrawing(vexa::IBitmapSource& bitmaps) {
    auto load = [&](unsigned& texture, int id) {
        const std::optional<vexa::DibBitmap> bmp = bitmaps.Load(id);
        if (!bmp) return false;
        texture = vexa::CreateTexture(*bmp);
        // The trim comes only from the particle bitmap, for DrawSystem to leave its border out.
        if (id == kParticleBitmap) m_spriteTrim = vexa::SpriteTrim(*bmp);
        return true;
    };
    if (!load(m_particleTexture, kParticleBitmap)) m_texture = false;
    if (!load(m_groundTexture, kGroundBitmap)) {
        m_ground = false;
        for (int i = 0; i < m_systemCount; ++i) m_systems[i]->m_ground = false;
    }
    // Only the emblem's failure fails the call; the other two bitmaps just switch features off.
    return load(m_emblemTexture, kEmblemBitmap);
}

void CShow::ReleaseDrawing() {
    for (unsigned* texture : {&m_particleTexture, &m_groundTexture, &m_emblemTexture})
        vexa::DeleteTexture(*texture);
}

void ApplyMusicLevel(const MusicLevel& level, int mode, CParticleSystem* const* systems,
                     const bool* followsSound, int count) {
    if (!level.measured || mode == 0) return;
    // Modes 1 and 4 set neither flag, so all three scales take the level.
    const bool lifeOnly = mode == 2 || mode == 5;
    const bool power = mode == 3 || mode == 6;
    for (int i = 0; i < count; ++i) {
        // Null entries are skipped as well as systems that ignore the sound.
        if (!followsSound[i] || !systems[i]) continue;
        CParticleSystem& s = *systems[i];
        if (!power) s.m_lifeScale = level.life;
        if (!lifeOnly) {
            s.m_emissionScale = level.emission;
            s.m_speedScale = level.speed;
        }
    }
}

void CShow::ApplyMusic(const MusicLevel& level) {
    // Zero-filled, so slots past m_systemCount stay null.
    CParticleSystem* systems[kMaxSystems] = {};
    for (int i = 0; i < m_systemCount; ++i) systems[i] = m_systems[i].get();
    ApplyMusicLevel(level, m_config.SysBySound, systems, m_followsSound.data(), m_systemCount);
}

void CShow::Step(const FrameTime& time, const MusicLevel& level) {
    m_time = time;
    // The level goes in before Update, so this step's particles already use it.
    ApplyMusic(level);
    m_camera.Update(time.dt);
    // Strictly after kSystemsStart: at an elapsed time of exactly 3.0 the systems still wait.
    if (time.elapsed > vexa::kSystemsStart) {
        for (int i = 0; i < m_systemCount; ++i) m_systems[i]->Update(time.dt);
    }
}

void CShow::Draw(int width, int height) const {
    // The frustum needs an area; a collapsed window shows nothing.
    if (width <= 0 || height <= 0) return;
    vexa::BeginScene(width, height);
    vexa::ApplyCamera(m_camera);
    if (m_ground) vexa::DrawGround(m_groundTexture, vexa::SceneFade(m_time.elapsed));
    vexa::SetParticleTexture(m_particleTexture, m_texture);
    vexa::RotateCamera(m_camera);
    if (m_time.elapsed > vexa::kSystemsStart) {
        for (int i = 0; i < m_systemCount; ++i)
            vexa::DrawSystem(*m_systems[i], !m_texture, m_spriteTrim);
    }
    // Drawn last, over the systems, its pulse scaled by the same fade as the ground.
    vexa::DrawEmblem(m_emblemTexture, vexa::EmblemAlpha(m_time.elapsed));
}

int CShow::LiveCount() const {
    int live = 0;
    // Sums only the systems that were made.
    for (int i = 0; i < m_systemCount; ++i) live += m_systems[i]->LiveCount();
    return live;
}
