o4_add_test(NAME test_projects SOURCES test_projects.cpp LIBS o4app SQLite::SQLite3 LABELS db)
