# Writes the release file of the assets folder from the commit being built:
#   cmake -DSOURCE_DIR=... -DTEMPLATE=... -DOUTPUT=... -P release_info.cmake
# Versions come from the template in the repository; the commit and its date
# from git. Without git (a source archive) the template is used as it is.
file(READ "${TEMPLATE}" content)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" log -1 --format=%h
    OUTPUT_VARIABLE hash RESULT_VARIABLE hash_rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" log -1 --format=%cd --date=default
    OUTPUT_VARIABLE date RESULT_VARIABLE date_rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(hash_rc EQUAL 0 AND date_rc EQUAL 0 AND hash AND date)
    string(REGEX REPLACE "\"GitVersion\": *\"[^\"]*\"" "\"GitVersion\": \"${hash}\"" content "${content}")
    string(REGEX REPLACE "\"Date\": *\"[^\"]*\"" "\"Date\": \"${date}\"" content "${content}")
  endif()
endif()
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
