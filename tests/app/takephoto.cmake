# "Take Photo": the main window hands its project, camera and overlay to the render dialog.
o4_add_test(NAME test_takephoto SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_takephoto.cpp LIBS o4app LABELS gl)
