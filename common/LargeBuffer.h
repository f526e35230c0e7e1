#pragma once
// Memory for large arrays (grids, blobs) that are filled right after they are
// allocated: backed by huge pages where the system offers them, so filling
// tens of megabytes takes a few dozen page faults instead of thousands.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace o4 {

// Asks for huge pages on the whole huge pages inside [Data, Data + Size); a
// hint only (nothing happens where the system has none).
void AdviseHugePages(void* data, size_t size);

// Every block of a megabyte and more mapped on its own and given back to the
// system when freed, for the whole process; call once at its start. The
// allocator otherwise raises that limit to the largest block freed, and the
// full render's buffers of a few megabytes each, made and freed on every
// core, then stay in its per-thread heaps, fragmented, so that the resident
// size grows render by render.
void MapLargeBlocksAlone();

// Gives the pages freed in the allocator's heaps back to the system, after
// work that made and freed many blocks on every core.
void ReturnFreedMemory();

// An uninitialised byte array of Size bytes, advised as above.
QByteArray NewLargeBuffer(int64_t size);

// Allocator for std::vector: blocks of a megabyte and more start on a huge
// page boundary and are advised before the vector fills them.
template <class T>
struct TLargeAllocator {
    using value_type = T;
    static constexpr size_t HugePage = size_t(2) << 20;
    TLargeAllocator() = default;
    template <class U>
    TLargeAllocator(const TLargeAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        if (bytes < HugePage / 2) return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
        const size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
        void* p = std::aligned_alloc(HugePage, rounded);
        if (!p) throw std::bad_alloc();
        AdviseHugePages(p, rounded);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n * sizeof(T) < HugePage / 2) ::operator delete(p, std::align_val_t(alignof(T)));
        else std::free(p);
    }
    template <class U>
    bool operator==(const TLargeAllocator<U>&) const noexcept { return true; }
};

} // namespace o4
