# Installs the build into a staged prefix (DESTDIR) the way a packager does
# and checks the tree: exactly the expected files, every one of them in the
# install manifest, the hack a relative link to the program, and the sound
# library and the daemon where the program looks for them.
#
#   cmake -DBUILD_DIR=... -DSTAGE=... -DPREFIX=... -DEXPECTED=...
#         -DBINDIR=... -DPRIVATE_LIBRARY_DIR=... -DHACK=... -P CheckInstall.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}")
set(CMAKE_INSTALL_PREFIX "${PREFIX}")
set(CMAKE_INSTALL_CONFIG_NAME "Release")
include("${BUILD_DIR}/cmake_install.cmake")
set(manifest ${CMAKE_INSTALL_MANIFEST_FILES})

set(failures "")
macro(fail what)
  string(APPEND failures "\n  ${what}")
endmacro()

file(STRINGS "${EXPECTED}" lines ENCODING UTF-8)
set(expected "")
foreach(line IN LISTS lines)
  if(line AND NOT line MATCHES "^#")
    list(APPEND expected "${PREFIX}/${line}")
  endif()
endforeach()

# Files and links, not directories; links are not followed.
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
list(TRANSFORM found PREPEND "/")
foreach(path IN LISTS expected)
  if(NOT path IN_LIST found)
    fail("missing: ${path}")
  endif()
endforeach()
foreach(path IN LISTS found)
  if(NOT path IN_LIST expected)
    fail("not expected: ${path}")
  endif()
  if(NOT path IN_LIST manifest)
    fail("not in install_manifest.txt: ${path}")
  endif()
endforeach()
foreach(path IN LISTS manifest)
  if(NOT path IN_LIST found)
    fail("in install_manifest.txt but not installed: ${path}")
  endif()
endforeach()

# The hack is a relative link that resolves to the program in any prefix.
set(hack "${STAGE}${PREFIX}/${HACK}")
if(NOT IS_SYMLINK "${hack}")
  fail("not a link: ${HACK}")
else()
  file(READ_SYMLINK "${hack}" target)
  file(REAL_PATH "${hack}" resolved)
  file(REAL_PATH "${STAGE}${PREFIX}/${BINDIR}/vexa-saver" program)
  if(IS_ABSOLUTE "${target}" OR NOT resolved STREQUAL program)
    fail("${HACK} -> ${target} is not a relative link to ${BINDIR}/vexa-saver")
  endif()
endif()

# The program finds its sound library, its modules and its daemon relative to
# its own directory.
foreach(library libvexa-sound.so libvexa-dialogs.so libvexa-video.so vexa-saver-daemon)
  if(NOT EXISTS "${STAGE}${PREFIX}/${BINDIR}/${PRIVATE_LIBRARY_DIR}/${library}")
    fail("no ${library} in ${BINDIR}/${PRIVATE_LIBRARY_DIR}, where the program looks")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "Install into ${STAGE}${PREFIX}:${failures}")
endif()
list(LENGTH found count)
message(STATUS "Install into ${PREFIX}: ${count} files as expected, all in the manifest")
