# The photo render's preparation: grid passes, quad records, displacement,
# the surface-mapping bitmap, plant placement and the processor projector.
find_package(Threads REQUIRED)
target_sources(o4view3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ParallelRows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Projector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridPasses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SurfaceDisplacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MappingBitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlantPlacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelProgress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FullRender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelRender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PatchPipeline.cpp
)
target_include_directories(o4view3d PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(o4view3d PUBLIC o4db Threads::Threads)
