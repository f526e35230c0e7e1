# Surface colours, light and atmosphere of the full render, the graduated sky
# and the shipped terrain program.
o4_add_test(NAME test_view3d_shading
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_Shading.cpp
  LIBS o4view3d)
o4_add_test(NAME test_view3d_shading_gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ShadingGL.cpp
  LIBS o4view3d
  LABELS gl)
target_compile_definitions(test_view3d_shading_gl PRIVATE O4_SHADER_SOURCES="${O4_GLSL_DIR}")
add_dependencies(test_view3d_shading_gl o4glsl)
