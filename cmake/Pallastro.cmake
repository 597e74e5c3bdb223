# Project-wide helpers shared by every folder.

# The Qt-based parts (application, terminal, their tests) share one precompiled
# header; Qt and QCoro headers dominate their compile time.
function(pallastro_find_qt)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Svg SvgWidgets Concurrent Test)
  find_package(QCoro6 0.8 REQUIRED COMPONENTS Core Network)
endfunction()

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
  # ctest's ENVIRONMENT property does not survive test discovery as a list, so
  # every run (discovery included) goes through `cmake -E env` instead.
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime;PALLASTRO_SOURCE_DIR=${CMAKE_SOURCE_DIR};PALLASTRO_BIN_DIR=${CMAKE_BINARY_DIR}/bin;${T_ENV}")
  include(GoogleTest)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
