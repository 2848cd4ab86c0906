# The include folders of the build's compile commands (compile_commands.json): none is the
# top of the source tree, or leads there (a module's folder and ".."), from where a source
# could include any header of the tree, those of the layers above its own among them. Each
# library gives its users its own headers alone (AlbumdeskHeaders.cmake).
#
#   cmake -DSOURCE_DIR=<top of the tree> -DCOMMANDS=<compile_commands.json> -P include_folders_test.cmake
file(READ ${COMMANDS} commands)
string(REGEX MATCHALL "-I[^ \"\\\\]+" options "${commands}")
list(REMOVE_DUPLICATES options)
if(NOT options)
  message(FATAL_ERROR "${COMMANDS}: no include folder in the compile commands")
endif()
file(REAL_PATH ${SOURCE_DIR} top)
set(found "")
foreach(option ${options})
  string(SUBSTRING "${option}" 2 -1 folder)
  file(REAL_PATH "${folder}" real)
  if(real STREQUAL top)
    list(APPEND found ${folder})
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "the top of the source tree is an include folder: ${found}")
endif()
