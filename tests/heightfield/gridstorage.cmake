o4_add_test(NAME test_gridstorage SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_gridstorage.cpp LIBS o4heightfield o4db LABELS db)
