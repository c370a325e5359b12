# zv_add_module(<folder-name>
#     LIBRARY <target> [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [TEST_DEPS ...] [PCH header...]
#     [COMMON_PCH] [OWN_TEST_PCH])
#
# One static library per module. Every .cpp below the module folder is part of it, except
# those under tests/ (the module's one test binary) and those a module lists in EXCLUDE.
# New files are picked up without editing any CMakeLists.txt.
#
# Precompiled headers (ZV_PRECOMPILE, on by default): the test binaries precompile
# ZV_TEST_HEADERS once between them (zv_test_precompile), and a library that says COMMON_PCH
# precompiles ZV_COMMON_HEADERS (worth it where about half the sources include JSON or the
# coroutine types; elsewhere loading it costs more than it saves). Both lists hold third-party and
# standard headers only, so that no edit of ours rebuilds a precompiled header.
set(ZV_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wimplicit-fallthrough -Werror)
# g++ 12 at -O2 and -O3 reports false overlaps and out-of-bounds copies in libstdc++'s string code
# (-Wrestrict, -Warray-bounds and -Wstringop-overflow on `std::string + const char*` once the
# precompiled headers change what it inlines); they are not ours, and the sanitizer build checks the
# real bounds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND ZV_WARNINGS -Wno-restrict -Wno-array-bounds -Wno-stringop-overflow)
endif()
# Once it optimises, g++ 12 also takes asio's coroutine frame allocator for a mismatched new/delete
# pair in any source with a coroutine (-Wmismatched-new-delete). Sources carry a pragma against it,
# but one without it broke only the optimised build that `make run` makes; the unoptimised builds
# (asan, dev) keep the warning and their flags.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    list(APPEND ZV_WARNINGS -Wno-mismatched-new-delete)
endif()
# The tests' tables of cases (aggregates holding a std::optional<std::string>, destroyed at the end of a
# test) draw g++ 12's false "may be used uninitialized" once it optimises; the sanitizer build turns
# the warning off everywhere already, so only the optimised test binaries drop it too.
set(ZV_TEST_WARNINGS ${ZV_WARNINGS})
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    list(APPEND ZV_TEST_WARNINGS -Wno-maybe-uninitialized)
endif()

option(ZV_PRECOMPILE "Precompile the common third-party headers of the libraries and the test binaries" ON)
set(ZV_COMMON_HEADERS <algorithm> <functional> <map> <memory> <optional> <string> <string_view> <vector>
    <nlohmann/json.hpp> <boost/asio/any_io_executor.hpp> <boost/asio/awaitable.hpp>)
set(ZV_TEST_HEADERS ${ZV_COMMON_HEADERS} <gtest/gtest.h>)

# Unity builds of the test binaries (ZV_UNITY_TESTS, on by default): ZV_UNITY_BATCH test sources are
# compiled as one unit, which shares the instantiations of GoogleTest, JSON and the coroutine types
# between them. The sources of one test binary therefore keep their file-local names (helpers,
# constants, fixtures in anonymous namespaces) distinct; scripts/check-unity-names lists clashes.
option(ZV_UNITY_TESTS "Compile the sources of each test binary in batches (unity build)" ON)
set(ZV_UNITY_BATCH 8 CACHE STRING "Test sources per unity unit")

# In a unity unit the sources are included files, and GCC warns of a test whose fixture lives in an
# anonymous namespace as it would in a header (-Wsubobject-linkage), and of a local in one source
# that has the name of another source's file-local constant (-Wshadow); each source is still its own
# file, so both warnings are off there.
function(zv_unity_tests target)
    if(ZV_UNITY_TESTS)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZV_UNITY_BATCH})
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage -Wno-shadow)
        endif()
    endif()
endfunction()

# -fpch-preprocess lets ccache hash the precompiled header named in the preprocessed text instead
# of the headers behind it (see CMAKE_CXX_COMPILER_LAUNCHER for the sloppiness it needs).
function(zv_precompile target)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    target_compile_options(${target} PRIVATE -fpch-preprocess)
endfunction()

# Test binaries share one precompiled header: the first one built precompiles ZV_TEST_HEADERS and the
# others reuse it, since under the sanitizers each copy is about 150 MB of disk. Reuse needs the same
# flags and definitions; a test binary whose libraries add definitions of their own (Qt's, or
# libsecret's -pthread) says OWN_TEST_PCH, and one that does not is told by -Winvalid-pch, an
# error here.
function(zv_test_precompile target own)
    get_property(owner GLOBAL PROPERTY ZV_TEST_PCH_OWNER)
    if(owner AND NOT own)
        target_precompile_headers(${target} REUSE_FROM ${owner})
        target_compile_options(${target} PRIVATE -fpch-preprocess)
    else()
        zv_precompile(${target} ${ZV_TEST_HEADERS})
        if(NOT owner AND NOT own)
            set_property(GLOBAL PROPERTY ZV_TEST_PCH_OWNER ${target})
        endif()
    endif()
endfunction()

