# Project-wide helpers shared by every folder.

# The Qt-based parts (application, terminal, their tests) share one precompiled
# header; Qt and QCoro headers dominate their compile time.
function(pallastro_find_qt)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Svg SvgWidgets Concurrent Test)
  find_package(QCoro6 0.8 REQUIRED COMPONENTS Core Network)
endfunction()

# In a build with AddressSanitizer (the asan preset) every test, and every
# program a test starts, runs with the sanitizers' options: the first report
# ends the process, UndefinedBehaviorSanitizer prints its stack, and the one
# suppression file of each sanitizer holds reports from third-party code only.
set(PALLASTRO_SANITIZER_ENV "")
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
  set(_supp ${PROJECT_SOURCE_DIR}/tests/sanitizers)
  set(PALLASTRO_SANITIZER_ENV
    "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1"
    "LSAN_OPTIONS=suppressions=${_supp}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=suppressions=${_supp}/ubsan.supp:print_stacktrace=1:halt_on_error=1")
endif()

# Registers a GoogleTest executable with CTest. Listing happens before the run
# (not at build time), with the test environment already set.
#   pallastro_add_gtest(NAME name SOURCES ... [LIBS ...] [QT] [ENV k=v ...] [TIMEOUT s])
# QT links the shared Qt test main (offscreen QApplication) instead of gtest_main.
function(pallastro_add_gtest)
  cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT PALLASTRO_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE pallastro_qt_test_main ${T_LIBS})
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Sanitized code runs several times slower: its limits stretch with it, so
  # that only a hang, not the sanitizer's cost, ends a test.
  if(PALLASTRO_SANITIZER_ENV)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  # ctest's ENVIRONMENT property does not survive test discovery as a list, so
  # every run (discovery included) goes through `cmake -E env` instead.
  set(_env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime
    PALLASTRO_SOURCE_DIR=${CMAKE_SOURCE_DIR} PALLASTRO_BIN_DIR=${CMAKE_BINARY_DIR}/bin
    ${PALLASTRO_SANITIZER_ENV} ${T_ENV})
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${_env}")
  # The top folder (app, termweave, native, ...) labels the tests, so that a
  # run can take one part of the project first.
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" _label "${_rel}")
  include(GoogleTest)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${_label})
endfunction()
