// General-purpose open-addressing table with linear probing. It stores caller-owned entry pointers
// and knows nothing about them: the caller supplies hash and equality functions (and a user pointer
// handed to both). Callers pass as lookup key a pointer read the same way as an entry, by convention
// the address of a variable holding the key, since every entry record starts with its key field.
#pragma once

enum {
    HASH_OK = 0,
    HASH_NOT_FOUND = -197,
    HASH_NULL_ARG = -198,
    HASH_NO_MEMORY = -199,
    HASH_END = -200,
};

// (key or entry, mask, user) -> hash; the table ANDs the result with the mask itself.
typedef int (*HashFunction)(const void* keyOrEntry, int mask, void* user);
// (key, stored entry, user) -> non-zero when the key matches the entry.
typedef int (*HashEqualFunction)(const void* key, const void* entry, void* user);
// (entry, user): frees one stored entry.
typedef void (*HashFreeFunction)(void* entry, void* user);

struct HashTable {
    int capacity;        // always a power of two
    int mask;            // capacity - 1
    int count;
    int growThreshold;   // capacity / 2: the table is never more than half full
    void** slots;        // null = free
    HashFunction hash;
    HashEqualFunction equal;
    void* user;
    // For each slot, a way towards the first free slot at or after it: kept once an entry had to walk
    // far to its place (many keys with the same home), so that placing stays quick; entries land where
    // the walk would put them. Null until then, and again after a removal.
    int* nextFree;
};

// Iteration position handed out by hashNext.
struct HashCursor {
    int slot;
};

int hashCreate(int expectedSize, HashFunction hash, HashEqualFunction equal, HashTable** outTable, void* user);
int hashDestroy(HashTable* table, HashFreeFunction freeEntry);
int hashClear(HashTable* table, HashFreeFunction freeEntry);
int hashInsert(HashTable* table, void* entry);
int hashFind(const HashTable* table, const void* key, void** outEntry);
int hashRemove(HashTable* table, const void* key);
// *cursor must be null on the first call; it is freed and nulled when -200 is returned. A caller that
// stops early frees it with delete.
int hashNext(const HashTable* table, HashCursor** cursor, void** outEntry);

// Key and entry both point to a text pointer: sum of at most the first 16 characters (as signed
// 8-bit values) plus the number of characters summed.
int hashString(const void* keyOrEntry, int mask, void* user);
int hashStringEqual(const void* key, const void* entry, void* user);
// Key and entry are the pointers themselves.
int hashPointer(const void* keyOrEntry, int mask, void* user);
int hashPointerEqual(const void* key, const void* entry, void* user);