function(zv_add_module)
    cmake_parse_arguments(ZV "COMMON_PCH;OWN_TEST_PCH" "LIBRARY;TEST_BINARY"
        "PUBLIC_DEPS;PRIVATE_DEPS;TEST_DEPS;PCH;EXCLUDE;HEAVY_SUITES" ${ARGN})
    if(ZV_PRECOMPILE AND ZV_COMMON_PCH)
        list(APPEND ZV_PCH ${ZV_COMMON_HEADERS})
    endif()
    # Globs are relative to the module folder, so filters never see the checkout's own path.
    file(GLOB_RECURSE sources RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER sources EXCLUDE REGEX "(^|/)(tests|node_modules)/")
    foreach(pattern IN LISTS ZV_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()
    list(TRANSFORM sources PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
    if(NOT sources)
        # A module that has no code yet still builds, so that later modules can name it.
        set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${ZV_LIBRARY}_empty.cpp")
        file(WRITE "${placeholder}" "// ${ZV_LIBRARY} has no sources yet.\n")
        set(sources "${placeholder}")
    endif()
    file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
    # A folder inside tests/ holds a program the tests start (app/tests/InstanceProbe), not tests.
    list(FILTER test_sources EXCLUDE REGEX "/tests/[^/]+/")

    add_library(${ZV_LIBRARY} STATIC ${sources})
    # Headers are included by their path from the repository root: "platform/Json.hpp".
    target_include_directories(${ZV_LIBRARY} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
    target_compile_options(${ZV_LIBRARY} PRIVATE ${ZV_WARNINGS})
    target_link_libraries(${ZV_LIBRARY} PUBLIC ${ZV_PUBLIC_DEPS} PRIVATE ${ZV_PRIVATE_DEPS})
    if(ZV_PCH)
        zv_precompile(${ZV_LIBRARY} ${ZV_PCH})
    endif()

    if(ZV_BUILD_TESTS AND test_sources)
        if(NOT ZV_TEST_BINARY)
            set(ZV_TEST_BINARY "${ZV_LIBRARY}_tests")
        endif()
        add_executable(${ZV_TEST_BINARY} ${test_sources})
        target_compile_options(${ZV_TEST_BINARY} PRIVATE ${ZV_TEST_WARNINGS})
        target_link_libraries(${ZV_TEST_BINARY} PRIVATE ${ZV_LIBRARY} ${ZV_TEST_DEPS} zentrova_testing_main)
        if(ZV_PRECOMPILE)
            zv_test_precompile(${ZV_TEST_BINARY} ${ZV_OWN_TEST_PCH})
        endif()
        zv_unity_tests(${ZV_TEST_BINARY})
        # Suites named "...IntegrationTest" talk to the stand-ins and carry the label "integration".
        # Only one variable here: a list in ENVIRONMENT would reach set_tests_properties as separate
        # properties. The test presets add the source and build folders.
        set(test_env "ZENTROVA_TEST_PROCESS=1")
        gtest_discover_tests(${ZV_TEST_BINARY}
            TEST_FILTER "-*IntegrationTest.*"
            TEST_LIST ${ZV_TEST_BINARY}_unit
            WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
            DISCOVERY_MODE PRE_TEST
            PROPERTIES ENVIRONMENT "${test_env}" TIMEOUT 120)
        # The integration suites named in HEAVY_SUITES start whole applications (half a gigabyte or
        # more each, with their test binary): each takes two of ctest's jobs, so that the suite at
        # `-j N` runs at most N/2 of them at once and its memory stays within what a laptop has.
        set(heavy_filter "")
        foreach(suite IN LISTS ZV_HEAVY_SUITES)
            string(APPEND heavy_filter "${suite}.*:*/${suite}.*:")
        endforeach()
        gtest_discover_tests(${ZV_TEST_BINARY}
            TEST_FILTER "*IntegrationTest.*-${heavy_filter}"
            TEST_LIST ${ZV_TEST_BINARY}_integration
            WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
            DISCOVERY_MODE PRE_TEST
            PROPERTIES ENVIRONMENT "${test_env}" LABELS integration TIMEOUT 300)
        if(heavy_filter)
            gtest_discover_tests(${ZV_TEST_BINARY}
                TEST_FILTER "${heavy_filter}"
                TEST_LIST ${ZV_TEST_BINARY}_heavy
                WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                DISCOVERY_MODE PRE_TEST
                PROPERTIES ENVIRONMENT "${test_env}" LABELS integration TIMEOUT 300 PROCESSORS 2)
        endif()
    endif()
endfunction()

# zv_copy_resource_bundles(<target> <source folder>)
# Copies every "<Name>.bundle" folder of the source folder into the build tree's resources folder
# (ZV_RESOURCE_DIR), where a module looks for its string tables when it does not run installed, and
# tells the code where that folder is: ZV_BUILD_RESOURCE_DIR of the generated
# zentrova/BuildResourceDir.hpp, which only the few sources that look for the folder include. A
# definition on the whole target put the build tree's absolute path into every compile command and the
# precompiled header, so no object of one checkout could come from the compiler cache of another.
set(ZV_RESOURCE_DIR "${PROJECT_BINARY_DIR}/resources" CACHE INTERNAL "Resource bundles of the build tree")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/generated/zentrova/BuildResourceDir.hpp"
    CONTENT "#pragma once\n// Generated: the build tree's resources folder.\n#define ZV_BUILD_RESOURCE_DIR \"@ZV_RESOURCE_DIR@\"\n"
    @ONLY)
function(zv_copy_resource_bundles target source)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${source}/*")
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.stamp")
    add_custom_command(OUTPUT "${stamp}"
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${source}" "${ZV_RESOURCE_DIR}"
        COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
        DEPENDS ${files}
        COMMENT "Copying the resource bundles of ${target}")
    add_custom_target(${target}_resources DEPENDS "${stamp}")
    add_dependencies(${target} ${target}_resources)
endfunction()
