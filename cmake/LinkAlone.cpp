// The program that each folder's library is linked into whole, with nothing
// but the libraries below it (see velotune_layer in CMakeLists.txt).
int main() { return 0; }
