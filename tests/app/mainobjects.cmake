o4_add_test(NAME test_mainobjects SOURCES test_mainobjects.cpp LIBS o4app)
