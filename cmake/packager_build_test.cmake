# A packager's build: tests and benchmarks off (BUILD_TESTING=OFF, nothing else), on a
# machine where neither GoogleTest nor the benchmarks' peers (TurboJPEG, MagickWand) can be
# found. It configures in a folder of its own and builds one library.
#
#   cmake -DSOURCE_DIR=<top of the tree> -DWORK_DIR=<empty folder> -DGENERATOR=<generator>
#         -DC_COMPILER=<cc> -DCXX_COMPILER=<c++> -P packager_build_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
set(pkgconfig ${WORK_DIR}/pkgconfig)
file(MAKE_DIRECTORY ${build} ${pkgconfig})

# pkg-config sees the system's packages but the peers': a folder of links to every .pc file
# of its search path but theirs.
execute_process(COMMAND pkg-config --variable pc_path pkg-config OUTPUT_VARIABLE pc_path
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE ":" ";" pc_path "${pc_path}")
set(hidden 0)
foreach(folder ${pc_path})
  file(GLOB files ${folder}/*.pc)
  foreach(file ${files})
    get_filename_component(name ${file} NAME)
    if(name MATCHES "^(libturbojpeg|MagickWand|MagickCore|benchmark|gtest|gmock)")
      math(EXPR hidden "${hidden} + 1")
    elseif(NOT EXISTS ${pkgconfig}/${name})
      file(CREATE_LINK ${file} ${pkgconfig}/${name} SYMBOLIC)
    endif()
  endforeach()
endforeach()
set(ENV{PKG_CONFIG_LIBDIR} ${pkgconfig})
unset(ENV{PKG_CONFIG_PATH})

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
          -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring with BUILD_TESTING=OFF failed (${hidden} pkg-config files hidden):\n${out}\n${err}")
endif()
# Neither the tests' common main nor the benchmarks' peers are among the targets.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target help OUTPUT_VARIABLE targets
                COMMAND_ERROR_IS_FATAL ANY)
foreach(target ad_testsupport bench_peers)
  if(targets MATCHES "(^|\n)${target}[:\n ]")
    message(FATAL_ERROR "BUILD_TESTING=OFF left the target ${target} in the build")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target Qm6Com
                RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building with BUILD_TESTING=OFF failed:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
