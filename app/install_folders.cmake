# Folders of an install, for the install steps (install_steps.cmake and the first step of
# the install rules, which makes the folders the rules install into).
#
# cmake's own rules make the folders they install into through the umask, so that with
# root's umask of 077 no other user could start the program. The install makes each of
# them first, and those above it, with CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
# (0755); folders that are there already are left as they are. Files get the
# permissions their rules name (AD_FILE_PERMISSIONS and AD_PROGRAM_PERMISSIONS), which
# no umask changes.
set(ad_root "$ENV{DESTDIR}")

# A folder of the install, as it is named on the machine that uses it (no DESTDIR).
function(ad_folder variable dir)
  cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE OUTPUT_VARIABLE full)
  string(REGEX REPLACE "(.)/$" "\\1" full "${full}")
  set(${variable} "${full}" PARENT_SCOPE)
endfunction()

# Makes a folder (its whole path, within DESTDIR when there is one) and those above it that
# are missing, with the install's folder permissions. Outside a staging folder, each one
# made is remembered (the global property AD_MADE_FOLDERS) for the removal.
function(ad_make_folder dir)
  if(IS_DIRECTORY "${dir}")
    return()
  endif()
  cmake_path(GET dir PARENT_PATH parent)
  if(NOT parent STREQUAL dir)
    ad_make_folder("${parent}")
  endif()
  file(MAKE_DIRECTORY "${dir}")
  file(CHMOD "${dir}" DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
  if(ad_root STREQUAL "")
    set_property(GLOBAL APPEND PROPERTY AD_MADE_FOLDERS "${dir}")
  endif()
endfunction()

# Makes the install's folders given relative to the prefix or absolute.
function(ad_make_install_folders)
  foreach(dir ${ARGN})
    ad_folder(full "${dir}")
    ad_make_folder("${ad_root}${full}")
  endforeach()
endfunction()
