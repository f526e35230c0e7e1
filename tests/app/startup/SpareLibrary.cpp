// A shared library that nothing links: the leak check test loads and unloads it.
extern "C" int o4_spare_library() { return 1; }
