# GLSL shaders of the full render and the dialog shown when they fail to load.
target_sources(o4view3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Shader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlgerrorshader.cpp
)
target_link_libraries(o4view3d PUBLIC Qt6::Widgets)

# The shipped GLSL files: both fragment programs get the one atmosphere
# function put in front of their main. O4_GLSL_FILES lists the three files
# that go into the shader archive; target o4glsl writes them.
set(O4_GLSL_DIR ${CMAKE_BINARY_DIR}/glsl CACHE INTERNAL "Folder of the generated GLSL files")
set(O4_GLSL_FILES ${O4_GLSL_DIR}/vertex.glsl ${O4_GLSL_DIR}/texture.glsl ${O4_GLSL_DIR}/simple.glsl
    CACHE INTERNAL "The GLSL files of the shader archive")
set(o4_glsl_src ${CMAKE_CURRENT_LIST_DIR}/shaders)
foreach(program texture simple)
  add_custom_command(OUTPUT ${O4_GLSL_DIR}/${program}.glsl
    COMMAND ${CMAKE_COMMAND} "-DINPUTS=${o4_glsl_src}/atmosphere.glsl|${o4_glsl_src}/${program}.main.glsl"
            -DOUTPUT=${O4_GLSL_DIR}/${program}.glsl -P ${o4_glsl_src}/concat.cmake
    DEPENDS ${o4_glsl_src}/atmosphere.glsl ${o4_glsl_src}/${program}.main.glsl ${o4_glsl_src}/concat.cmake
    COMMENT "Writing ${program}.glsl" VERBATIM)
endforeach()
add_custom_command(OUTPUT ${O4_GLSL_DIR}/vertex.glsl
  COMMAND ${CMAKE_COMMAND} -E copy ${o4_glsl_src}/vertex.glsl ${O4_GLSL_DIR}/vertex.glsl
  DEPENDS ${o4_glsl_src}/vertex.glsl VERBATIM)
add_custom_target(o4glsl ALL DEPENDS ${O4_GLSL_FILES})
