# CLI11 for a cross build: the library is header-only, so the host's copy
# serves any target. Its headers are copied into the build tree so that the
# cross compiler sees them without the rest of the host's include folder.
find_path(RXK_HOST_CLI11_INCLUDE CLI/CLI.hpp
          PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT RXK_HOST_CLI11_INCLUDE)
  set(CLI11_FOUND FALSE)
  set(CLI11_NOT_FOUND_MESSAGE "CLI11's headers are missing (Debian: libcli11-dev)")
  return()
endif()
set(_rxk_cli11_copy ${CMAKE_BINARY_DIR}/host-headers)
file(COPY ${RXK_HOST_CLI11_INCLUDE}/CLI DESTINATION ${_rxk_cli11_copy})
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_rxk_cli11_copy})
endif()
set(CLI11_FOUND TRUE)
