// Open-addressing hash table; removal shifts entries back so no deleted markers are needed.
#include "ztapp/definitions/expr/hashtable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Largest power of two a positive int can hold; Grow stops here because doubling it again would
// overflow.
constexpr int kMaxCapacity = 1 << 30;

// The capacity is a power of two, so the AND yields a slot from 0 to mask even for a negative
// hash: with mask 7, -3 gives 5.
int Home(const HashTable* t, const void* keyOrEntry)
{
    return t->hash(keyOrEntry, t->mask, t->user) & t->mask;
}

// Slot of the first entry matching key, or -1.
int FindSlot(const HashTable* t, const void* key)
{
    // A free slot ends the search, since an entry is placed in the first free slot from its home
    // and removal closes the gaps. Of several equal entries, the one met first wins.
    int start = Home(t, key);
    int i = start;
    do {
        void* e = t->slots[i];
        if (e == nullptr)
            return -1;
        if (t->equal(key, e, t->user))
            return i;
        i = (i + 1) & t->mask;
    } while (i != start);
    return -1;
}

constexpr int kLongWalk = 16;

void DropNextFree(HashTable* t)
{
    std::free(t->nextFree);
    t->nextFree = nullptr;
}

// Every slot starts out pointing at itself when free and at the next slot when taken.
void BuildNextFree(HashTable* t)
{
    t->nextFree = static_cast<int*>(std::malloc(static_cast<size_t>(t->capacity) * sizeof(int)));
    if (t->nextFree == nullptr)
        return;
    for (int i = 0; i < t->capacity; ++i)
        t->nextFree[i] = t->slots[i] != nullptr ? (i + 1) & t->mask : i;
}

// The first free slot at or after i (cyclically); the ways walked are halved on the way. The table
// is never more than half full, so a free slot is always found.
int FirstFreeFrom(HashTable* t, int i)
{
    int* next = t->nextFree;
    while (next[i] != i) {
        // With slots 3 to 5 taken and 6 free, a walk from 3 sets next[3] to 5, goes on to 5, sets
        // next[5] to 6 and stops at 6. Skipping is sound because every slot jumped over is taken
        // and stays so until the array is dropped.
        next[i] = next[next[i]];
        i = next[i];
    }
    return i;
}

// Does not check for room or for an equal entry; the caller must have left a free slot, or the
// walk would not end.
void Place(HashTable* t, void* entry)
{
    int i = Home(t, entry);
    if (t->nextFree == nullptr) {
        for (int walked = 0; t->slots[i] != nullptr; ++walked) {
            if (walked == kLongWalk) {
                BuildNextFree(t);
                break;
            }
            i = (i + 1) & t->mask;
        }
        if (t->nextFree == nullptr) {
            while (t->slots[i] != nullptr)   // no memory for the ways: the plain walk
                i = (i + 1) & t->mask;
            t->slots[i] = entry;
            ++t->count;
            return;
        }
    }
    // After a switch in mid-walk, i is where the plain walk stopped. All slots before it were
    // taken, so the entry lands where that walk would have put it.
    i = FirstFreeFrom(t, i);
    t->slots[i] = entry;
    ++t->count;
    // The slot must stop pointing at itself, or the next placement would take it for free and
    // overwrite this entry.
    t->nextFree[i] = (i + 1) & t->mask;
}

// Builds the doubled table aside and copies it over the old struct, so callers' table pointers
// stay good and a failed allocation leaves the table as it was.
int Grow(HashTable* t)
{
    if (t->capacity >= kMaxCapacity)
        return HASH_NO_MEMORY;
    HashTable bigger = *t;
    // The struct copy brought along the old array, which is sized for the smaller table and must
    // not be used while placing into the new one.
    bigger.nextFree = nullptr;
    bigger.capacity = t->capacity * 2;
    bigger.mask = bigger.capacity - 1;
    bigger.count = 0;
    bigger.growThreshold = bigger.capacity / 2;
    bigger.slots = static_cast<void**>(std::calloc(static_cast<size_t>(bigger.capacity), sizeof(void*)));
    if (bigger.slots == nullptr)
        return HASH_NO_MEMORY;
    for (int i = 0; i < t->capacity; ++i)
        if (t->slots[i] != nullptr)
            Place(&bigger, t->slots[i]);
    std::free(t->slots);
    DropNextFree(t);
    *t = bigger;
    return HASH_OK;
}

}  // namespace

int hashCreate(int expectedSize, HashFunction hash, HashEqualFunction equal, HashTable** outTable, void* user)
{
    if (outTable == nullptr || hash == nullptr || equal == nullptr)
        return HASH_NULL_ARG;
    *outTable = nullptr;
    // Computed in 64 bits so that doubling a large request cannot overflow. A request of 5 wants
    // 10 slots and gets 16, which takes 8 entries before growing.
    long long want = 2LL * (expectedSize > 0 ? expectedSize : 0);
    if (want > kMaxCapacity)
        return HASH_NO_MEMORY;
    int capacity = 2;
    while (capacity < want)
        capacity <<= 1;
    auto* t = static_cast<HashTable*>(std::malloc(sizeof(HashTable)));
    if (t == nullptr)
        return HASH_NO_MEMORY;
    t->slots = static_cast<void**>(std::calloc(static_cast<size_t>(capacity), sizeof(void*)));
    if (t->slots == nullptr) {
        std::free(t);
        return HASH_NO_MEMORY;
    }
    t->capacity = capacity;
    t->mask = capacity - 1;
    t->count = 0;
    t->growThreshold = capacity / 2;
    t->hash = hash;
    t->equal = equal;
    t->user = user;
    t->nextFree = nullptr;
    *outTable = t;
    return HASH_OK;
}

