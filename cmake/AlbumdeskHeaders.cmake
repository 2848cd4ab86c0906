# Where a library's users find its headers.
#
#   ad_library_headers(<target> [FOLDER <folder>] [HEADERS <file>...])
#     The target's headers lie in its source folder (or in FOLDER below it) and are
#     included by their path from the top of the tree: "<folder>/<file>"
#     (platform/folders.h, toolkit/file/qm6file.h).
#     The target gives itself and its users (those that link it, and theirs while the
#     links are PUBLIC) an include folder of its own in the build tree, include/<target>,
#     holding <folder>/ with a link to each of its headers and to nothing else: every
#     header of the source folder (not of the folders below it), or those HEADERS names.
#     Where a folder holds more than one library, those below name their headers and the
#     one on top, which links them, takes the folder. A source thus sees the headers of
#     the libraries it links and of no others: an include from a library it does not
#     link, such as a layer above its own, fails to compile.
#     The links are made when the build folder is configured; a header added to or taken
#     from the source folder makes the next build configure it again.
function(ad_library_headers target)
  cmake_parse_arguments(H "" "FOLDER" "HEADERS" ${ARGN})
  get_target_property(source_dir ${target} SOURCE_DIR)
  if(H_FOLDER)
    string(APPEND source_dir /${H_FOLDER})
  endif()
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${source_dir})
  if(H_HEADERS)
    set(headers ${H_HEADERS})
  else()
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${source_dir} ${source_dir}/*.h)
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # Made afresh each time, so that no link outlives its header or the list that named it.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header ${headers})
    if(NOT EXISTS ${source_dir}/${header})
      message(FATAL_ERROR "ad_library_headers(${target}): no header ${folder}/${header}")
    endif()
    file(CREATE_LINK ${source_dir}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
