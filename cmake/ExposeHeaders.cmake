# rxk_expose_headers(TARGET SCOPE PATTERN...)
#
# Lets TARGET's users (SCOPE PUBLIC or INTERFACE) or TARGET alone (PRIVATE)
# include the headers that PATTERNs (globs relative to the source root, such
# as "extract/*/*.h") name, and nothing else of the tree. Sources include
# headers by their path from the root ("extract/rom/rom_image.h"), so the root
# itself would open every folder to every target; instead each target's
# headers are linked, under that same path, into an include folder of the
# build tree of its own: build/include/TARGET-SCOPE/extract/rom/rom_image.h. A
# header added later joins at the next build (the globs are checked then); a
# system without symbolic links gets copies.
function(rxk_expose_headers target scope)
  set(root ${PROJECT_BINARY_DIR}/include/${target}-${scope})
  file(REMOVE_RECURSE ${root})  # a header that was removed or moved goes too
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE patterns)
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${patterns})
  foreach(header IN LISTS headers)
    get_filename_component(folder ${root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
