# Configures a fresh build folder and asks Ninja, without building, what the
# program target o4program would build there: the programs, their shared
# libraries, the plugin and the program folder's data, and nothing of the
# tests, benchmarks or hand-run tools.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... [-DC_COMPILER=... -DCXX_COMPILER=...] -P ProgramAlone.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
set(config -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if(C_COMPILER)
  list(APPEND config -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${config} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring a fresh folder failed: ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK_DIR}" --target o4program -- -n
                RESULT_VARIABLE rc OUTPUT_VARIABLE plan ERROR_VARIABLE err)
file(REMOVE_RECURSE "${WORK_DIR}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "no program target to build: ${err}${plan}")
endif()

set(failures "")
# scripts/run asks scripts/setup for that target and nothing more.
file(READ "${SOURCE_DIR}/scripts/run" run)
file(READ "${SOURCE_DIR}/scripts/setup" setup)
if(NOT run MATCHES "\nscripts/setup --program\n" OR NOT setup MATCHES "--program\\) target=\\(--target o4program\\)")
  string(APPEND failures "scripts/run does not build the program target alone\n")
endif()
foreach(wanted bin/orovale4 bin/o4server bin/plugin/mifplug.qpl bin/libGridder.so bin/libheightio.so
               bin/libnoise.so bin/liblparser32.so "Packing shaders.zip" "Creating the project database")
  string(FIND "${plan}" "${wanted}" at)
  if(at EQUAL -1)
    string(APPEND failures "not built: ${wanted}\n")
  endif()
endforeach()
# Every program or library it links is one the program needs, or one of the
# build's own steps (the shader packer, the database maker).
string(REGEX MATCHALL "Linking [A-Za-z+ ]+ [^\n]+" links "${plan}")
foreach(link ${links})
  string(REGEX REPLACE "^Linking [A-Za-z+ ]+ (shared library|static library|shared module|executable) " "" out "${link}")
  if(NOT out MATCHES "^(bin/|lib/|tools/o4packzip$|tools/o4dbinit$)")
    string(APPEND failures "built though the program does not need it: ${out}\n")
  endif()
endforeach()
string(REGEX MATCHALL "target (test_|bench_|fuzz_)[A-Za-z0-9_]+" others "${plan}")
foreach(other ${others})
  string(APPEND failures "built though the program does not need it: ${other}\n")
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH links count)
message(STATUS "o4program links ${count} programs and libraries")
