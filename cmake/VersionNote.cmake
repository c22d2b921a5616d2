# Version information inside every built binary: an ELF note in the FDO
# package-metadata form (section .note.package, owner "FDO", type
# 0xcafe1a7e, a JSON object as its text), which readelf --notes shows and
# the installer reads to decide whether an installed file is newer.
#
#   vexa_add_version_note(<target> [FILE_VERSION <text>])
#
# FILE_VERSION defaults to the project version with four components
# (1.1.0 gives 1.1.0.0); the tests give other texts.
#
# Written in assembler rather than with ld --package-metadata: binutils 2.40
# pads the text's size in the note header to 4 bytes (80 for a text of 77
# with its NUL), so readelf --notes would show another note than the one
# this project has always carried.
enable_language(ASM)

set(VEXA_PACKAGE_TYPE "deb" CACHE STRING "Package type named in the binaries' package note")
set(VEXA_PACKAGE_NAME "vexa-saver" CACHE STRING "Package name named in the binaries' package note")

function(vexa_add_version_note target)
  cmake_parse_arguments(ARG "" "FILE_VERSION" "" ${ARGN})
  if(NOT DEFINED ARG_FILE_VERSION)
    set(ARG_FILE_VERSION "")
    foreach(part MAJOR MINOR PATCH TWEAK)
      set(number "${PROJECT_VERSION_${part}}")
      if(number STREQUAL "")
        set(number 0)
      endif()
      string(APPEND ARG_FILE_VERSION ".${number}")
    endforeach()
    string(SUBSTRING "${ARG_FILE_VERSION}" 1 -1 ARG_FILE_VERSION)
  endif()

  set(json "{\"type\":\"${VEXA_PACKAGE_TYPE}\",\"name\":\"${VEXA_PACKAGE_NAME}\",\"version\":\"${PROJECT_VERSION}\",\"FileVersion\":\"${ARG_FILE_VERSION}\"}")
  # The JSON goes into an assembler string: quotes and backslashes escaped.
  string(REPLACE "\\" "\\\\" text "${json}")
  string(REPLACE "\"" "\\\"" text "${text}")

  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_package_note.s")
  file(CONFIGURE OUTPUT "${file}" @ONLY CONTENT [[
	.section .note.package,"a",%note
	.balign 4
	.long 4                 /* size of the owner, "FDO" and its NUL */
	.long 2f - 1f           /* size of the text */
	.long 0xcafe1a7e        /* FDO packaging metadata */
	.asciz "FDO"
1:	.asciz "@text@"
2:	.balign 4
	/* No executable stack for the binary because of this file. */
	.section .note.GNU-stack,"",%progbits
]])
  target_sources(${target} PRIVATE "${file}")
endfunction()
