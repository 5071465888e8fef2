# Test programs are built to be built quickly, not to run quickly: what they
# time is the code under test (built as configured) or the line, never their
# own code. Called at the end of the top directory, when every target exists.
#
# - No optimisation and line tables only (-g1): a failure's stack still names
#   its lines, and the optimiser's flow warnings (false alarms in test tables
#   at -O1) stay with the code under test.
# - One precompiled header per GoogleTest program (gtest and the standard
#   library it pulls in are most of each test file's parse), and one for all
#   the QtTest programs together (QtWidgets and QtTest): each of those is a
#   single file, so only a header shared between them pays.
function(velotune_quick_tests)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  set(first_qt_test "")
  foreach(target IN LISTS targets)
    if(NOT target MATCHES "^(test_|tst_)")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0> -g1)
    if(target MATCHES "^test_")
      target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <string> <vector> <thread> <chrono>)
    elseif(first_qt_test STREQUAL "")
      set(first_qt_test ${target})
      target_precompile_headers(${target} PRIVATE <QtWidgets> <QtTest>)
    else()
      target_precompile_headers(${target} REUSE_FROM ${first_qt_test})
    endif()
  endforeach()
endfunction()
