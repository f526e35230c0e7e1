o4_add_test(NAME test_sceneeditors SOURCES test_sceneeditors.cpp LIBS o4app LABELS db)
