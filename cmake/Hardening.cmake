# The hardening Debian builds its packages with (what dpkg-buildflags gives with hardening=+all):
# a stack protector, glibc's checked string and memory calls, read-only relocations bound at start
# and position-independent programs, so that the programs pass Debian's checks as they are and an
# overflow ends the program instead of steering it.
#
# Each flag only where the flags in force do not already say it: a distribution's own flags
# (dpkg-buildflags, Fedora's -Wp,-D_FORTIFY_SOURCE=3) and the compiler's built-in defaults keep
# their choice, and _FORTIFY_SOURCE is never defined twice ("redefined", an error under -Werror).
#
# Not in the sanitizer and fuzzing builds, whose instrumentation does that checking there, and
# _FORTIFY_SOURCE only where the optimiser runs: glibc needs it for the checked calls and warns
# without it.
option(Z417_HARDENING "Build with Debian's hardening flags" ON)

# The compiler and linker flags of this build type, as the compile and link lines will carry them.
function(z417_flags_in_force out_compile out_link)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    set(${out_compile} "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}" PARENT_SCOPE)
    set(${out_link} "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${config}}" PARENT_SCOPE)
endfunction()

set(Z417_HARDENED OFF)
if(Z417_HARDENING AND NOT Z417_SANITIZE AND NOT Z417_FUZZ AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(Z417_HARDENED ON)
    include(CheckPIESupported)
    include(CheckCXXSourceCompiles)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    z417_flags_in_force(_z417_compile_flags _z417_link_flags)

    if(NOT _z417_compile_flags MATCHES "-f(no-)?stack-protector")
        add_compile_options(-fstack-protector-strong)
    endif()
    if(NOT _z417_compile_flags MATCHES "-W(no-)?format([ =]|$)")
        add_compile_options(-Wformat)
    endif()
    if(NOT _z417_compile_flags MATCHES "format-security")
        add_compile_options(-Werror=format-security)
    endif()

    # Set by the flags (-D, -U or -Wp,-D) or already by the compiler itself when it optimises.
    set(CMAKE_REQUIRED_FLAGS -O2)
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("#include <cstdio>
        #ifndef _FORTIFY_SOURCE
        #error not set
        #endif
        int main() { return 0; }" Z417_COMPILER_SETS_FORTIFY_SOURCE)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_QUIET)
    if(NOT _z417_compile_flags MATCHES "_FORTIFY_SOURCE" AND NOT Z417_COMPILER_SETS_FORTIFY_SOURCE)
        add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    endif()

    if(NOT _z417_link_flags MATCHES "relro")
        add_link_options(LINKER:-z,relro)
    endif()
    if(NOT _z417_link_flags MATCHES "-z,?now|-znow|--now")
        add_link_options(LINKER:-z,now)
    endif()
endif()
