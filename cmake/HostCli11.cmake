# CLI11 is header-only: a cross build takes the headers that the build machine's package put in
# /usr/include, copied into the build tree so that no other host header comes along.
find_path(Z417_HOST_CLI11_DIR CLI/CLI.hpp PATHS /usr/include /usr/local/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT Z417_HOST_CLI11_DIR)
    message(FATAL_ERROR "CLI11's headers were not found; install libcli11-dev")
endif()
set(z417_cli11_copy ${CMAKE_BINARY_DIR}/host-headers)
file(COPY ${Z417_HOST_CLI11_DIR}/CLI DESTINATION ${z417_cli11_copy})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${z417_cli11_copy})
