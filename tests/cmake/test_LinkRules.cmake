# cmake -DRULES=<cmake folder> -DWORK_DIR=<scratch> -DCXX_COMPILER=<c++> -DNINJA=<ninja> -P test_LinkRules.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
set(failures "")

# A scratch project in WORK_DIR/Name with the rules and Body; sets
# <Name>_STATUS and <Name>_OUTPUT from its configuration.
function(scratch name body)
  set(dir ${WORK_DIR}/${name})
  file(WRITE ${dir}/src/empty.cpp "int o4_scratch_empty() { return 0; }\n")
  file(WRITE ${dir}/src/CMakeLists.txt
    "cmake_minimum_required(VERSION 3.25)\nproject(scratch CXX)\n"
    "find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport OpenGL)\n"
    "find_package(OpenGL REQUIRED)\ninclude(${RULES}/O4LinkRules.cmake)\n${body}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir}/src -B ${dir}/build -G Ninja
                          -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_MAKE_PROGRAM=${NINJA}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages; one line each to compare.
  string(REGEX REPLACE "[ \n]+" " " all "${out}${err}")
  set(${name}_STATUS ${status} PARENT_SCOPE)
  set(${name}_OUTPUT "${all}" PARENT_SCOPE)
endfunction()

# Adds Text to the failures unless Condition (an if() condition) holds.
macro(expect condition text)
  cmake_language(EVAL CODE "if(NOT (${condition}))\nlist(APPEND failures [==[${text}]==])\nendif()")
endmacro()

# Links: every way of reaching Widgets or OpenGL is named with its chain;
# Qt Gui's own OpenGL and plain Qt Core pass.
scratch(links [=[
set(widgets Qt6::Widgets)
add_library(print STATIC empty.cpp)
target_link_libraries(print PUBLIC Qt6::PrintSupport)
add_library(genex STATIC empty.cpp)
target_link_libraries(genex PRIVATE "$<$<BOOL:1>:Qt6::Widgets>")
add_library(plain STATIC empty.cpp)
target_link_libraries(plain PRIVATE Qt6Widgets)
add_library(flag STATIC empty.cpp)
target_link_libraries(flag PRIVATE -lQt6Widgets)
get_target_property(location Qt6::Widgets IMPORTED_LOCATION_RELEASE)
add_library(path STATIC empty.cpp)
target_link_libraries(path PRIVATE ${location})
add_library(helper STATIC empty.cpp)
target_link_libraries(helper PUBLIC "$<LINK_ONLY:$<$<CONFIG:Debug,Release,>:Qt6::OpenGL>>")
add_library(deep STATIC empty.cpp)
target_link_libraries(deep PRIVATE helper)
add_library(gl STATIC empty.cpp)
target_link_libraries(gl PRIVATE GL)
add_library(gui STATIC empty.cpp)
target_link_libraries(gui PUBLIC Qt6::Gui Qt6::Core)
foreach(t print genex plain flag path)
  o4_forbid_links(${t} Qt6::Widgets)
endforeach()
foreach(t deep gl gui)
  o4_forbid_links(${t} ${O4_OPENGL_LIBRARIES} Qt6::Widgets)
endforeach()
]=])
expect("NOT links_STATUS EQUAL 0" "a broken rule lets the configuration pass")
foreach(chain "print -> Qt6::PrintSupport -> Qt6::Widgets" "genex -> Qt6::Widgets" "plain -> Qt6Widgets"
              "flag -> -lQt6Widgets" "path -> /[^ ]*/libQt6Widgets[.]so[.0-9]*" "deep -> helper -> Qt6::OpenGL" "gl -> GL")
  expect("links_OUTPUT MATCHES \"but links ${chain}( |$)\"" "not named: ${chain}")
endforeach()
string(FIND "${links_OUTPUT}" "gui must not" at)
expect("at EQUAL -1" "Qt Gui refused for its own OpenGL")

# Includes: a rule's source that includes a Widgets or OpenGL header, with
# the include path but without the link, fails the check; QImage passes.
scratch(includes [=[
file(WRITE ${CMAKE_BINARY_DIR}/box.cpp "#include <QMessageBox>\n")
file(WRITE ${CMAKE_BINARY_DIR}/gl.cpp "#include <GL/gl.h>\nint f() { return int(glGetError()); }\n")
file(WRITE ${CMAKE_BINARY_DIR}/image.cpp "#include <QImage>\nQImage g() { return QImage(); }\n")
add_library(box STATIC ${CMAKE_BINARY_DIR}/box.cpp)
target_link_libraries(box PRIVATE Qt6::Core)
target_include_directories(box PRIVATE $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
add_library(gl STATIC ${CMAKE_BINARY_DIR}/gl.cpp)
add_library(image STATIC ${CMAKE_BINARY_DIR}/image.cpp)
target_link_libraries(image PRIVATE Qt6::Gui)
o4_forbid_links(box Qt6::Widgets)
foreach(t gl image)
  o4_forbid_links(${t} ${O4_OPENGL_LIBRARIES} Qt6::Widgets)
endforeach()
]=])
expect("includes_STATUS EQUAL 0" "the include project does not configure: ${includes_OUTPUT}")
set(build ${WORK_DIR}/includes/build)
execute_process(COMMAND ${NINJA} -C ${build} -j 2 RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
expect("status EQUAL 0" "the include project does not build: ${out}")
execute_process(COMMAND ${CMAKE_COMMAND} -DO4_BINARY_DIR=${build} -DO4_NINJA=${NINJA} -P ${RULES}/O4CheckIncludes.cmake
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "[ \n]+" " " out "${out}")
expect("NOT status EQUAL 0" "the include check passes a Widgets or OpenGL header")
foreach(include "box.cpp includes [^ ]*/QtWidgets/" "gl.cpp includes [^ ]*/GL/gl.h")
  expect("out MATCHES \"${include}\"" "not named: ${include}")
endforeach()
expect("NOT out MATCHES \"image.cpp includes\"" "QImage refused")

if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "The link rule:\n  ${failures}")
endif()
