// The layer checks only need to link; see CMakeLists.txt beside this file.
int main() { return 0; }
