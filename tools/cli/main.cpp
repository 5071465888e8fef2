#include <cstdio>

int main() {
    std::puts("velotune-cli");
    return 0;
}
