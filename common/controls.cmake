# The round colour button and the direction picker of the editors.
add_library(o4controls STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ControlsAccessible.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Hemibtn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Hemisphere.cpp
)
target_include_directories(o4controls PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(o4controls PUBLIC o4common Qt6::Widgets)
