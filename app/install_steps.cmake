# The install steps that need the prefix chosen when installing (cmake --install
# --prefix) or the installed files themselves; cmake --install runs them after the files
# are in place. AD_PKGCONFIG_IN (the folder of the pkg-config templates), AD_VERSION and
# the folders AD_BINDIR, AD_LIBDIR, AD_INCLUDEDIR and AD_DATADIR (GNUInstallDirs, relative
# to the prefix or absolute), AD_PUBLIC_SONAMES (the libraries for other programs) and AD_FILE_PERMISSIONS are set by the install rules. Files are
# written straight into the installed tree, so that installs of one build into several
# places at once do not share a file, and are listed in the install manifest as cmake's own
# rules list theirs. What these steps make has the permissions of what cmake's rules
# install, whatever the umask (install_folders.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/install_folders.cmake")
ad_folder(ad_prefix ".")
ad_folder(ad_bin "${AD_BINDIR}")
ad_folder(ad_lib "${AD_LIBDIR}")
ad_folder(ad_include "${AD_INCLUDEDIR}")
ad_folder(ad_share "${AD_DATADIR}")

# The link in bin to the program, which finds its folder by following it.
file(RELATIVE_PATH ad_program "${ad_bin}" "${ad_lib}/albumdesk/albumdesk")
message(STATUS "Installing: ${ad_root}${ad_bin}/albumdesk")
ad_make_folder("${ad_root}${ad_bin}")
file(CREATE_LINK "${ad_program}" "${ad_root}${ad_bin}/albumdesk" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${ad_bin}/albumdesk")

# The program's run path is its own folder alone ("$ORIGIN"): a link there to each library
# for other programs (in the library folder, one up) lets it and the file layer, which
# loads the JPEG module by that name, find them in whatever folder the tree lies, and no
# other library is looked for in the library folder before the system's own.
foreach(soname ${AD_PUBLIC_SONAMES})
  message(STATUS "Installing: ${ad_root}${ad_lib}/albumdesk/${soname}")
  file(CREATE_LINK "../${soname}" "${ad_root}${ad_lib}/albumdesk/${soname}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${ad_lib}/albumdesk/${soname}")
endforeach()

# The pkg-config files lie in the library folder, name the installed folders (by the
# prefix where they lie in it) and give a program that links the libraries no run path:
# the loader finds them in a library folder of the system (for any other prefix, the
# program is told where they are by its own means).
string(LENGTH "${ad_prefix}" ad_prefix_length)
foreach(dir lib include)
  string(FIND "${ad_${dir}}/" "${ad_prefix}/" at)
  if(at EQUAL 0)
    string(SUBSTRING "${ad_${dir}}" ${ad_prefix_length} -1 rest)
    set(AD_PC_${dir} "\${prefix}${rest}")
  else()
    set(AD_PC_${dir} "${ad_${dir}}")
  endif()
endforeach()
set(AD_PREFIX "${ad_prefix}")
foreach(pc zeb_dv32 qm6jpeg)
  message(STATUS "Installing: ${ad_root}${ad_lib}/pkgconfig/${pc}.pc")
  ad_make_folder("${ad_root}${ad_lib}/pkgconfig")
  configure_file("${AD_PKGCONFIG_IN}/${pc}.pc.in" "${ad_root}${ad_lib}/pkgconfig/${pc}.pc" @ONLY
                 FILE_PERMISSIONS ${AD_FILE_PERMISSIONS})
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${ad_lib}/pkgconfig/${pc}.pc")
endforeach()

# Installed into the running system (no DESTDIR), the prefix's desktop databases are built,
# or rebuilt (desktop_databases.cmake). A DESTDIR install is a packager's staging folder,
# whose package has them built when it is installed.
if(NOT ad_root STREQUAL "")
  return()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/desktop_databases.cmake")
ad_refresh_databases("${ad_share}")

# The folders this install made, with those that earlier installs of this build made and
# that are still there: the removal (uninstall.cmake in the build folder) takes away those
# it leaves empty.
get_property(ad_made GLOBAL PROPERTY AD_MADE_FOLDERS)
set(ad_made_list "${AD_BUILD_DIR}/install_folders.txt")
if(EXISTS "${ad_made_list}")
  file(STRINGS "${ad_made_list}" ad_earlier)
  foreach(dir ${ad_earlier})
    if(IS_DIRECTORY "${dir}")
      list(APPEND ad_made "${dir}")
    endif()
  endforeach()
endif()
list(REMOVE_DUPLICATES ad_made)
list(JOIN ad_made "\n" ad_made)
file(WRITE "${ad_made_list}" "${ad_made}\n")
