# Writes the date and time the build-date queries of the filter report, as
# the compiler's __DATE__ ("Mmm dd yyyy", the day padded with a blank) and
# __TIME__ ("hh:mm:ss") would, in UTC, from SOURCE_DATE_EPOCH when it is set,
# else from the time of the source tree's commit, else from the time of its
# top CMakeLists.txt (a source archive without git): the same sources give
# the same bytes whenever and wherever they are built. The file is rewritten
# only when its text changes, so that nothing is recompiled for nothing.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -P build_date.cmake
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP "${SOURCE_DIR}/CMakeLists.txt" epoch "%s" UTC)
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${epoch}")
endif()
# string(TIMESTAMP) takes its time from SOURCE_DATE_EPOCH.
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP month "%m" UTC)
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP year "%Y" UTC)
string(TIMESTAMP clock "%H:%M:%S" UTC)
set(names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR index "${month} - 1")
list(GET names ${index} name)
string(REGEX REPLACE "^0" " " day "${day}")
set(text "/* Generated at build time by cmake/build_date.cmake (epoch ${epoch}). */
#define TJ_BUILD_DATE \"${name} ${day} ${year}\"
#define TJ_BUILD_TIME \"${clock}\"
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
