# The full render: its pieces without OpenGL, and whole renders of small scenes.
o4_add_test(NAME test_view3d_render
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_FullRender.cpp
  LIBS o4view3d)
o4_add_test(NAME test_view3d_render_gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_FullRenderGL.cpp
  LIBS o4view3d
  LABELS gl)
