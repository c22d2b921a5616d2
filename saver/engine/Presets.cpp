/*
 * Holds the table of looks and moves the emission parameters between them. ApplyPreset copies one
 * look into the live parameters, and BlendPresets mixes two field by field. Morph, called at the
 * start of each frame, waits for the hold time, then blends the current look toward the next over
 * the morph time. Once the blend is complete it applies the next look and picks a new random next
 * one.
 */
#include "ParticleSystem.h"
#include "Random.h"

namespace {
// The eight looks. Some spreads reach past the clamps of emission on purpose;
// emission folds them back.
constexpr SystemPreset kLooks[CParticleSystem::kPresetsInUse] = {
    // colorBase, colorRange, colorTarget,
    // alpha base/range/target, size base/range/target, speed base/range, spread,
    // life base/range, attraction, gravity base/range/target, rate, moving, attract
    {{0.3f, 0.0f, 0.5f}, {0.1f, 0.0f, -0.1f}, {0.8f, 0.3f, 0.0f},
     0.6f, 0.3f, 0.0f, 5.0f, 3.0f, 3.0f, 10.0f, 0.0f, 31.77f,
     5.15f, 0.0f, 25.0f, 0.01f, 0.0f, 0.09f, 73, true, true},
    {{1.0f, 1.0f, 0.2f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f},
     1.0f, 0.0f, 0.0f, 3.5f, 0.0f, 3.0f, 10.0f, 0.0f, 90.0f,
     3.5f, 0.5f, 25.0f, 2.0f, 0.0f, 1.0f, 50, true, false},
    {{1.0f, 0.3f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.8f, 0.6f, 0.0f},
     0.5f, 0.0f, 0.0f, 4.0f, 0.0f, 8.0f, 15.0f, 0.0f, 180.0f,
     2.0f, 0.5f, 25.0f, 0.0f, 0.0f, 0.0f, 80, true, true},
    {{0.0f, 0.6f, 0.1f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f},
     0.8f, 0.0f, 0.0f, 10.0f, 0.0f, 5.0f, 50.0f, 0.0f, 180.0f,
     3.0f, 0.0f, 55.0f, 0.0f, 0.0f, 0.0f, 50, false, true},
    {{1.0f, 0.8f, 0.5f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f},
     0.5f, 0.0f, 0.0f, 4.0f, 0.0f, 8.0f, 15.0f, 0.0f, 180.0f,
     2.0f, 0.5f, 25.0f, 0.0f, 0.0f, 0.0f, 80, true, true},
    {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f},
     0.7f, 0.3f, 0.0f, 0.0f, 20.0f, 0.0f, 0.0f, 6.0f, 120.0f,
     1.0f, 5.0f, 25.0f, 0.0f, 0.3f, 0.0f, 80, true, true},
    {{0.4f, 0.1f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.6f, 0.0f},
     0.8f, 0.1f, 0.0f, 20.0f, 2.0f, 6.0f, 10.0f, 0.0f, 60.0f,
     3.5f, 0.0f, 25.0f, 0.0f, 0.3f, 0.0f, 80, true, true},
    {{1.0f, 0.6f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f},
     0.4f, 0.0f, 0.0f, 6.0f, 0.0f, 16.0f, 15.0f, 0.0f, 70.0f,
     3.0f, 0.0f, 25.0f, 0.0f, 0.0f, 0.1f, 44, true, true},
};

// f * to + (1 - f) * from can round a value that both sides share (80 and 80
// gives 79.99998 for some f, a rate of 79); a shared value stays as it is.
float Mix(float from, float to, float f) { return from == to ? from : f * to + (1.0f - f) * from; }

// Every slot of the table counts, including those that hold copies of the first look, not just the
// first m_presetCount.
bool InTable(int index) { return index >= 0 && index < CParticleSystem::kPresetSlots; }
}  // namespace

void CParticleSystem::InitPresets() {
    // Unused slots hold copies of the first look.
    for (int i = 0; i < kPresetSlots; ++i) m_presets[i] = kLooks[0];
    // Starts at 1 because slot 0 already holds the first look from the loop above.
    for (int i = 1; i < kPresetsInUse; ++i) m_presets[i] = kLooks[i];
    m_presetCount = kPresetsInUse;
}

