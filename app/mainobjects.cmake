# The main window's object handlers and its small dialogs.
target_sources(o4app PRIVATE
  o4mainobjects.cpp
  dlgo4support.cpp
  dlgo4PhotoFile.cpp
  dlgO4MediaFile.cpp
  dlgo4PolyInfo.cpp
  dlgProximity.cpp
  dlgo4modelplacement.cpp
  dlgo4paths.cpp
)
target_link_libraries(o4app PUBLIC Qt6::PrintSupport Qt6::Multimedia Qt6::MultimediaWidgets)
