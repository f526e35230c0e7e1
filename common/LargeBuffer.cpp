#include "common/LargeBuffer.h"

#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace o4 {

void AdviseHugePages(void* data, size_t size) {
#ifdef __linux__
    constexpr uintptr_t HugePage = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + HugePage - 1) & ~(HugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(HugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

void MapLargeBlocksAlone() {
#ifdef __GLIBC__
    // A fixed threshold also ends its adjustment.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

void ReturnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

QByteArray NewLargeBuffer(int64_t size) {
    QByteArray buffer(qsizetype(size), Qt::Uninitialized);
    AdviseHugePages(buffer.data(), size_t(size));
    return buffer;
}

} // namespace o4
