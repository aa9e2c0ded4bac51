# GoogleTest built from source with the project's compiler, for a cross build
# where the host's prebuilt libraries can't be linked. Debian's `googletest`
# package ships the sources; RXK_GOOGLETEST_SOURCE_DIR names another copy.
# Gives the same targets as find_package(GTest).
set(RXK_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${RXK_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources are missing from ${RXK_GOOGLETEST_SOURCE_DIR} "
                      "(Debian: googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${RXK_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(library gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
