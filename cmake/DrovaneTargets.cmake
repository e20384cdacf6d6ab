# Common settings of every target, and one helper per kind of target.

add_library(dv_common INTERFACE)
target_compile_features(dv_common INTERFACE cxx_std_17)
target_compile_options(dv_common INTERFACE -Wall -Wextra -Wpedantic)
# A warning in our code is a build to fix; CI and the test script build this way.
if(DV_WERROR)
  target_compile_options(dv_common INTERFACE -Werror)
endif()
target_compile_definitions(dv_common INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
  QT_USE_QSTRINGBUILDER QT_DISABLE_DEPRECATED_BEFORE=0x050F00)

if(DV_SANITIZE STREQUAL "address")
  set(DV_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(DV_SANITIZE STREQUAL "thread")
  set(DV_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT DV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "DV_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(DV_SAN_FLAGS)
  # GCC 12's -Wmaybe-uninitialized misfires in std::regex and Boost headers
  # once sanitizer instrumentation is on; the plain build keeps the warning.
  target_compile_options(dv_common INTERFACE ${DV_SAN_FLAGS} -Wno-maybe-uninitialized)
  target_link_options(dv_common INTERFACE ${DV_SAN_FLAGS})
endif()

# dv_add_library(<name> [STATIC|SHARED] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(dv_add_library name)
  cmake_parse_arguments(ARG "STATIC;SHARED" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "dv_add_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PUBLIC dv_common ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# dv_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [RUN_SERIAL])
# One GoogleTest program per test file, registered with CTest. RUN_SERIAL: a
# test that measures real time runs alone, so no other test takes its processors.
function(dv_add_test name)
  cmake_parse_arguments(ARG "RUN_SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "dv_add_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE dv_common dv_testsupport ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set(timeout 120)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DV_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RUN_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# dv_add_bench(<name> SOURCES ... LIBS ...): built by default, run by hand.
function(dv_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "dv_add_bench(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE dv_common ${ARG_LIBS} benchmark::benchmark)
endfunction()
