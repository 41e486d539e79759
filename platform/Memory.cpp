#include "platform/Memory.h"

#include <cstdlib> // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ulv {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    // glibc keeps freed small blocks in the heap for reuse; trimming gives
    // back the whole pages among them, not only the heap's top.
    malloc_trim(0);
#endif
}

} // namespace ulv
