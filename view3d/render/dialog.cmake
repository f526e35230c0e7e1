# The render dialog and the plants of the full render.
target_sources(o4view3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dlgo4render.h
  ${CMAKE_CURRENT_LIST_DIR}/dlgo4render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelPlacementRows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelPlants.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PatchPlants.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenderDialogSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RenderPreparation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewGridRow.cpp
)
target_include_directories(o4view3d PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(o4view3d PUBLIC o4db o4ui lparser32 Qt6::PrintSupport)
