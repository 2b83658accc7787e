# Debian's hardening flags for an optimised build, as dpkg-buildflags gives them with hardening=+all:
# stack protector, _FORTIFY_SOURCE, format checks, full RELRO with immediate binding (PIE is the
# compiler's default there), and the two that Debian's later dpkg adds to them, stack clash protection
# and x86's control-flow protection (which a program only carries once the C library's start files do;
# Debian 12's do not). Debug, sanitizer and fuzz builds keep their own flags: _FORTIFY_SOURCE
# needs optimisation, and the sanitizers do that checking themselves.
#
# Sets NUDGERLY_HARDENING_COMPILE_FLAGS and NUDGERLY_HARDENING_LINK_FLAGS (strings) for the model
# runtime's build, and adds them to this project's own targets.
set(NUDGERLY_HARDENING_COMPILE_FLAGS "")
set(NUDGERLY_HARDENING_LINK_FLAGS "")
if(NUDGERLY_SANITIZE OR NUDGERLY_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Debug" OR CMAKE_BUILD_TYPE STREQUAL "")
  return()
endif()
find_program(NUDGERLY_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT NUDGERLY_DPKG_BUILDFLAGS)
  message(STATUS "No dpkg-buildflags: the build is not hardened")
  return()
endif()

function(nudgerly_buildflag name out)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          "${NUDGERLY_DPKG_BUILDFLAGS}" --get ${name}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # Optimisation, debug information and path mapping stay the build type's own.
  list(FILTER flags EXCLUDE REGEX "^-(g|O[0-9s]?|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
  list(JOIN flags " " flags)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

nudgerly_buildflag(CPPFLAGS cppflags)
nudgerly_buildflag(CXXFLAGS cxxflags)
nudgerly_buildflag(LDFLAGS ldflags)
set(NUDGERLY_HARDENING_COMPILE_FLAGS "${cppflags} ${cxxflags} -fstack-clash-protection")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  string(APPEND NUDGERLY_HARDENING_COMPILE_FLAGS " -fcf-protection")
endif()
set(NUDGERLY_HARDENING_LINK_FLAGS "${ldflags}")
separate_arguments(compile UNIX_COMMAND "${NUDGERLY_HARDENING_COMPILE_FLAGS}")
separate_arguments(link UNIX_COMMAND "${NUDGERLY_HARDENING_LINK_FLAGS}")
add_compile_options(${compile})
add_link_options(${link})
