# Warnings for our own targets; third-party headers come in as system includes.
function(z417_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor
                                             -Woverloaded-virtual)
    if(Z417_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# GCC 12 at -O3 reports out-of-bounds and overlapping copies inside the standard library's own
# vector and string code (its bugs 105329 and 105651); the -O2 builds keep these warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
    add_compile_options($<$<CONFIG:Release>:-Wno-array-bounds>
                        $<$<CONFIG:Release>:-Wno-restrict>
                        $<$<CONFIG:Release>:-Wno-stringop-overflow>
                        $<$<CONFIG:Release>:-Wno-stringop-overread>)
endif()
