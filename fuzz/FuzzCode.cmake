# The code the fuzz targets link: the libraries the corpus replay links (ZV_FUZZ_ROOTS), themselves,
# with their own source lists. Both builds link each target against these same library targets; there
# is no list of sources to keep, so a source a module gains is in the fuzz build as it is in the
# application.
#
# In the fuzz build (ZV_FUZZ) zv_fuzz_code() adapts every library the roots reach (the roots and the
# libraries of ours they link; imported targets and third_party/ such as SQLite stay as they are) to
# clang and the fuzzer: their sources get the fuzzer's coverage and lose the project's warnings, which
# the g++ builds check, and the few sources in ZV_FUZZ_EXCLUDED leave them. The libraries are built
# only as far as the fuzz targets need them; a static library gives each target only the objects its
# parser reaches.
set(ZV_FUZZ_ROOTS zentrova_app zentrova_widgets zentrova_watchdirect zentrova_watch zentrova_kit zentrova_zentlive
    zentrova_zent zentrova_domain zentrova_platform)

# Sources clang 14 with the fuzzer's coverage cannot build, by path from the repository root, each with
# its reason. A name here that no library of the fuzz targets compiles fails the configure.
set(ZV_FUZZ_EXCLUDED
    # std::source_location, which libstdc++ 12 gives only to a compiler with __builtin_source_location
    # (clang 15 and later): the keychain guard and the keychain access, and their users.
    app/Account/KeychainAccountSecretStore.cpp
    app/AppMain/AccountModelFactories.cpp
    app/AppMain/ApplicationGraph.cpp
    app/ZentrovaModelLogin.cpp
    domain/Migration/KeychainGuard.cpp
    domain/Migration/LegacyIdentityMigration.cpp
    domain/Migration/SystemKeychainBackend.cpp
    kit/Auth/DeviceIdentity.cpp
    kit/Auth/KeychainAccess.cpp
    kit/Auth/KeychainCredentialStore.cpp
    kit/Auth/KeychainDeviceIDStorage.cpp
    kit/Sync/KeychainSessionKeysStore.cpp
    kit/SyncEngine/SyncCoordinatorLocalCache.cpp
    watchdirect/WatchDirectGrantManager.cpp
    watchdirect/WatchDirectGrantStore.cpp
    # A lambda that captures a structured binding (C++20, clang 16 and later).
    platform/NotificationCenter.cpp
    store/Import/LegacyConversationFlagsImport.cpp)

# The libraries of ours that the roots reach through their link libraries, roots first.
function(zv_fuzz_libraries out)
    set(third_party "${PROJECT_SOURCE_DIR}/third_party")
    set(libraries "")
    set(pending ${ZV_FUZZ_ROOTS})
    while(pending)
        list(POP_FRONT pending library)
        if(library IN_LIST libraries)
            continue()
        endif()
        list(APPEND libraries ${library})
        get_target_property(links ${library} LINK_LIBRARIES)
        foreach(link IN LISTS links)
            if(TARGET ${link} AND NOT link IN_LIST libraries)
                get_target_property(imported ${link} IMPORTED)
                get_target_property(dir ${link} SOURCE_DIR)
                cmake_path(IS_PREFIX third_party "${dir}" NORMALIZE outside)
                if(NOT imported AND NOT outside)
                    list(APPEND pending ${link})
                endif()
            endif()
        endforeach()
    endwhile()
    set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# zv_fuzz_code(): the fuzz targets' libraries, in both builds. Each library's sources are split into
# those the fuzz build compiles and those ZV_FUZZ_EXCLUDED leaves out. The fuzz build (ZV_FUZZ)
# adapts the libraries to clang and the fuzzer. The normal build keeps the libraries whole, since the
# application needs them, and sets ZV_FUZZ_LEFT_OUT to "<source>=<its object>" for each source left
# out, which fuzz/check-left-out looks for in every replay program: a parser that comes to need one
# fails the normal build, as it would fail the fuzz build's link.
function(zv_fuzz_code)
    zv_fuzz_libraries(libraries)
    set(excluded "")
    set(left_out "")
    foreach(library IN LISTS libraries)
        get_target_property(dir ${library} SOURCE_DIR)
        get_target_property(sources ${library} SOURCES)
        set(kept "")
        foreach(source IN LISTS sources)
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE path)
            cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE name)
            if(name IN_LIST ZV_FUZZ_EXCLUDED)
                list(APPEND excluded "${name}")
                # The library's object of the source ends in <library>.dir/<path from the library's folder>.o.
                cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${dir}" OUTPUT_VARIABLE object)
                string(REPLACE "." "\\." object "${object}.o")
                list(APPEND left_out "${name}=$<FILTER:$<TARGET_OBJECTS:${library}>,INCLUDE,${library}\\.dir/(\\./)?${object}$>")
            else()
                list(APPEND kept "${path}")
            endif()
        endforeach()
        if(ZV_FUZZ)
            zv_fuzz_adapt_library(${library} ${kept})
        endif()
    endforeach()
    foreach(name IN LISTS ZV_FUZZ_EXCLUDED)
        if(NOT name IN_LIST excluded)
            message(FATAL_ERROR "fuzz/FuzzCode.cmake excludes ${name}, which no library of the fuzz targets compiles")
        endif()
    endforeach()
    set(ZV_FUZZ_LEFT_OUT "${left_out}" PARENT_SCOPE)
endfunction()

# A library of the fuzz build: only the sources it keeps, without the project's warnings (the g++
# builds check them; clang's own would only stop the build), with the fuzzer's coverage.
function(zv_fuzz_adapt_library library)
    set(sources ${ARGN})
    set_property(TARGET ${library} PROPERTY SOURCES ${sources})
    # clang 14 copies the function-type prologue of -fsanitize=function from a free or static
    # coroutine to its split parts (resume, destroy, cleanup), where it still points at the coroutine;
    # sanitizer coverage puts every function in a section of its own, and the assembler cannot write a
    # difference across sections ("Cannot represent a difference across sections"). A source that
    # defines coroutines (its own, asio's through co_spawn, or the deadline race's through
    # withDeadline) is therefore compiled without that one check; the other sanitizers stay.
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" coroutine REGEX "co_(await|return|yield|spawn)|withDeadline" LIMIT_COUNT 1)
        if(coroutine)
            set_property(SOURCE "${source}" TARGET_DIRECTORY ${library} APPEND PROPERTY COMPILE_OPTIONS
                -fno-sanitize=function)
        endif()
    endforeach()
    get_target_property(options ${library} COMPILE_OPTIONS)
    if(options)
        list(REMOVE_ITEM options ${ZV_WARNINGS})
        set_property(TARGET ${library} PROPERTY COMPILE_OPTIONS ${options})
    endif()
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
endfunction()
