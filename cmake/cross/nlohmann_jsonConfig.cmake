# nlohmann-json for a cross build: the library is header-only, so the host's
# copy serves any target. Its headers are copied into the build tree so that
# the cross compiler sees them without the rest of the host's include folder.
find_path(RXK_HOST_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp
          PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT RXK_HOST_NLOHMANN_JSON_INCLUDE)
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE
      "nlohmann-json's headers are missing (Debian: nlohmann-json3-dev)")
  return()
endif()
set(_rxk_json_copy ${CMAKE_BINARY_DIR}/host-headers)
file(COPY ${RXK_HOST_NLOHMANN_JSON_INCLUDE}/nlohmann DESTINATION ${_rxk_json_copy})
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${_rxk_json_copy})
endif()
set(nlohmann_json_FOUND TRUE)
