# Fails unless the runtime's build compiled its shaders through the counting glslc
# (cmake/CountingGlslc.sh.in) and never ran more of them at once than its jobs. RECORD is the
# counter's file prefix. Run with cmake -P.
if(NOT EXISTS "${RECORD}.calls")
  message(FATAL_ERROR "No shader was compiled through ${RECORD}'s counter")
endif()
file(STRINGS "${RECORD}.calls" calls)
list(LENGTH calls count)
if(EXISTS "${RECORD}.over")
  file(STRINGS "${RECORD}.over" over)
  list(JOIN over ", " over)
  message(FATAL_ERROR "More shader compilers ran at once than the build's jobs: ${over}")
endif()
message(STATUS "${count} shader compilations, never more at once than the build's jobs")
