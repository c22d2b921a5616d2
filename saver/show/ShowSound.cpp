#include "ShowSound.h"

// Placeholder until the sound library is wired in: the show runs silent.
CShowSound::CShowSound() = default;
CShowSound::~CShowSound() = default;
void CShowSound::Start(Settings&, const Options&) {}
void CShowSound::MusicStep(Settings&, CParticleSystem* const*, const int*, int) {}
void CShowSound::RenderRecorded(double) {}
void CShowSound::Stop(const Settings&) {}
