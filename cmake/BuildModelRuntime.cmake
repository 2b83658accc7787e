# Builds llama-server (and, through ggml, every backend it loads) and llama-quantize, which the tests
# use to make a quantised model, in BINARY_DIR with JOBS jobs, or CMAKE_BUILD_PARALLEL_LEVEL's of the
# environment, or one per core, so that the runtime's build can be kept beside the outer build's jobs.
# The shader compilers see the jobs as NUDGERLY_RUNTIME_JOBS and count against them in GLSLC_RECORD
# (cmake/CountingGlslc.sh.in), which tells of this build alone.
# Run with cmake -P.
if(JOBS STREQUAL "" AND DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL} AND NOT "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}" STREQUAL "")
  set(JOBS "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}")
endif()
if(JOBS STREQUAL "")
  cmake_host_system_information(RESULT JOBS QUERY NUMBER_OF_LOGICAL_CORES)
endif()
message(STATUS "Building the model runtime with ${JOBS} jobs")
# Outputs the configuration no longer makes (a CPU variant taken out) go, so that none is installed.
if(MAKE_PROGRAM MATCHES "ninja[^/]*$")
  execute_process(COMMAND "${MAKE_PROGRAM}" -C "${BINARY_DIR}" -t cleandead OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
file(REMOVE "${GLSLC_RECORD}.over")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "NUDGERLY_RUNTIME_JOBS=${JOBS}"
                        "${CMAKE_COMMAND}" --build "${BINARY_DIR}" --target llama-server llama-quantize -j "${JOBS}"
                COMMAND_ERROR_IS_FATAL ANY)
