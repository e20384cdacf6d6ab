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
  target_compile_options(dv_common INTERFACE ${DV_SAN_FLAGS})
  target_link_options(dv_common INTERFACE ${DV_SAN_FLAGS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12's -Wmaybe-uninitialized misfires in std::regex and Boost headers
    # once sanitizer instrumentation is on; the plain build keeps the warning.
    target_compile_options(dv_common INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()
if(DV_FUZZ)
  # Our code gets the coverage hooks; only the fuzz programs link libFuzzer's
  # main. Elsewhere (the tests) the sanitizer runtime's empty hooks serve.
  target_compile_options(dv_common INTERFACE -fsanitize=fuzzer-no-link)
endif()

# lld links the many test programs several times faster than BFD ld, and
# each build links them all.
option(DV_LLD "Link with lld when the toolchain has it" ON)
if(DV_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" DV_HAVE_LLD)
  if(DV_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Tests build with light optimisation and line tables only: they are many,
# and their speed is not measured (benchmarks keep the full flags).
add_library(dv_test_options INTERFACE)
target_compile_options(dv_test_options INTERFACE $<$<CONFIG:RelWithDebInfo>:-Og -g1>)

# Precompiled headers: one for the libraries, one for the tests, each built
# once and reused by every target of its kind (same flags, so GCC accepts it;
# -Winvalid-pch makes a refused one a build error instead of a silent slowdown).
option(DV_PCH "Use precompiled headers" ON)
if(DV_PCH)
  add_library(dv_corepch OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch/TestPch.cpp)
  set_target_properties(dv_corepch PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # Only the definitions every unit has: a macro the header was built with
  # and a unit lacks makes GCC refuse it.
  target_link_libraries(dv_corepch PRIVATE dv_common)
  target_precompile_headers(dv_corepch PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pch/CorePch.h)
  target_compile_options(dv_common INTERFACE -Winvalid-pch)
  if(CCACHE_PROGRAM)
    # ccache caches units that use a precompiled header only with these.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(dv_common INTERFACE -fpch-preprocess)
    else()
      target_compile_options(dv_common INTERFACE -Xclang -fno-pch-timestamp)
    endif()
  endif()
endif()
# Called by tests/CMakeLists.txt once GoogleTest is found.
function(dv_add_test_pch)
  if(DV_PCH)
    add_library(dv_testpch OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pch/TestPch.cpp)
    target_include_directories(dv_testpch PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pch)
    target_link_libraries(dv_testpch PRIVATE dv_common dv_test_options GTest::gtest)
    target_precompile_headers(dv_testpch PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pch/TestPch.h)
    # Widget tests build with Qt's flags (-fPIC among them), which the plain
    # header refuses: they share one of their own, with the Qt headers in it.
    add_library(dv_qttestpch OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pch/TestPch.cpp)
    target_include_directories(dv_qttestpch PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pch)
    target_link_libraries(dv_qttestpch PRIVATE dv_common dv_test_options GTest::gtest Qt5::Widgets Qt5::Test)
    target_precompile_headers(dv_qttestpch PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pch/QtTestPch.h)
  endif()
endfunction()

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
  if(DV_PCH)
    target_precompile_headers(${name} REUSE_FROM dv_corepch)
  endif()
endfunction()

# dv_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [RUN_SERIAL] [QT] [QTLIB] [XVFB])
# One GoogleTest program per test file, registered with CTest. RUN_SERIAL: a
# test that measures real time runs alone, so no other test takes its processors.
# QT: a widget test, whose main makes the QApplication (offscreen platform).
# QTLIB: a test of a library whose headers expose Qt, with GoogleTest's own
# main (the test makes any application object it needs).
# XVFB: a QT test that needs a real X server: it runs under xvfb-run on the
# xcb platform and may write screenshots to build/artifacts/.
# The GUI tests' fontconfig: the repository's SimSun alias before the system's.
set(DV_TEST_FONTCONFIG ${PROJECT_BINARY_DIR}/fonts.conf)
configure_file(${PROJECT_SOURCE_DIR}/tests/support/fonts.conf.in ${DV_TEST_FONTCONFIG} @ONLY)

function(dv_add_test name)
  cmake_parse_arguments(ARG "RUN_SERIAL;QT;QTLIB;XVFB" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "dv_add_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(ARG_XVFB)
    set(ARG_QT TRUE)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE dv_common dv_test_options dv_testsupport dv_qttestsupport ${ARG_LIBS}
      GTest::gtest)
    set(pch dv_qttestpch)
  elseif(ARG_QTLIB)
    target_link_libraries(${name} PRIVATE dv_common dv_test_options dv_testsupport ${ARG_LIBS}
      Qt5::Widgets Qt5::Test GTest::gtest GTest::gtest_main)
    set(pch dv_qttestpch)
  else()
    target_link_libraries(${name} PRIVATE dv_common dv_test_options dv_testsupport ${ARG_LIBS}
      GTest::gtest GTest::gtest_main)
    set(pch dv_testpch)
  endif()
  if(DV_PCH)
    target_precompile_headers(${name} REUSE_FROM ${pch})
  endif()
  set(platform offscreen)
  if(ARG_XVFB)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    set(platform xcb)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set(timeout 120)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set(environment "QT_QPA_PLATFORM=${platform};DV_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
  if(ARG_XVFB)
    # No OpenGL in the tests: the GLX integration's drivers are loaded and
    # unloaded by Mesa, and LeakSanitizer then reports their allocations.
    list(APPEND environment "QT_XCB_GL_INTEGRATION=none")
  endif()
  if(ARG_QT OR ARG_QTLIB)
    list(APPEND environment "DV_ARTIFACTS=${PROJECT_BINARY_DIR}/artifacts"
      "FONTCONFIG_FILE=${DV_TEST_FONTCONFIG}"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/qt-lsan.supp"
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/support/qt-tsan.supp")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${environment}")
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

# dv_add_plugin(<Name> SOURCES ... [LIBS ...]): a chart drawer library,
# "lib<Name>.so", loaded by the drawer host with QPluginLoader. It sees the
# drawer contract (charts/DrawerInterfaces.h) without linking the charts
# library; hidden visibility, so only Qt's plug-in entry points are exported.
function(dv_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "dv_add_plugin(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "lib" SUFFIX ".so" AUTOMOC ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/charts)
  target_link_libraries(${name} PRIVATE dv_common Qt5::Widgets ${ARG_LIBS})
  # Every symbol resolved at link time, or the host's load fails at run time.
  # Not under clang's sanitizers: their runtime is in the program, not in a
  # library the plug-in could name (the GCC builds check every symbol).
  if(NOT (DV_SAN_FLAGS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Unity builds: the sources of a target compile in batches, each batch one
# compiler process, so the system headers are parsed and mapped once a batch
# instead of once a file. Every target with two or more sources takes part
# (dv_enable_unity_builds, called once all targets exist). Each unit's
# `LogTag` is renamed per file, so units that each define their own in an
# anonymous namespace share a batch; see docs/build.md for the rest.
option(DV_UNITY "Compile each target's sources in batches (unity build)" ON)
set(DV_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
set(DV_UNITY_BEFORE [=[
#define DV_UNITY_CAT2(a, b) a##b
#define DV_UNITY_CAT(a, b) DV_UNITY_CAT2(a, b)
#define LogTag DV_UNITY_CAT(LogTag_, DV_UNITY_ID)]=])
set(DV_UNITY_AFTER [=[
#undef LogTag]=])

function(dv_unity_targets_in dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH sources count)
    get_target_property(unity ${t} UNITY_BUILD)
    if(count LESS 2 OR unity STREQUAL "OFF")
      continue()
    endif()
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${DV_UNITY_BATCH}
      UNITY_BUILD_UNIQUE_ID DV_UNITY_ID
      UNITY_BUILD_CODE_BEFORE_INCLUDE "${DV_UNITY_BEFORE}"
      UNITY_BUILD_CODE_AFTER_INCLUDE "${DV_UNITY_AFTER}")
    # GCC takes an included .cpp for a header and warns of a test fixture in
    # the anonymous namespace, which is right in a source file.
    target_compile_options(${t} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    dv_unity_targets_in(${sub})
  endforeach()
endfunction()

function(dv_enable_unity_builds)
  if(DV_UNITY)
    dv_unity_targets_in(${PROJECT_SOURCE_DIR})
  endif()
endfunction()
