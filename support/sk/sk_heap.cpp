// The heap: blocks from the process's memory, with a limit that tests set in
// code so that every allocation failure path can be reached.  Every block is
// kept on one list, so the blocks a run still holds can be given back at once
// when the program is run again in the same process.
#include "sk.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct BLOCK {
    BLOCK* PREV;
    BLOCK* NEXT;
    size_t SIZE;
    size_t PAD;  // keeps the user part aligned for any type
};

BLOCK* BLOCKS = nullptr;
size_t IN_USE = 0;
size_t LIMIT = SIZE_MAX;

}  // namespace

void* SK_ALLOC(size_t size) {
    if (size > LIMIT || IN_USE > LIMIT - size) return nullptr;
    if (size > SIZE_MAX - sizeof(BLOCK)) return nullptr;
    auto* block = static_cast<BLOCK*>(std::calloc(1, sizeof(BLOCK) + size));
    if (block == nullptr) return nullptr;
    block->SIZE = size;
    block->PREV = nullptr;
    block->NEXT = BLOCKS;
    if (BLOCKS) BLOCKS->PREV = block;
    BLOCKS = block;
    IN_USE += size;
    return block + 1;
}

void SK_FREE(void* user) {
    if (user == nullptr) return;
    BLOCK* block = static_cast<BLOCK*>(user) - 1;
    if (block->PREV) block->PREV->NEXT = block->NEXT;
    else BLOCKS = block->NEXT;
    if (block->NEXT) block->NEXT->PREV = block->PREV;
    IN_USE -= block->SIZE;
    std::free(block);
}

void SK_HEAP_LIMIT(size_t bytes) { LIMIT = bytes; }
size_t SK_HEAP_LIMIT_GET() { return LIMIT; }
size_t SK_HEAP_IN_USE() { return IN_USE; }

void SK_HEAP_RESET() {
    while (BLOCKS) SK_FREE(BLOCKS + 1);
}
