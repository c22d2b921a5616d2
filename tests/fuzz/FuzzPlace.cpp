// The music place as a damaged disk, an older version or anyone else may
// leave it: any bytes. Reading it never fails badly; what it reads is a
// place whose written form reads back the same, and deciding whether a show
// takes it up stays sane.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "MusicContinuity.h"
#include "ShowConfig.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "place fuzz: %s\n", what);
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<MusicPlace> place = ParsePlace(text);
    if (!place) return 0;
    // Written and read again, the place settles: the same text both times.
    const std::string written = FormatPlace(*place);
    const std::optional<MusicPlace> again = ParsePlace(written);
    Check(again.has_value(), "a place read cannot be written and read back");
    Check(FormatPlace(*again) == written, "a place changed by writing it");
    ShowConfig config;
    config.Playlist = {"/music/a.xm", "/music/b.mp3"};
    config.ResumeMinutes = 5;
    if (CanResume(*place, config, place->savedAt)) {
        Check(place->entry >= -1 && place->entry < 2 && place->next >= -1 && place->next < 2,
              "a place outside the playlist taken up");
        Check(place->entry != -1 || place->next != -1, "an ended playlist taken up");
    }
    return 0;
}
