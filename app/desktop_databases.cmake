# The desktop's databases of a prefix's share folder, for the install steps and the removal:
# the desktop entry database (applications/mimeinfo.cache), the MIME database (made from
# mime/packages) and the icon cache of the hicolor theme. They are built, or rebuilt, as a
# distribution's package triggers build them: without the entry database the desktop
# knows no program for the album types, and without the MIME database it does not know the
# types. AD_FILE_PERMISSIONS and CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS give the
# permissions of what the tools make.

# Runs `tool` over `folder`. The tools write with the umask's permissions, so what they
# made there (MADE: patterns of files and folders below that folder, but not those in the
# folder KEEP, which they read) is then made readable for every user.
function(ad_refresh folder tool)
  cmake_parse_arguments(R "" "KEEP" "OPTIONS;MADE" ${ARGN})
  find_program(program_${tool} ${tool})
  if(NOT program_${tool})
    message(WARNING "${tool} not found: the desktop learns of the changes in ${folder} once it is run there")
    return()
  endif()
  execute_process(COMMAND "${program_${tool}}" ${R_OPTIONS} "${folder}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(WARNING "${tool} ${folder} failed (${rc})")
  endif()
  list(TRANSFORM R_MADE PREPEND "${folder}/")
  file(GLOB made LIST_DIRECTORIES true ${R_MADE})
  foreach(path ${made})
    string(FIND "${path}/" "${folder}/${R_KEEP}/" kept)
    if(IS_SYMLINK "${path}" OR (R_KEEP AND kept EQUAL 0))
      continue()
    endif()
    file(CHMOD "${path}" FILE_PERMISSIONS ${AD_FILE_PERMISSIONS}
                         DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
  endforeach()
endfunction()

function(ad_refresh_databases share)
  # The MIME database is every file of its folder and of one folder per media type.
  ad_refresh("${share}/mime" update-mime-database MADE * */* KEEP packages)
  ad_refresh("${share}/applications" update-desktop-database OPTIONS -q MADE mimeinfo.cache)
  # The prefix's hicolor folder has no theme index of its own (-t): the theme's index lies
  # in /usr/share.
  ad_refresh("${share}/icons/hicolor" gtk-update-icon-cache OPTIONS -q -f -t MADE icon-theme.cache)
endfunction()

# Takes away the databases that describe nothing any more: a MIME database without
# packages, an entry database without entries, an icon cache without icons.
function(ad_drop_empty_databases share)
  file(GLOB packages "${share}/mime/packages/*")
  if(NOT packages AND EXISTS "${share}/mime/mime.cache")
    file(GLOB database LIST_DIRECTORIES true "${share}/mime/*")
    list(FILTER database EXCLUDE REGEX "/packages$")
    file(REMOVE_RECURSE ${database})
  endif()
  file(GLOB_RECURSE entries "${share}/applications/*.desktop")
  if(NOT entries)
    file(REMOVE "${share}/applications/mimeinfo.cache")
  endif()
  file(GLOB_RECURSE icons "${share}/icons/hicolor/*.png" "${share}/icons/hicolor/*.svg" "${share}/icons/hicolor/*.xpm")
  if(NOT icons)
    file(REMOVE "${share}/icons/hicolor/icon-theme.cache")
  endif()
endfunction()
