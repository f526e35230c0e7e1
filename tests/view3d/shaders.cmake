# The GLSL shaders of the terrain view: compiling, linking, the uniforms and
# the error paths with their messages and dialog.
o4_add_test(NAME test_shaders
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_Shader.cpp
  LIBS o4view3d
  LABELS gl)
target_compile_definitions(test_shaders PRIVATE O4_SHADER_SOURCES="${O4_GLSL_DIR}")
add_dependencies(test_shaders o4glsl)
