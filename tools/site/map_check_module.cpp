// The map checks of map_check_export.cpp as a module of their own, for the
// site's pages that run no program.
int main() { return 0; }
