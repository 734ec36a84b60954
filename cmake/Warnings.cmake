# Warnings for our own targets; third-party headers come in as system includes.
function(z417_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor
                                             -Woverloaded-virtual)
    if(Z417_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# GCC 12 with optimisation reports out-of-bounds and overlapping copies inside the standard
# library's own vector and string code (its bugs 105329 and 105651). Debug builds keep these
# warnings, and the sanitizer builds catch the real thing.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
    set(_z417_optimised "$<NOT:$<CONFIG:Debug>>")
    add_compile_options($<${_z417_optimised}:-Wno-array-bounds>
                        $<${_z417_optimised}:-Wno-restrict>
                        $<${_z417_optimised}:-Wno-stringop-overflow>
                        $<${_z417_optimised}:-Wno-stringop-overread>)
endif()
