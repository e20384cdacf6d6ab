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
# and their speed is not measured (benchmarks keep the full flags). In the
# fuzzing build the test sources take no coverage hooks (a sixth of their
# compile time): only the libraries are fuzzed.
# The sanitizer build compiles them at -O0 (scripts/build.sh): CI compiles
# the test sources there only, and -Og cost twice the time.
set(DV_TEST_OPTIMIZE "-Og" CACHE STRING "Optimisation of the test sources in RelWithDebInfo builds")
add_library(dv_test_options INTERFACE)
target_compile_options(dv_test_options INTERFACE $<$<CONFIG:RelWithDebInfo>:${DV_TEST_OPTIMIZE} -g1>)
if(DV_FUZZ)
  target_compile_options(dv_test_options INTERFACE -fno-sanitize=fuzzer-no-link)
endif()
# A warning in a test source stops the build that compiles every test (the
# clang sanitizer build in CI); the libraries' headers are the GCC build's
# to judge, and GoogleTest's macros take no arguments in pedantic C++17.
option(DV_TEST_WERROR "Treat warnings in the test sources as errors" ${DV_WERROR})
if(DV_TEST_WERROR)
  target_compile_options(dv_test_options INTERFACE -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(dv_test_options INTERFACE -Wno-gnu-zero-variadic-macro-arguments
      -Wno-error=unused-private-field -Wno-error=ignored-attributes)
  endif()
endif()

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

# dv_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [RUN_SERIAL] [QT] [QTLIB] [XVFB]
#             [DV_TEST_OWN_PROGRAM] [OPTIMISED] [PARTS <gtest filter>...])
# A GoogleTest file (or a few) registered with CTest as <name>. The tests of
# one folder share one program per kind (dv_make_test_programs, run when the
# folder's CMakeLists.txt ends): a program per file paid a compiler process
# and a link against all the libraries for every file, twice per CI run. Each
# CTest entry runs the folder program on the suites of its own files.
# <name> is a stand-in target that is never built: target_link_libraries,
# target_compile_definitions, target_include_directories, add_dependencies,
# target_compile_options, target_link_options
# and the AUTOMOC and DISABLE_PRECOMPILE_HEADERS properties set on it go to
# the program. Rules for the files: docs/build.md.
# PARTS: gtest filters of the file's long tests, each run as an entry of its
# own (<name>-2, <name>-3, …) and left out of <name>.
# RUN_SERIAL: a test that measures real time runs alone, so no other test
# takes its processors.
# QT: a widget test, whose main makes the QApplication (offscreen platform).
# QTLIB: a test of a library whose headers expose Qt, with GoogleTest's own
# main (the test makes any application object it needs).
# XVFB: a QT test that needs a real X server: it runs under xvfb-run on the
# xcb platform and may write screenshots to build/artifacts/. SCREEN WxH: its
# screen's size (default 1280x1024), for a test of where things go on it.
# DV_TEST_OWN_PROGRAM: a program of its own, for a file that changes the whole
# process for every test beside it (replaces operator new, sets a sanitizer
# hook, counts the process's threads or memory).
# OPTIMISED: the test needs the optimised GCC build as well as the sanitizer
# one: the sanitizer build skips or scales down what it checks, or it checks
# the programs as the run command builds them. With -DDV_TEST_SET=optimised
# (CI's plain build) only these tests are built and registered; every test
# runs in the sanitizer build. docs/build.md lists them.
# -DDV_TEST_PROGRAM_PER_FILE=ON builds every test as a program of its own.
option(DV_TEST_PROGRAM_PER_FILE "One test program per test file instead of one per folder" OFF)
set(DV_TEST_SET all CACHE STRING "Tests to build and register: 'all', or 'optimised' (those marked OPTIMISED)")
set_property(CACHE DV_TEST_SET PROPERTY STRINGS all optimised)
if(NOT DV_TEST_SET MATCHES "^(all|optimised)$")
  message(FATAL_ERROR "DV_TEST_SET must be 'all' or 'optimised'")
endif()
# The GUI tests' fontconfig: the repository's SimSun alias before the system's.
set(DV_TEST_FONTCONFIG ${PROJECT_BINARY_DIR}/fonts.conf)
configure_file(${PROJECT_SOURCE_DIR}/tests/support/fonts.conf.in ${DV_TEST_FONTCONFIG} @ONLY)
# What a stand-in compiles if anything ever builds it.
set(DV_TEST_STANDIN_SOURCE ${PROJECT_BINARY_DIR}/dv_test_standin.cpp)
if(NOT EXISTS ${DV_TEST_STANDIN_SOURCE})
  file(WRITE ${DV_TEST_STANDIN_SOURCE} "// Stand-in of a test that runs in its folder's program.\n")
endif()

# The GoogleTest suites a source defines, for the CTest entry's filter.
function(dv_test_suites_of out)
  set(suites "")
  foreach(src IN LISTS ARGN)
    if(NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    file(STRINGS ${src} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*[A-Z_]+[ \t]*\\([ \t]*([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND suites ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(${out} ${suites} PARENT_SCOPE)
endfunction()

function(dv_add_test name)
  cmake_parse_arguments(ARG "RUN_SERIAL;QT;QTLIB;XVFB;DV_TEST_OWN_PROGRAM;OPTIMISED" "TIMEOUT;SCREEN" "SOURCES;LIBS;LABELS;PARTS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "dv_add_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DV_TEST_SET STREQUAL "all" AND NOT ARG_OPTIMISED)
    # Left to the sanitizer build: a stand-in that is never built takes the
    # target_* calls after this one; no program, no CTest entry.
    add_library(${name} OBJECT EXCLUDE_FROM_ALL ${DV_TEST_STANDIN_SOURCE})
    return()
  endif()
  if(ARG_XVFB)
    set(ARG_QT TRUE)
  endif()
  if(ARG_QT)
    set(kind qt)
    set(libs dv_common dv_test_options dv_testsupport dv_qttestsupport ${ARG_LIBS} GTest::gtest)
  elseif(ARG_QTLIB)
    set(kind qtlib)
    set(libs dv_common dv_test_options dv_testsupport ${ARG_LIBS} Qt5::Widgets Qt5::Test GTest::gtest
      dv_testmain)
  else()
    set(kind plain)
    set(libs dv_common dv_test_options dv_testsupport ${ARG_LIBS} GTest::gtest dv_testmain)
  endif()
  set(sources "")
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(src ${src} ABSOLUTE)
    list(APPEND sources ${src})
  endforeach()

  if(DV_TEST_PROGRAM_PER_FILE OR ARG_DV_TEST_OWN_PROGRAM)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${libs})
    set_target_properties(${name} PROPERTIES DV_TEST_KIND ${kind})
    if(DV_PCH)
      if(kind STREQUAL "plain")
        target_precompile_headers(${name} REUSE_FROM dv_testpch)
      else()
        target_precompile_headers(${name} REUSE_FROM dv_qttestpch)
      endif()
    endif()
    set(program ${name})
    set(filter "")
    set_property(GLOBAL APPEND PROPERTY DV_TEST_OWN_PROGRAMS ${name})
  else()
    dv_test_suites_of(suites ${sources})
    if(NOT suites)
      message(FATAL_ERROR "dv_add_test(${name}): no TEST, TEST_F, TEST_P or TYPED_TEST in ${ARG_SOURCES}; "
        "the test's CTest entry runs its folder's program on the suites of its own files")
    endif()
    set(patterns "")
    foreach(suite IN LISTS suites)
      # Plain and fixture suites, typed ones (Suite/0) and instantiated ones (Prefix/Suite).
      list(APPEND patterns "${suite}.*" "${suite}/*" "*/${suite}.*" "*/${suite}/*")
    endforeach()
    list(JOIN patterns ":" filter)
    set(filter "--gtest_filter=${filter}")
    add_library(${name} OBJECT EXCLUDE_FROM_ALL ${DV_TEST_STANDIN_SOURCE})
    target_link_libraries(${name} PRIVATE ${libs})
    set_target_properties(${name} PROPERTIES DV_TEST_KIND ${kind} DV_TEST_SOURCES "${sources}"
      DV_TEST_SUITES "${suites}")
    # A main of the test's own serves only the tests that bring the same one.
    foreach(src IN LISTS sources)
      if(src MATCHES "\\.(cpp|cc|cxx)$" AND NOT src MATCHES "_test\\.cpp$")
        file(STRINGS ${src} main_lines REGEX "^int main[ \t]*\\(")
        if(main_lines)
          set_target_properties(${name} PROPERTIES DV_TEST_MAIN ${src})
        endif()
      endif()
    endforeach()
    # A suite added to a file changes the filter.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
    get_property(tests DIRECTORY PROPERTY DV_TESTS)
    if(NOT tests)
      cmake_language(DEFER CALL dv_make_test_programs)
    endif()
    set_property(DIRECTORY APPEND PROPERTY DV_TESTS ${name})
    set(program "$<TARGET_PROPERTY:${name},DV_TEST_PROGRAM>")
  endif()
  set(timeout 120)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  # ThreadSanitizer runs a program five to fifteen times slower: its build's
  # limits (and the mains' watchdog, which reads them) are three times the
  # plain ones, so a long program of many runs is not cut off half done.
  if(DV_SANITIZE STREQUAL "thread")
    math(EXPR timeout "${timeout} * 3")
  endif()
  # PARTS: the entry's long tests in entries of their own, <name>-2, <name>-3 …,
  # each a gtest filter, so they run side by side and each has the limit.
  set(entries ${name})
  set(filters "${filter}")
  if(ARG_PARTS)
    list(JOIN ARG_PARTS ":" taken)
    if(filter)
      set(filters "${filter}-${taken}")
    else()
      set(filters "--gtest_filter=-${taken}")
    endif()
    set(n 1)
    foreach(part IN LISTS ARG_PARTS)
      math(EXPR n "${n} + 1")
      list(APPEND entries ${name}-${n})
      list(APPEND filters "--gtest_filter=${part}")
    endforeach()
  endif()
  set(platform offscreen)
  if(ARG_XVFB)
    set(platform xcb)
  endif()
  # DV_TEST_TIMEOUT: the mains' watchdog speaks before the limit ends the program.
  set(environment "QT_QPA_PLATFORM=${platform};DV_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures"
    "DV_TEST_TIMEOUT=${timeout}")
  if(ARG_XVFB)
    # No OpenGL in the tests: the GLX integration's drivers are loaded and
    # unloaded by Mesa, and LeakSanitizer then reports their allocations.
    list(APPEND environment "QT_XCB_GL_INTEGRATION=none")
  endif()
  if(ARG_QT OR ARG_QTLIB)
    list(APPEND environment "DV_ARTIFACTS=${PROJECT_BINARY_DIR}/artifacts"
      "FONTCONFIG_FILE=${DV_TEST_FONTCONFIG}"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/qt-lsan.supp")
  endif()
  # Every test: a plain one may start one of the Qt programs.
  list(APPEND environment
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/support/qt-tsan.supp")
  foreach(entry filter IN ZIP_LISTS entries filters)
    if(ARG_XVFB)
      set(screen 1280x1024)
      if(ARG_SCREEN)
        set(screen ${ARG_SCREEN})
      endif()
      add_test(NAME ${entry} COMMAND xvfb-run -a -s "-screen 0 ${screen}x24" $<TARGET_FILE:${program}> ${filter})
    else()
      add_test(NAME ${entry} COMMAND $<TARGET_FILE:${program}> ${filter})
    endif()
    # The time limit doubles as the scheduling weight: a fresh checkout has no
    # cost data, and a long test started last would run on alone.
    set_tests_properties(${entry} PROPERTIES TIMEOUT ${timeout} COST ${timeout} ENVIRONMENT "${environment}")
    if(ARG_LABELS)
      set_tests_properties(${entry} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    if(ARG_RUN_SERIAL)
      set_tests_properties(${entry} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endfunction()

# dv_optimise_test_sources(<file>...): test files whose own code does the
# heavy work (a reference coder, a mutation loop, std::regex over every line)
# compile at -O1 where the other test sources are at -O0 (the sanitizer
# build), which took them from seconds to minutes. Such a file leaves its
# unity batch and the precompiled header (built at the tests' level, which
# clang checks). Call it in the folder that adds the test.
function(dv_optimise_test_sources)
  if(NOT DV_TEST_OPTIMIZE STREQUAL "-O0")
    return()
  endif()
  foreach(src IN LISTS ARGN)
    get_filename_component(src ${src} ABSOLUTE)
    set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS -O1 SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endfunction()

# Runs when a test folder's CMakeLists.txt ends: one program per kind and
# precompiled header, named tests_<folder>_<kind>[_nopch][_<hash>]_tests, for
# the folder's tests. The hash splits off tests whose compile definitions
# disagree with their neighbours' on a value, and tests with a main of their
# own.
function(dv_make_test_programs)
  get_property(tests DIRECTORY PROPERTY DV_TESTS)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" folder "${folder}")
  set(groups "")
  foreach(t IN LISTS tests)
    get_target_property(kind ${t} DV_TEST_KIND)
    get_target_property(nopch ${t} DISABLE_PRECOMPILE_HEADERS)
    set(group ${kind})
    if(nopch OR NOT DV_PCH)
      set(group ${kind}_nopch)
    endif()
    list(APPEND groups ${group})
    list(APPEND members_${group} ${t})
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(group IN LISTS groups)
    # Names whose value differs between two tests of the group.
    set(names "")
    set(differing "")
    foreach(t IN LISTS members_${group})
      get_target_property(defs ${t} COMPILE_DEFINITIONS)
      if(NOT defs)
        set(defs "")
      endif()
      foreach(def IN LISTS defs)
        string(REGEX MATCH "^[^=]+" def_name "${def}")
        if(def_name IN_LIST names)
          if(NOT "${value_${def_name}}" STREQUAL "${def}")
            list(APPEND differing ${def_name})
          endif()
        else()
          list(APPEND names ${def_name})
          set(value_${def_name} "${def}")
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES differing)
    set(programs "")
    foreach(t IN LISTS members_${group})
      set(program tests_${folder}_${group})
      set(key "")
      if(differing)
        get_target_property(defs ${t} COMPILE_DEFINITIONS)
        foreach(def IN LISTS defs)
          string(REGEX MATCH "^[^=]+" def_name "${def}")
          if(def_name IN_LIST differing)
            string(APPEND key "${def};")
          endif()
        endforeach()
      endif()
      get_target_property(main ${t} DV_TEST_MAIN)
      if(main)
        string(APPEND key "main=${main}")
      endif()
      if(NOT key STREQUAL "")
        string(MD5 hash "${key}")
        string(SUBSTRING ${hash} 0 8 hash)
        set(program ${program}_${hash})
      endif()
      set(program ${program}_tests)
      list(APPEND programs ${program})
      list(APPEND program_members_${program} ${t})
    endforeach()
    list(REMOVE_DUPLICATES programs)
    foreach(program IN LISTS programs)
      dv_make_test_program(${program} ${group} ${program_members_${program}})
    endforeach()
  endforeach()
endfunction()

function(dv_make_test_program program group)
  set(tests ${ARGN})
  set(sources "")
  set(libs "")
  set(defs "")
  set(dirs "")
  set(deps "")
  set(options "")
  set(link_options "")
  set(automoc OFF)
  set(suites_seen "")
  foreach(t IN LISTS tests)
    get_target_property(t_sources ${t} DV_TEST_SOURCES)
    list(APPEND sources ${t_sources})
    foreach(prop_var libs:LINK_LIBRARIES defs:COMPILE_DEFINITIONS dirs:INCLUDE_DIRECTORIES
        deps:MANUALLY_ADDED_DEPENDENCIES options:COMPILE_OPTIONS link_options:LINK_OPTIONS)
      string(REPLACE ":" ";" pair ${prop_var})
      list(GET pair 0 var)
      list(GET pair 1 prop)
      get_target_property(values ${t} ${prop})
      if(values)
        list(APPEND ${var} ${values})
      endif()
    endforeach()
    get_target_property(t_automoc ${t} AUTOMOC)
    if(t_automoc)
      set(automoc ON)
      # The stand-in is never built; no moc step of its own.
      set_target_properties(${t} PROPERTIES AUTOMOC OFF)
    endif()
    # A suite in two files would run in both files' entries, or mix their fixtures.
    get_target_property(t_suites ${t} DV_TEST_SUITES)
    foreach(suite IN LISTS t_suites)
      if(DEFINED suite_owner_${suite} AND NOT "${suite_owner_${suite}}" STREQUAL "${t_sources}")
        message(FATAL_ERROR "Test suite '${suite}' is defined by both ${suite_owner_${suite}} and ${t_sources}, "
          "which share the program ${program}: give one of them another suite name")
      endif()
      set(suite_owner_${suite} "${t_sources}")
    endforeach()
    set_target_properties(${t} PROPERTIES DV_TEST_PROGRAM ${program})
  endforeach()
  foreach(var sources libs defs dirs deps options link_options)
    list(REMOVE_DUPLICATES ${var})
  endforeach()
  add_executable(${program} ${sources})
  target_link_libraries(${program} PRIVATE ${libs})
  if(defs)
    target_compile_definitions(${program} PRIVATE ${defs})
  endif()
  if(dirs)
    target_include_directories(${program} PRIVATE ${dirs})
  endif()
  if(deps)
    add_dependencies(${program} ${deps})
  endif()
  if(options)
    target_compile_options(${program} PRIVATE ${options})
  endif()
  if(link_options)
    target_link_options(${program} PRIVATE ${link_options})
  endif()
  set_target_properties(${program} PROPERTIES AUTOMOC ${automoc})
  # A test's own resources (a .qrc among its sources).
  if(sources MATCHES "\\.qrc(;|$)")
    set_target_properties(${program} PROPERTIES AUTORCC ON)
  endif()
  if(group MATCHES "_nopch$")
    set_target_properties(${program} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  elseif(DV_PCH)
    if(group STREQUAL "plain")
      target_precompile_headers(${program} REUSE_FROM dv_testpch)
    else()
      target_precompile_headers(${program} REUSE_FROM dv_qttestpch)
    endif()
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
