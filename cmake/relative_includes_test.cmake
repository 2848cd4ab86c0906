# No source or header of the modules includes a file by a path that climbs out of a
# folder ("../viewer/frmview.h", "tests/../x.h") or by an absolute path. Such a path is
# found by the compiler from the including file's own folder, past the include folders
# that give each library the headers of what it links and no others
# (AlbumdeskHeaders.cmake), so a layer could reach the headers of one above it.
#
#   cmake -DSOURCE_DIR=<top of the tree> -DMODULES=<folder;folder...> -P relative_includes_test.cmake
cmake_minimum_required(VERSION 3.25)
set(files "")
foreach(module ${MODULES})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${module})
    message(FATAL_ERROR "no module folder ${module}")
  endif()
  file(GLOB_RECURSE found ${SOURCE_DIR}/${module}/*.c ${SOURCE_DIR}/${module}/*.cc ${SOURCE_DIR}/${module}/*.cpp
       ${SOURCE_DIR}/${module}/*.h ${SOURCE_DIR}/${module}/*.hpp)
  list(APPEND files ${found})
endforeach()
if(NOT files)
  message(FATAL_ERROR "no source found in ${MODULES}")
endif()
set(bad "")
foreach(file ${files})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${includes})
    string(REGEX MATCH "[\"<]([^\">]*)[\">]" ignored "${line}")
    set(path "${CMAKE_MATCH_1}")
    if(path MATCHES "(^|/)\\.\\.(/|$)" OR path MATCHES "^/")
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      list(APPEND bad "${name}: ${line}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "includes by a path out of a folder:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files, no include by a path out of a folder")
