# The full render's surface colours, light and atmosphere, and the graduated sky.
target_sources(o4view3d PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Atmospherics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SurfaceColors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GraduatedSky.cpp
)
target_include_directories(o4view3d PUBLIC ${CMAKE_CURRENT_LIST_DIR})
