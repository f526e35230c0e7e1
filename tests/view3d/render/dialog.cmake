find_package(ZLIB REQUIRED)
# The render dialog's arithmetic, the template landscape and the plants' projector (no OpenGL).
o4_add_test(NAME test_render_support
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_RenderDialogSupport.cpp
  LIBS o4view3d)
# The render dialog and the plants with their view's context.
o4_add_test(NAME test_render_dialog
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dlgo4render.cpp ${CMAKE_CURRENT_LIST_DIR}/test_PanelPlants.cpp
  LIBS o4view3d ZLIB::ZLIB
  LABELS gl)
# Billboards in full renders, with the fixed pipeline and with the shaders.
o4_add_test(NAME test_render_plants
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_PlantsInRender.cpp
  LIBS o4view3d
  LABELS gl)
target_compile_definitions(test_render_plants PRIVATE O4_SHADER_SOURCES="${O4_GLSL_DIR}")
add_dependencies(test_render_plants o4glsl)
target_compile_definitions(test_render_dialog PRIVATE O4_SHADER_SOURCES="${O4_GLSL_DIR}")
add_dependencies(test_render_dialog o4glsl)
