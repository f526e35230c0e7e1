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
