# The photo render's preparation: headless passes and records, the mapping
# bitmap over a project database, and the projector held against OpenGL.
o4_add_test(NAME test_view3d_prepare
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_RenderPasses.cpp ${CMAKE_CURRENT_LIST_DIR}/test_MappingBitmap.cpp
  LIBS o4view3d)
o4_add_test(NAME test_view3d_projector
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_Projector.cpp
  LIBS o4view3d
  LABELS gl)
