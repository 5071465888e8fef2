#include <cstdio>

int main() {
    std::puts("velotune-sim");
    return 0;
}
