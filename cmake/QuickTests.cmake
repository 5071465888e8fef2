# Test programs are built to be built quickly, not to run quickly: what they
# time is the code under test (built as configured) or the line, never their
# own code. Called at the end of the top directory, when every target exists.
#
# - No optimisation and line tables only (-g1): a failure's stack still names
#   its lines, and the optimiser's flow warnings (false alarms in test tables
#   at -O1) stay with the code under test.
# - One precompiled header for all the GoogleTest programs (gtest and the
#   standard library it pulls in are most of each test file's parse), and one
#   for all the QtTest programs (QtWidgets and QtTest). The programs of each
#   kind are built with the same flags and definitions, so one header serves
#   them all; one a program would cost about as much as it saves.
function(velotune_quick_tests)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  set(first_gtest_test "")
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
      set(kind gtest)
      set(headers <gtest/gtest.h> <string> <vector> <thread> <chrono>)
    else()
      set(kind qt)
      set(headers <QtWidgets> <QtTest>)
    endif()
    if(first_${kind}_test STREQUAL "")
      set(first_${kind}_test ${target})
      target_precompile_headers(${target} PRIVATE ${headers})
    else()
      target_precompile_headers(${target} REUSE_FROM ${first_${kind}_test})
    endif()
  endforeach()
endfunction()