int hashClear(HashTable* table, HashFreeFunction freeEntry)
{
    if (table == nullptr)
        return HASH_NULL_ARG;
    for (int i = 0; i < table->capacity; ++i) {
        void* e = table->slots[i];
        // Emptied before the callback runs, so the table no longer holds a pointer to an entry
        // being freed.
        table->slots[i] = nullptr;
        if (e != nullptr && freeEntry != nullptr)
            freeEntry(e, table->user);
    }
    table->count = 0;
    DropNextFree(table);
    return HASH_OK;
}

int hashDestroy(HashTable* table, HashFreeFunction freeEntry)
{
    if (table == nullptr)
        return HASH_NULL_ARG;
    hashClear(table, freeEntry);
    std::free(table->slots);
    std::free(table);
    return HASH_OK;
}

int hashInsert(HashTable* table, void* entry)
{
    if (table == nullptr || entry == nullptr)
        return HASH_NULL_ARG;
    // Checked before placing, so at most half the slots are ever taken: at capacity 8 the fifth
    // insert first grows the table to 16.
    if (table->count >= table->growThreshold) {
        int rc = Grow(table);
        if (rc != HASH_OK)
            return rc;
    }
    Place(table, entry);
    return HASH_OK;
}

int hashFind(const HashTable* table, const void* key, void** outEntry)
{
    if (table == nullptr || key == nullptr || outEntry == nullptr)
        return HASH_NULL_ARG;
    int i = FindSlot(table, key);
    *outEntry = i < 0 ? nullptr : table->slots[i];
    return i < 0 ? HASH_NOT_FOUND : HASH_OK;
}

int hashRemove(HashTable* table, const void* key)
{
    if (table == nullptr || key == nullptr)
        return HASH_NULL_ARG;
    int i = FindSlot(table, key);
    if (i < 0)
        return HASH_NOT_FOUND;
    table->slots[i] = nullptr;
    --table->count;
    DropNextFree(table);   // slots come free again: the ways are rebuilt when next needed
    // Slot i is the hole, j the entry looked at. With capacity 8 and three entries of home 6 in
    // slots 6, 7 and 0, removing the first moves the second to 6 and the third to 7, and the walk
    // ends at free slot 1.
    for (int j = (i + 1) & table->mask; table->slots[j] != nullptr; j = (j + 1) & table->mask) {
        int k = Home(table, table->slots[j]);
        // An entry whose home lies cyclically in (i, j] is still reachable from its home.
        bool stays = i <= j ? (i < k && k <= j) : (k > i || k <= j);
        if (stays)
            continue;
        table->slots[i] = table->slots[j];
        table->slots[j] = nullptr;
        i = j;
    }
    return HASH_OK;
}

// The cursor keeps the next slot to look at. Removing the entry just returned can shift a later
// one into the slot already passed, and growth rearranges the slots, so the table should not
// change during a walk.
int hashNext(const HashTable* table, HashCursor** cursor, void** outEntry)
{
    if (table == nullptr || cursor == nullptr || outEntry == nullptr)
        return HASH_NULL_ARG;
    if (*cursor == nullptr) {
        *cursor = new (std::nothrow) HashCursor{0};
        if (*cursor == nullptr)
            return HASH_NO_MEMORY;
    }
    for (int i = (*cursor)->slot; i < table->capacity; ++i) {
        if (table->slots[i] != nullptr) {
            (*cursor)->slot = i + 1;
            *outEntry = table->slots[i];
            return HASH_OK;
        }
    }
    delete *cursor;
    *cursor = nullptr;
    *outEntry = nullptr;
    return HASH_END;
}

// The text "ab" gives 97 + 98 + 2 = 197. Names that agree in their first 16 characters share a
// home, which makes for long walks.
int hashString(const void* keyOrEntry, int, void*)
{
    const char* s = *static_cast<const char* const*>(keyOrEntry);
    if (s == nullptr)
        return 0;
    int sum = 0, n = 0;
    for (; n < 16 && s[n] != '\0'; ++n)
        sum += static_cast<signed char>(s[n]);
    return sum + n;
}

int hashStringEqual(const void* key, const void* entry, void*)
{
    const char* a = *static_cast<const char* const*>(key);
    const char* b = *static_cast<const char* const*>(entry);
    // Also makes two null texts equal, so strcmp is reached only with two real texts.
    if (a == b)
        return 1;
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

int hashPointer(const void* keyOrEntry, int, void*)
{
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(keyOrEntry) >> 4);
}

int hashPointerEqual(const void* key, const void* entry, void*)
{
    return key == entry;
}
