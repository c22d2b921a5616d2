# The soundtrack's six pieces, in the order of the default playlist: the
# score in scores/ and the name the piece is installed under (+ ".mo3").
# This is the one list of them: music/ composes from it, and the build
# writes the names into Soundtrack.h (target vexa_soundtrack_names) for the
# saver, the Play List dialog, the installer and the tests.
set(VEXA_SOUNDTRACK_PIECES
  "morning|Vexa 1 Dravok - Morning"
  "harbours|Vexa 2 Dravok - Harbours of stillness"
  "lanterns|Vexa 3 Dravok - Lanterns at dusk (long)"
  "tidewater|Vexa 4 Selvan & Dravok - Tidewater (orig)"
  "papermoons|Vexa 5 Dravok - Paper moons"
  "courtyard|Vexa 6 R Volenko & Dravok - Our Courtyard (ext)"
)

# The installed file names, in the same order.
set(VEXA_SOUNDTRACK_NAMES)
set(soundtrack_lines "")
foreach(piece IN LISTS VEXA_SOUNDTRACK_PIECES)
  string(REGEX REPLACE "^[^|]*\\|" "" name "${piece}")
  list(APPEND VEXA_SOUNDTRACK_NAMES "${name}.mo3")
  string(REPLACE "\\" "\\\\" name "${name}")
  string(REPLACE "\"" "\\\"" name "${name}")
  string(APPEND soundtrack_lines "    \"${name}.mo3\",\n")
endforeach()

set(soundtrack_header_dir ${CMAKE_BINARY_DIR}/generated/soundtrack)
file(CONFIGURE OUTPUT ${soundtrack_header_dir}/Soundtrack.h @ONLY CONTENT [[
// Written by the build from music/Soundtrack.cmake: change the list there.
#pragma once

namespace vexa {

// The soundtrack's files, in the order of the default playlist.
inline constexpr const char* kSoundtrackFiles[] = {
@soundtrack_lines@};

}  // namespace vexa
]])
add_library(vexa_soundtrack_names INTERFACE)
target_include_directories(vexa_soundtrack_names INTERFACE ${soundtrack_header_dir})
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_FILE})
unset(soundtrack_lines)
unset(soundtrack_header_dir)
