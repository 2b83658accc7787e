cmake_minimum_required(VERSION 3.25)
# Builds small trees with Ninja and runs the check of what the compiler read on its dependency log:
# the spellings of an include that no reading of the text follows, and the other ways round the
# layering. Core at the bottom, state above it, a ui folder above state, as in the folder check's test.
include("${SOURCE_DIR}/cmake/FolderIncludes.cmake")

set(NUDGERLY_USES_core "")
set(NUDGERLY_USES_state core)
set(NUDGERLY_USES_ui/kit state)
set(dirs core state ui/kit)

function(write case path)
  list(JOIN ARGN "\n" text)
  file(WRITE "${WORK_DIR}/${case}/${path}" "${text}\n")
endfunction()

# Builds the case's src/ tree (every .cpp, src/ and a stand-in Qt folder on the include path) and wants
# one fault per regex from the check, and no others.
function(expect_compiled_faults case)
  set(tree "${WORK_DIR}/${case}")
  write(${case} CMakeLists.txt
    "cmake_minimum_required(VERSION 3.25)"
    "project(tree CXX)"
    "file(GLOB_RECURSE sources src/*.cpp)"
    "add_library(tree OBJECT \${sources})"
    "target_include_directories(tree PRIVATE src qt/include/qt6/QtCore)")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${tree}" -B "${tree}/build" -G Ninja
                          "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_MAKE_PROGRAM=${NINJA}"
                  RESULT_VARIABLE failed OUTPUT_QUIET)
  if(NOT failed)
    execute_process(COMMAND "${NINJA}" -C "${tree}/build" RESULT_VARIABLE failed OUTPUT_QUIET)
  endif()
  if(failed)
    message(SEND_ERROR "${case}: the tree does not build")
    return()
  endif()
  execute_process(COMMAND "${NINJA}" -C "${tree}/build" -t deps OUTPUT_FILE "${tree}/deps.txt")
  nudgerly_check_compiled_includes(faults ROOT "${tree}/src" PROJECT "${tree}" BINARY "${tree}/build"
    DEPS_FILE "${tree}/deps.txt" DIRS ${dirs} NO_QT core state)
  list(LENGTH faults found)
  list(LENGTH ARGN wanted)
  set(ok TRUE)
  if(NOT found EQUAL wanted)
    set(ok FALSE)
  endif()
  foreach(pattern IN LISTS ARGN)
    set(matched FALSE)
    foreach(fault IN LISTS faults)
      if(fault MATCHES "${pattern}")
        set(matched TRUE)
      endif()
    endforeach()
    if(NOT matched)
      set(ok FALSE)
    endif()
  endforeach()
  if(NOT ok)
    list(JOIN faults "\n    " shown)
    list(JOIN ARGN "\n    " asked)
    message(SEND_ERROR "${case}: wanted\n    ${asked}\n  found\n    ${shown}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")

# What each tree shares: a header per folder and a stand-in Qt header.
function(write_folders case)
  write(${case} src/core/Text.h "#pragma once")
  write(${case} src/state/AppState.h "#pragma once" "#include \"core/Text.h\"")
  write(${case} qt/include/qt6/QtCore/QString "#pragma once")
endfunction()

# A clean tree: each folder reads its own headers and those below it, the window Qt too.
write_folders(clean)
write(clean src/core/Text.cpp "#include \"Text.h\"" "#include <vector>")
write(clean src/state/AppState.cpp "#include \"state/AppState.h\"" "#include \"../core/Text.h\"")
write(clean src/ui/kit/Button.cpp "#include <QString>" "%:include \"state/AppState.h\"")
expect_compiled_faults(clean)

# Spellings of an include that a line-by-line reading of the sources passes over: a directive
# continued after "#", the digraph of "#", a comment between "#" and "include", and a file of no
# checked kind (.inl) that the source includes and that includes the header.
write_folders(spellings)
file(WRITE "${WORK_DIR}/spellings/src/core/Continued.cpp" "#\\\ninclude \"state/AppState.h\"\n")  # whole: a list takes the backslash for an escape
write(spellings src/core/Digraph.cpp "%:include \"state/AppState.h\"")
write(spellings src/core/Comment.cpp "#/**/include \"state/AppState.h\"")
write(spellings src/core/Inline.cpp "#include \"core/Inline.inl\"")
write(spellings src/core/Inline.inl "#include \"state/AppState.h\"")
expect_compiled_faults(spellings
  "^core/ may not use state/, but compiling core/Continued.cpp read state/AppState.h$"
  "^core/ may not use state/, but compiling core/Digraph.cpp read state/AppState.h$"
  "^core/ may not use state/, but compiling core/Comment.cpp read state/AppState.h$"
  "^core/ may not use state/, but compiling core/Inline.cpp read state/AppState.h$")

# The other ways out: a folder of no declaration, a file of the project outside the source folders,
# and Qt below the window, each reached through a spelling the reading of the text misses.
write_folders(outside)
write(outside src/state/sub/Part.h "#pragma once")
write(outside src/state/Sub.cpp "#/**/include \"sub/Part.h\"")
write(outside tests/Fake.h "#pragma once")
write(outside src/core/Out.cpp "%:include \"../../tests/Fake.h\"")
file(WRITE "${WORK_DIR}/outside/src/state/Qt.cpp" "#\\\ninclude <QString>\n")
expect_compiled_faults(outside
  "^compiling state/Sub.cpp read state/sub/Part.h, which lies in no declared folder$"
  "^compiling core/Out.cpp read .*/outside/tests/Fake.h, which lies outside the source folders$"
  "^state/ must not use Qt, but compiling state/Qt.cpp read .*/qt6/QtCore/QString$")

# A build that compiled nothing of the source folders proves nothing.
file(WRITE "${WORK_DIR}/empty-deps.txt" "")
nudgerly_check_compiled_includes(faults ROOT "${WORK_DIR}/none/src" PROJECT "${WORK_DIR}/none"
  BINARY "${WORK_DIR}/none/build" DEPS_FILE "${WORK_DIR}/empty-deps.txt" DIRS ${dirs} NO_QT core state)
if(NOT faults MATCHES "^no object compiled from the source folders has a dependency record")
  message(SEND_ERROR "empty: wanted the missing records, found: ${faults}")
endif()
