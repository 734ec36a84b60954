# Reads fields of debian/control, so that the packages `cpack -G DEB` makes from a build tree say
# what the ones from dpkg-buildpackage say: one description, maintainer and set of relations.
#
#   z417_debian_control_field(OUT PARAGRAPH FIELD)
# PARAGRAPH is a binary package's name, or "Source" for the source paragraph. OUT is the field's
# value as a deb's control file has it after its first line: continuation lines lose their leading
# space and a line of " ." becomes an empty one. A field that the paragraph lacks gives "".
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/debian/control)

function(z417_debian_control_field out paragraph field)
    file(STRINGS ${PROJECT_SOURCE_DIR}/debian/control lines)
    set(in_paragraph FALSE)
    set(in_field FALSE)
    set(value "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^(Source|Package): *(.*)$")
            set(in_paragraph FALSE)
            if((paragraph STREQUAL "Source" AND CMAKE_MATCH_1 STREQUAL "Source")
               OR (CMAKE_MATCH_1 STREQUAL "Package" AND CMAKE_MATCH_2 STREQUAL paragraph))
                set(in_paragraph TRUE)
            endif()
        endif()
        if(NOT in_paragraph)
            continue()
        endif()
        if(line MATCHES "^[ \t]")
            if(in_field)
                string(REGEX REPLACE "^[ \t]" "" line "${line}")
                if(line STREQUAL ".")
                    set(line "")
                endif()
                string(APPEND value "\n${line}")
            endif()
        elseif(line MATCHES "^${field}: *(.*)$")
            set(in_field TRUE)
            set(value "${CMAKE_MATCH_1}")
        else()
            set(in_field FALSE)
        endif()
    endforeach()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
