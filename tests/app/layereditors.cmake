o4_add_test(NAME test_layereditors SOURCES test_layereditors.cpp LIBS o4app LABELS db)