void CParticleSystem::ApplyPreset(int index) {
    // An index outside the table leaves every parameter unchanged.
    if (!InTable(index)) return;
    const SystemPreset& p = m_presets[index];
    for (int c = 0; c < 3; ++c) {
        m_colorBase[c] = p.colorBase[c];
        m_colorRange[c] = p.colorRange[c];
        m_colorTarget[c] = p.colorTarget[c];
    }
    m_alphaBase = p.alphaBase;
    m_alphaRange = p.alphaRange;
    m_alphaTarget = p.alphaTarget;
    m_sizeBase = p.sizeBase;
    m_sizeRange = p.sizeRange;
    m_sizeTarget = p.sizeTarget;
    m_speedBase = p.speedBase;
    m_speedRange = p.speedRange;
    m_spread = p.spread;
    m_lifeBase = p.lifeBase;
    m_lifeRange = p.lifeRange;
    m_attraction = p.attraction;
    m_gravityBase = p.gravityBase;
    m_gravityRange = p.gravityRange;
    m_gravityTarget = p.gravityTarget;
    m_emissionRate = p.emissionRate;
    m_moving = p.moving;
    m_attract = p.attract;
}

void CParticleSystem::BlendPresets(int from, int to, float f) {
    // If either index is out of range, nothing changes at all.
    if (!InTable(from) || !InTable(to)) return;
    const SystemPreset& a = m_presets[from];
    const SystemPreset& b = m_presets[to];
    for (int c = 0; c < 3; ++c) {
        m_colorBase[c] = Mix(a.colorBase[c], b.colorBase[c], f);
        m_colorRange[c] = Mix(a.colorRange[c], b.colorRange[c], f);
        m_colorTarget[c] = Mix(a.colorTarget[c], b.colorTarget[c], f);
    }
    m_alphaBase = Mix(a.alphaBase, b.alphaBase, f);
    m_alphaRange = Mix(a.alphaRange, b.alphaRange, f);
    m_alphaTarget = Mix(a.alphaTarget, b.alphaTarget, f);
    m_sizeBase = Mix(a.sizeBase, b.sizeBase, f);
    m_sizeRange = Mix(a.sizeRange, b.sizeRange, f);
    m_sizeTarget = Mix(a.sizeTarget, b.sizeTarget, f);
    m_speedBase = Mix(a.speedBase, b.speedBase, f);
    m_speedRange = Mix(a.speedRange, b.speedRange, f);
    m_spread = Mix(a.spread, b.spread, f);
    m_lifeBase = Mix(a.lifeBase, b.lifeBase, f);
    m_lifeRange = Mix(a.lifeRange, b.lifeRange, f);
    m_attraction = Mix(a.attraction, b.attraction, f);
    m_gravityBase = Mix(a.gravityBase, b.gravityBase, f);
    m_gravityRange = Mix(a.gravityRange, b.gravityRange, f);
    m_gravityTarget = Mix(a.gravityTarget, b.gravityTarget, f);
    // Equal rates are copied as they are, for the same rounding reason as Mix.
    if (a.emissionRate == b.emissionRate) {
        m_emissionRate = a.emissionRate;
    } else {
        // The float rate is truncated, so blending 73 toward 50 at f 0.5 gives 61.5 and a rate of
        // 61.
        const float rate = static_cast<float>(b.emissionRate) * f +
                           static_cast<float>(a.emissionRate) * (1.0f - f);
        // A blend factor outside 0..1 must not turn into a negative rate.
        m_emissionRate = rate > 0.0f ? static_cast<std::uint32_t>(rate) : 0u;
    }
    // The flags change only when a morph completes.
    m_moving = a.moving;
    m_attract = a.attract;
}

void CParticleSystem::SetMorphing(int mode, float morphTime, float holdTime) {
    // Any nonzero mode turns morphing on.
    m_morphOn = mode != 0;
    m_morphTime = morphTime;
    m_holdTime = holdTime;
}

void CParticleSystem::Morph(float dt) {
    // The timer advances even while morphing is off. If it is switched on after a long wait, the
    // morph can complete in the first frame.
    m_morphTimer += dt;
    if (!m_morphOn || !(m_morphTimer > m_holdTime)) return;
    // With a hold of 10 and a morph of 5, a timer of 12.5 gives f 0.5.
    const float f = (m_morphTimer - m_holdTime) / m_morphTime;
    if (f >= 1.0f) {
        m_morphTimer = 0.0f;
        m_curPreset = m_nextPreset;
        // The new next look can be the same as the current one. The blend is then between equal
        // fields, and Mix keeps them exactly.
        m_nextPreset = vexa::Rand() % m_presetCount;
        ApplyPreset(m_curPreset);
    } else {
        BlendPresets(m_curPreset, m_nextPreset, f);
    }
}
