# The installed package as a user meets it (run by CTest, `cmake -P`):
# installs the build into a fresh prefix whose path holds a space, builds
# examples/consumer against it with find_package, runs it, checks the
# pkg-config file and the sonames, then moves the prefix and runs the moved
# command, which must still find its libraries and its module.
#   -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=...
#   -DCXX_COMPILER=... -DSANITIZE=... (the build's compiler and sanitizers,
#   which a program linking instrumented libraries must use as well)
#   -DPYTHON=... -DPYTHON_DIR=... (the interpreter and the Python module's
#   folder under the prefix, when the build has the module)
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(OUT "${out}" PARENT_SCOPE)
endfunction()

function(expect what text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: expected to match '${pattern}', got:\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/pre fix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

foreach(f include/kalmeno/platform/creation.h include/kalmeno/framework/host_framework.h
          include/kalmeno/interfaces/kalmeno_ids.h include/kalmeno/interfaces/ka_remap.h
          include/kalmeno/kalmeno/version.h lib/cmake/kalmeno/kalmenoConfig.cmake
          lib/pkgconfig/kalmeno.pc share/man/man1/kalmeno.1 bin/kalmeno
          share/doc/kalmeno/README.md share/doc/kalmeno/cli.md share/doc/kalmeno/grammar.md
          share/bash-completion/completions/kalmeno)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# Only the public headers: no runtime internals, no host stand-in or library
# internals, and every header they include is installed beside them.
foreach(f include/kalmeno/platform/internal.h include/kalmeno/host include/kalmeno/library
          include/kalmeno/frame include/kalmeno/framework/value_skeleton.h include/kalmeno/framework/ka_remap.h)
  if(EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "installed although internal or moved: ${f}")
  endif()
endforeach()
file(GLOB_RECURSE installed_headers "${prefix}/include/kalmeno/*.h")
foreach(h IN LISTS installed_headers)
  file(STRINGS "${h}" includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" inc "${line}")
    if(NOT EXISTS "${prefix}/include/kalmeno/${inc}")
      message(FATAL_ERROR "${h} includes ${inc}, which is not installed")
    endif()
  endforeach()
endforeach()

# Versioned sonames, relative run paths.
foreach(lib kaplatform kahost kalmeno)
  run(readelf -d "${prefix}/lib/lib${lib}.so")
  expect("soname of lib${lib}" "${OUT}" "Library soname: \\[lib${lib}\\.so\\.[0-9]")
endforeach()
# The data module is there by its soname, the name libkahost looks for
# beside itself, and has no development link: nothing links it.
file(GLOB data_module "${prefix}/lib/libkahostdata.so.*")
if(NOT data_module OR EXISTS "${prefix}/lib/libkahostdata.so")
  message(FATAL_ERROR "the data module is not installed by its soname alone: ${data_module}")
endif()
run(readelf -d "${prefix}/bin/kalmeno")
expect("run path of kalmeno" "${OUT}" "R(UN)?PATH.*\\[\\$ORIGIN/\\.\\./lib\\]")
# No installed program or library has an empty or a relative run path entry.
run("${SOURCE_DIR}/scripts/check-runpath.sh" "${prefix}")

# A consumer outside the tree, through find_package.
set(consumer_flags)
if(SANITIZE)
  list(APPEND consumer_flags "-DCMAKE_CXX_FLAGS=-fsanitize=${SANITIZE}")
endif()
if(CXX_COMPILER)
  list(APPEND consumer_flags "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/examples/consumer" -B "${WORK_DIR}/consumer" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" ${consumer_flags})
run(${CMAKE_COMMAND} --build "${WORK_DIR}/consumer")
run("${WORK_DIR}/consumer/kalmeno_consumer" 30)
expect("consumer" "${OUT}" "GPKaCellSize 30\n")
expect("consumer XML" "${OUT}" "<CellWidth[^>]*>30</CellWidth>")

# pkg-config, when there is one, finds the headers and the libraries.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
  run(${PKG_CONFIG} --cflags --libs kalmeno)
  expect("pkg-config" "${OUT}" "-lkahost")
  run(${PKG_CONFIG} --variable=module kalmeno)
  string(STRIP "${OUT}" module)
  string(REPLACE "\\ " " " module "${module}")  # pkg-config escapes blanks
  if(NOT EXISTS "${module}")
    message(FATAL_ERROR "pkg-config names a module that is not there: ${module}")
  endif()
endif()

# The Python module lands in the interpreter's platform folder under the
# prefix and finds the installed library by itself.
if(PYTHON AND PYTHON_DIR AND NOT SANITIZE)
  file(GLOB py_module "${prefix}/${PYTHON_DIR}/kalmeno*.so")
  if(NOT py_module OR NOT EXISTS "${prefix}/${PYTHON_DIR}/kalmeno.pyi")
    message(FATAL_ERROR "the Python module is not installed in ${prefix}/${PYTHON_DIR}")
  endif()
  set(ENV{PYTHONPATH} "${prefix}/${PYTHON_DIR}")
  set(ENV{KALMENO_MODULE} "")
  # (no semicolon: the argument passes through a CMake list)
  run("${PYTHON}" -c "import kalmeno\nprint(kalmeno.value('GPKaCellSize', '35').text, kalmeno.__file__)")
  expect("installed Python module" "${OUT}" "^35 ${prefix}/")
  unset(ENV{PYTHONPATH})
endif()

# The module a host is told of: what find_package(kalmeno) sets, for the
# prefix the package is found in.
function(package_module prefix_dir out)
  set(probe "${WORK_DIR}/probe")
  file(REMOVE_RECURSE "${probe}" "${probe}-build")
  file(WRITE "${probe}/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.25)\nproject(probe CXX)\n"
    "find_package(kalmeno CONFIG REQUIRED)\nmessage(STATUS \"module=[\${KALMENO_MODULE_PATH}]\")\n")
  run(${CMAKE_COMMAND} -S "${probe}" -B "${probe}-build" "-DCMAKE_PREFIX_PATH=${prefix_dir}")
  if(NOT OUT MATCHES "module=\\[([^]]*)\\]")
    message(FATAL_ERROR "find_package(kalmeno) gave no KALMENO_MODULE_PATH:\n${OUT}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# CMake and pkg-config name one file, and it is there.
package_module("${prefix}" cmake_module)
if(NOT EXISTS "${cmake_module}")
  message(FATAL_ERROR "find_package(kalmeno) names a module that is not there: ${cmake_module}")
endif()
if(PKG_CONFIG)
  # One file by one name: the same path once "lib/pkgconfig/../.." is resolved.
  get_filename_component(pc_module "${module}" ABSOLUTE)
  get_filename_component(cm_module "${cmake_module}" ABSOLUTE)
  if(NOT pc_module STREQUAL cm_module)
    message(FATAL_ERROR "CMake names the module ${cm_module}, pkg-config ${pc_module}")
  endif()
endif()

# Moved elsewhere, the command still finds its libraries and the module.
file(RENAME "${prefix}" "${WORK_DIR}/moved")
# ... and the package found there names the moved module.
package_module("${WORK_DIR}/moved" moved_module)
get_filename_component(moved_module "${moved_module}" REALPATH)
get_filename_component(moved_dir "${WORK_DIR}/moved" REALPATH)
if(NOT EXISTS "${moved_module}" OR NOT moved_module MATCHES "^${moved_dir}/")
  message(FATAL_ERROR "after the move, find_package(kalmeno) names ${moved_module}, not a module under ${moved_dir}")
endif()
run("${WORK_DIR}/moved/bin/kalmeno" --version)
expect("--version" "${OUT}" "^kalmeno [0-9]+\\.[0-9]+\\.[0-9]+")
set(ENV{KALMENO_MODULE} "")
run("${WORK_DIR}/moved/bin/kalmeno" value GPKaCellSize 25)
expect("moved command" "${OUT}" "^25\n")
# ... and the data module, which writes and reads the example's raster.
run("${WORK_DIR}/moved/bin/kalmeno" example)
expect("moved command's data module" "${OUT}" "text\n  30\n")
file(REMOVE_RECURSE "${WORK_DIR}")
