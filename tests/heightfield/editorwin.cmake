o4_add_test(NAME test_editorwin SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_editorwin.cpp LIBS o4heightfield o4db LABELS db)
target_compile_definitions(test_editorwin PRIVATE "O4_TEST_PLUGIN_DIR=\"${O4_TEST_PLUGIN_DIR}\"")
add_dependencies(test_editorwin testplugin_twin)
