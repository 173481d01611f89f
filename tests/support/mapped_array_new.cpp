// The replaced array operators behind MappedArrayNews.
#include "support/mapped_array_new.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

std::atomic<bool> armed{false};

// Regions are handed out one at a time under the lock; a test uses one.
std::mutex regions_lock;
void* region = nullptr;
std::size_t region_size = 0;
karvelint_test::MappedRegions regions;

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

void* map_region(std::size_t size) {
  const std::lock_guard<std::mutex> hold(regions_lock);
  if (region != nullptr) throw std::bad_alloc();  // one live region at a time
  const std::size_t length = size == 0 ? 1 : size;
  void* const p = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // With transparent huge pages, one touched byte would fault in 2 MB.
  (void)madvise(p, length, MADV_NOHUGEPAGE);
  region = p;
  region_size = length;
  ++regions.allocated;
  regions.last_size = size;
  return p;
}

// Counts the resident pages in pieces, so that freeing allocates nothing.
void count_and_unmap() {
  const std::size_t page = page_size();
  const std::size_t pages = (region_size + page - 1) / page;
  std::size_t resident = 0;
  bool first_resident = false;
  unsigned char residency[4096];
  for (std::size_t done = 0; done < pages;) {
    const std::size_t piece = pages - done < sizeof residency ? pages - done : sizeof residency;
    auto* const start = static_cast<unsigned char*>(region) + done * page;
    if (mincore(start, piece * page, residency) != 0) {
      resident = SIZE_MAX;  // cannot tell: no count can pass for it
      break;
    }
    for (std::size_t i = 0; i < piece; ++i) {
      if ((residency[i] & 1U) == 0) continue;
      ++resident;
      if (done + i == 0) first_resident = true;
    }
    done += piece;
  }
  munmap(region, region_size);
  ++regions.freed;
  regions.last_pages = pages;
  regions.last_resident = resident;
  regions.last_first_resident = first_resident;
  region = nullptr;
  region_size = 0;
}

// Whether `p` is the mapped region; if so, it is counted and unmapped.
bool free_region(void* p) {
  if (p == nullptr) return false;
  const std::lock_guard<std::mutex> hold(regions_lock);
  if (p != region) return false;
  count_and_unmap();
  return true;
}

}  // namespace

namespace karvelint_test {

MappedArrayNews::MappedArrayNews() {
  const std::lock_guard<std::mutex> hold(regions_lock);
  regions = MappedRegions{};
  armed = true;
}

MappedArrayNews::~MappedArrayNews() { armed = false; }

MappedRegions MappedArrayNews::seen() const {
  const std::lock_guard<std::mutex> hold(regions_lock);
  return regions;
}

bool MappedArrayNews::in_effect() {
  const int before = seen().allocated;
  // A call of the function, not a new-expression, which may be elided.
  void* const probe = ::operator new[](1);
  const bool mapped = seen().allocated == before + 1;
  ::operator delete[](probe);
  const std::lock_guard<std::mutex> hold(regions_lock);
  regions = MappedRegions{};
  return mapped;
}

}  // namespace karvelint_test

// Unarmed, the heap serves array news as it does by default. Never inlined:
// the probe in in_effect must enter them as the library does, where a tool
// would divert it.
[[gnu::noinline]] void* operator new[](std::size_t size) {
  if (armed.load()) return map_region(size);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

[[gnu::noinline]] void operator delete[](void* p) noexcept {
  if (free_region(p)) return;
  std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete[](p); }
