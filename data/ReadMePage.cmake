# Writes the ReadMe page from its source, with the program's own usage text
# (`PROGRAM --help`) in the options block in place of @VEXA_USAGE@:
#   cmake -DPROGRAM=... -DSOURCE=... -DPAGE=... -P ReadMePage.cmake
execute_process(COMMAND "${PROGRAM}" --help
  OUTPUT_VARIABLE usage RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR usage STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help ended with ${status}")
endif()
foreach(pair "&;&amp;" "<;&lt;" ">;&gt;")
  list(GET pair 0 plain)
  list(GET pair 1 entity)
  string(REPLACE "${plain}" "${entity}" usage "${usage}")
endforeach()
file(READ "${SOURCE}" page)
string(FIND "${page}" "@VEXA_USAGE@" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SOURCE} has no @VEXA_USAGE@ for the options")
endif()
string(REPLACE "@VEXA_USAGE@" "${usage}" page "${page}")
file(WRITE "${PAGE}.part" "${page}")
file(RENAME "${PAGE}.part" "${PAGE}")
