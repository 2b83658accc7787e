cmake_minimum_required(VERSION 3.25)
# After a build: checks what the compiler read for every source of src/ (Ninja's dependency log,
# gathered from the compiler's own -MD files) against the declared layering, which the configure step
# wrote to <build>/FolderRules.cmake. Fails naming each fault.
# Usage: cmake -DBUILD_DIR=<build folder> -DNINJA=<ninja> -P cmake/CheckCompiledIncludes.cmake
include("${BUILD_DIR}/FolderRules.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/FolderIncludes.cmake")

execute_process(COMMAND "${NINJA}" -C "${BUILD_DIR}" -t deps
                OUTPUT_FILE "${BUILD_DIR}/compiled-includes.txt" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Ninja could not list the dependency log of ${BUILD_DIR}")
endif()
nudgerly_check_compiled_includes(faults ROOT "${NUDGERLY_SOURCE_ROOT}" PROJECT "${NUDGERLY_PROJECT_ROOT}"
  BINARY "${BUILD_DIR}" DEPS_FILE "${BUILD_DIR}/compiled-includes.txt"
  DIRS ${NUDGERLY_FOLDER_DIRS} NO_QT ${NUDGERLY_NO_QT_DIRS})
if(faults)
  list(JOIN faults "\n  " faults)
  message(FATAL_ERROR "What the compiler read breaks the layering:\n  ${faults}\n"
    "(see NUDGERLY_CORE_DIRS, NUDGERLY_UI_DIRS and the NUDGERLY_USES_ lists in src/CMakeLists.txt)")
endif()
