#include <cstdio>
#include <exception>

#include "store/record_store.h"

int main()
{
    try {
        store::ensure_data_file();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
