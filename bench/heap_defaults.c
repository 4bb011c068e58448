// Preloaded into the heap benchmark's child process: the program's heap
// settings and its returns of free memory do nothing, so the same frames
// run on the C library's default heap behaviour.
#include <malloc.h>

int mallopt(int param, int value)
{
    (void)param;
    (void)value;
    return 1;
}

int malloc_trim(size_t pad)
{
    (void)pad;
    return 0;
}
