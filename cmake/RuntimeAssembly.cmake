# zv_assemble_runtime(<app target>)
#
# Assembles the daemon runtime "zentrova-runtime" in the build tree's resources folder: runtime.json,
# "node" (a link to the machine's Node), the stand-in daemon as pelto/dist/index.mjs, and runtime.sig,
# an Ed25519 signature over the SHA-256 manifest of those files. The seed comes from
# ZV_RUNTIME_SIGNING_KEY (a file holding 32 bytes of hex) or, when that is empty, from a per-build seed
# made in the build folder, never in the repository. The matching public key is compiled into the
# application as zentrova/RuntimePublicKey.hpp.
set(ZV_RUNTIME_SIGNING_KEY "" CACHE FILEPATH "Seed file (hex) that signs the daemon runtime; empty: a per-build seed")

function(zv_assemble_runtime app_target)
    add_executable(zentrova-runtime-sign
        "${PROJECT_SOURCE_DIR}/app/System/RuntimeSignTool/main.cpp"
        "${PROJECT_SOURCE_DIR}/app/System/RuntimeManifest.cpp")
    target_include_directories(zentrova-runtime-sign PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_options(zentrova-runtime-sign PRIVATE ${ZV_WARNINGS})
    target_link_libraries(zentrova-runtime-sign PRIVATE zentrova_platform)

    if(ZV_RUNTIME_SIGNING_KEY)
        set(seed "${ZV_RUNTIME_SIGNING_KEY}")
    else()
        set(seed "${PROJECT_BINARY_DIR}/runtime-signing/seed.hex")
    endif()
    set(header "${PROJECT_BINARY_DIR}/generated/zentrova/RuntimePublicKey.hpp")
    add_custom_command(OUTPUT "${header}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/runtime-signing"
        COMMAND zentrova-runtime-sign key "${seed}" "${header}"
        DEPENDS zentrova-runtime-sign
        COMMENT "Preparing the runtime signing key")
    add_custom_target(zentrova_runtime_key DEPENDS "${header}")
    add_dependencies(${app_target} zentrova_runtime_key)

    find_program(ZV_NODE node)
    if(NOT ZV_NODE)
        message(WARNING "node not found: the daemon runtime is not assembled")
        return()
    endif()
    file(REAL_PATH "${ZV_NODE}" node_real)
    execute_process(COMMAND "${node_real}" --version OUTPUT_VARIABLE node_version OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(runtime_json "${PROJECT_BINARY_DIR}/runtime-signing/runtime.json")
    file(WRITE "${runtime_json}.in"
        "{\"peltoVersion\":\"1.2.7\",\"upstreamVersion\":\"stand-in\",\"nodeVersion\":\"${node_version}\"}\n")
    configure_file("${runtime_json}.in" "${runtime_json}" COPYONLY)

    set(runtime "${ZV_RESOURCE_DIR}/zentrova-runtime")
    add_custom_command(OUTPUT "${runtime}/runtime.sig"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${runtime}/pelto/dist"
        COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/daemon/zentrova-daemon.mjs"
                "${runtime}/pelto/dist/index.mjs"
        COMMAND ${CMAKE_COMMAND} -E copy "${runtime_json}" "${runtime}/runtime.json"
        COMMAND ${CMAKE_COMMAND} -E create_symlink "${node_real}" "${runtime}/node"
        COMMAND zentrova-runtime-sign sign "${seed}" "${runtime}"
        DEPENDS "${PROJECT_SOURCE_DIR}/daemon/zentrova-daemon.mjs" "${runtime_json}" zentrova-runtime-sign "${header}"
        COMMENT "Assembling and signing the daemon runtime")
    add_custom_target(zentrova_runtime ALL DEPENDS "${runtime}/runtime.sig")
    add_dependencies(${app_target} zentrova_runtime)
endfunction()
