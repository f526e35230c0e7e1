o4_add_test(NAME test_serverstore SOURCES test_serverstore.cpp LIBS o4app)
