# The hardening Debian builds its packages with (what dpkg-buildflags gives with hardening=+all):
# a stack protector, glibc's checked string and memory calls, read-only relocations bound at start
# and position-independent programs, so that the packaged programs pass Debian's checks as they
# are and an overflow ends the program instead of steering it.
#
# Not in the sanitizer and fuzzing builds, whose instrumentation does that checking there, and
# _FORTIFY_SOURCE only where the optimiser runs: glibc needs it for the checked calls and warns
# without it.
option(Z417_HARDENING "Build with Debian's hardening flags" ON)

set(Z417_HARDENED OFF)
if(Z417_HARDENING AND NOT Z417_SANITIZE AND NOT Z417_FUZZ AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(Z417_HARDENED ON)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
