# The terrain view component: scene state, its drawing target and the widget.
target_sources(o4view3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ViewScene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewRenderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GLContextCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelGeo3D.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelPreview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelTextures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelModels.cpp
)
target_link_libraries(o4view3d PUBLIC o4ui Qt6::Gui Qt6::OpenGL Qt6::OpenGLWidgets OpenGL::GL OpenGL::GLU)
