# Warnings for our own targets; third-party headers come in as system includes.
function(z417_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor
                                             -Woverloaded-virtual)
    if(Z417_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
