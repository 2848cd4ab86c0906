# What a library brings into every program that links it.
#
#   ad_forbid_links(<target> <test name> <library>...)
#     Registers a unit test that fails when any of the libraries named (Qt6::Widgets,
#     Qt6::Gui) is among the libraries the target links, directly or through others, by
#     name or through an alias. The whole closure of its links is written to a file when
#     the build folder is configured, after every folder has added its targets, and the
#     test reads it (cmake/link_closure_test.cmake).

# The targets `target` links, directly or through those it links, into `out`.
function(ad_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND seen ${aliased})
      set(current ${aliased})
    endif()
    set(links "")
    get_target_property(type ${current} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own ${current} LINK_LIBRARIES)
      if(own)
        list(APPEND links ${own})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      # A static library's private links reach its users as $<LINK_ONLY:...>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link MATCHES "^\\$<" OR link IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${link})
      list(APPEND queue ${link})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(ad_write_link_closure target file)
  ad_link_closure(${target} closure)
  list(JOIN closure "\n" text)
  file(WRITE ${file} "${text}\n")
endfunction()

function(ad_forbid_links target test)
  if(NOT ALBUMDESK_TESTS OR ALBUMDESK_FUZZ)
    return()
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_links.txt)
  # A deferred call's arguments are read when it runs: the values go in now, as text.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
    CALL ad_write_link_closure [[${target}]] [[${file}]])")
  list(JOIN ARGN "," forbidden)
  add_test(NAME ${test}
    COMMAND ${CMAKE_COMMAND} -DLINKS=${file} -DFORBIDDEN=${forbidden} -P ${CMAKE_SOURCE_DIR}/cmake/link_closure_test.cmake)
  set_tests_properties(${test} PROPERTIES LABELS unit)
endfunction()
