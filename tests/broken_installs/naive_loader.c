/* Loads a library by bare name, as a careless program would: the dynamic loader then
   searches LD_LIBRARY_PATH, its cache and the system's library folders. A test runs it to show
   that a planted library stands where such a search finds it. Exit 0 when it loaded. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: naive_loader NAME\n");
        return 2;
    }
    if (!dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)) {
        fprintf(stderr, "naive_loader: %s\n", dlerror());
        return 1;
    }
    return 0;
}
