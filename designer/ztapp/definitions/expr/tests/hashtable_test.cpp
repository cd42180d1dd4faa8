/*
 * Exercises an open-addressing hash table through its create, insert, find, remove, iterate, clear
 * and destroy calls, and also looks straight at its slots and counters. The table holds pointers
 * to entries that the tests own, so an entry and its key text must stay in place while the table
 * can reach them. Small hand-made hash functions put entries in known slots, so collisions,
 * wrapping past the end and shifts after a removal can be worked out on paper. The later tests
 * compare the table with a standard multimap and with a simple model of linear probing, over
 * thousands of operations.
 */
#include "ztapp/definitions/expr/hashtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Entry {
    const char* key;   // first field: lookups pass the address of a text pointer
    int value;
};

// EXPECT is used because an ASSERT cannot return from a function with a result. If the create call
// leaves the pointer null, the caller gets that null.
HashTable* MakeTable(int expected)
{
    HashTable* t = nullptr;
    EXPECT_EQ(hashCreate(expected, hashString, hashStringEqual, &t, nullptr), 0);
    return t;
}

// Passes the address of the local text pointer, which looks to the hash and equality functions
// just like the address of an Entry. A miss comes back as null.
Entry* Find(HashTable* t, const char* key)
{
    void* e = nullptr;
    int rc = hashFind(t, &key, &e);
    EXPECT_TRUE(rc == 0 || rc == HASH_NOT_FOUND);
    return static_cast<Entry*>(e);
}

// A null cursor starts the walk. At the end the table must set both the cursor and the entry back
// to null, so the same variables could start another walk.
std::vector<Entry*> Walk(HashTable* t)
{
    std::vector<Entry*> out;
    HashCursor* cursor = nullptr;
    void* e = nullptr;
    while (hashNext(t, &cursor, &e) == 0)
        out.push_back(static_cast<Entry*>(e));
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(e, nullptr);
    return out;
}

// Hash = first character's code: makes probe chains easy to lay out by hand.
int FirstChar(const void* k, int, void*) { return (*static_cast<const char* const*>(k))[0]; }

}  // namespace

TEST(HashTable, CapacityFromExpectedSize)
{
    // Capacity is the first power of two, at least 2, that holds twice the expected count: 5 needs
    // 10 and gets 16, 45 needs 90 and gets 128. Zero and negative sizes get the minimum of 2.
    struct Case { int expected, capacity; } cases[] = {{0, 2}, {1, 2}, {2, 4}, {5, 16}, {16, 32}, {45, 128}, {-3, 2}};
    for (const Case& c : cases) {
        HashTable* t = MakeTable(c.expected);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->capacity, c.capacity) << c.expected;
        EXPECT_EQ(t->mask, c.capacity - 1);
        EXPECT_EQ(t->growThreshold, c.capacity / 2);
        hashDestroy(t, nullptr);
    }
}

TEST(HashTable, GrowsOnlyWhenHalfFullAndKeepsEntries)
{
    HashTable* t = MakeTable(45);
    std::vector<std::string> names;
    // The names are complete before an entry takes a c_str(), because a growing vector moves its
    // strings and could leave the stored keys dangling.
    for (int i = 0; i < 65; ++i)
        names.push_back("name" + std::to_string(i));
    // Sized once up front, since the table keeps the addresses of these elements.
    std::vector<Entry> entries(65);
    for (int i = 0; i < 64; ++i) {
        entries[i] = {names[i].c_str(), i};
        ASSERT_EQ(hashInsert(t, &entries[i]), 0);
    }
    EXPECT_EQ(t->capacity, 128);
    // The 64 entries already equal the threshold of 128 / 2, so this insert is the one that
    // doubles the table.
    entries[64] = {names[64].c_str(), 64};
    ASSERT_EQ(hashInsert(t, &entries[64]), 0);
    EXPECT_EQ(t->capacity, 256);
    EXPECT_EQ(t->count, 65);
    for (int i = 0; i < 65; ++i)
        EXPECT_EQ(Find(t, names[i].c_str()), &entries[i]);
    hashDestroy(t, nullptr);
}

TEST(HashTable, IterationFollowsSlotOrder)
{
    HashTable* t = nullptr;
    ASSERT_EQ(hashCreate(4, FirstChar, hashStringEqual, &t, nullptr), 0);   // 8 slots
    // 'a' = 97 -> slot 1, 'b' -> 2, 'g' = 103 -> 7, 'i' = 105 -> 1 (probes to 3), 'o' = 111 -> 7 (wraps to 0)
    Entry e[] = {{"g", 0}, {"b", 1}, {"a", 2}, {"i", 3}};
    for (Entry& x : e)
        ASSERT_EQ(hashInsert(t, &x), 0);
    // Slots 1, 2, 3 and 7 hold a, b, i and g, whatever the order of insertion.
    std::vector<Entry*> want = {&e[2], &e[1], &e[3], &e[0]};
    EXPECT_EQ(Walk(t), want);
    hashDestroy(t, nullptr);

    ASSERT_EQ(hashCreate(4, FirstChar, hashStringEqual, &t, nullptr), 0);
    Entry w[] = {{"g", 0}, {"o", 1}};
    hashInsert(t, &w[0]);
    hashInsert(t, &w[1]);
    EXPECT_EQ(t->slots[0], &w[1]);   // wrapped past the end
    // "o" went in last but comes out first, because it wrapped to slot 0 while "g" sits in slot 7.
    EXPECT_EQ(Walk(t), (std::vector<Entry*>{&w[1], &w[0]}));
    hashDestroy(t, nullptr);
}

TEST(HashTable, RemoveShiftsChainBack)
{
    HashTable* t = nullptr;
    ASSERT_EQ(hashCreate(4, FirstChar, hashStringEqual, &t, nullptr), 0);   // 8 slots
    // Chain from slot 7 wrapping: g(7) o(7->0) w(7->1) then q (113 -> 1, probes to 2).
    Entry e[] = {{"g", 0}, {"o", 1}, {"w", 2}};
    for (Entry& x : e)
        hashInsert(t, &x);
    Entry q{"q", 3};
    hashInsert(t, &q);
    ASSERT_EQ(t->slots[2], &q);
    const char* key = "o";
    // Removing "o" empties slot 0. "w" has home 7 and moves from 1 to 0, then "q" has home 1 and
    // moves from 2 to 1, which leaves slot 2 empty. With a hole left at slot 0, a probe for "w"
    // starting at 7 would stop before reaching it.
    ASSERT_EQ(hashRemove(t, &key), 0);
    EXPECT_EQ(t->count, 3);
    EXPECT_EQ(Find(t, "g"), &e[0]);
    EXPECT_EQ(Find(t, "w"), &e[2]);
    EXPECT_EQ(Find(t, "q"), &q);
    EXPECT_EQ(Find(t, "o"), nullptr);
    EXPECT_EQ(t->slots[0], &e[2]);
    EXPECT_EQ(t->slots[1], &q);
    EXPECT_EQ(t->slots[2], nullptr);
    hashDestroy(t, nullptr);
}

TEST(HashTable, DuplicatesAndLongNames)
{
    HashTable* t = MakeTable(4);
    // Equal keys are both kept. Find and remove take the earlier one, and the later one shows up
    // once that is gone.
    Entry first{"dup", 1}, second{"dup", 2};
    hashInsert(t, &first);
    hashInsert(t, &second);
    EXPECT_EQ(Find(t, "dup"), &first);
    const char* key = "dup";
    ASSERT_EQ(hashRemove(t, &key), 0);
    EXPECT_EQ(Find(t, "dup"), &second);

    // The two texts differ only after their 16th character and hash alike, so only the full
    // comparison in hashStringEqual tells them apart.
    const char* a = "abcdefghijklmnopXX";
    const char* b = "abcdefghijklmnopYY";
    EXPECT_EQ(hashString(&a, 0, nullptr), hashString(&b, 0, nullptr));
    Entry ea{a, 1}, eb{b, 2};
    hashInsert(t, &ea);
    hashInsert(t, &eb);
    EXPECT_EQ(Find(t, b), &eb);
    EXPECT_EQ(Find(t, a), &ea);
    hashDestroy(t, nullptr);

    // The literal is split because a hex escape takes in each hex digit that follows, and 'a' is
    // one. The first character counts as -1, not 255, giving 98 in total; the mask argument of 0
    // does not cut the result down.
    const char* s = "\xff" "a";   // characters count as signed
    EXPECT_EQ(hashString(&s, 0, nullptr), -1 + 97 + 2);
}

TEST(HashTable, ErrorsAndEmptyIteration)
{
    HashTable* t = MakeTable(0);
    // Starts as a non-null value, so the null checks below prove that the calls write to it.
    void* e = reinterpret_cast<void*>(1);
    const char* key = "x";
    HashCursor* cursor = nullptr;
    EXPECT_EQ(hashNext(t, &cursor, &e), HASH_END);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(hashFind(t, &key, &e), HASH_NOT_FOUND);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(hashRemove(t, &key), HASH_NOT_FOUND);

    EXPECT_EQ(hashInsert(nullptr, &e), HASH_NULL_ARG);
    EXPECT_EQ(hashInsert(t, nullptr), HASH_NULL_ARG);
    EXPECT_EQ(hashFind(nullptr, &key, &e), HASH_NULL_ARG);
    EXPECT_EQ(hashFind(t, nullptr, &e), HASH_NULL_ARG);
    EXPECT_EQ(hashFind(t, &key, nullptr), HASH_NULL_ARG);
    EXPECT_EQ(hashRemove(t, nullptr), HASH_NULL_ARG);
    EXPECT_EQ(hashNext(nullptr, &cursor, &e), HASH_NULL_ARG);
    EXPECT_EQ(hashClear(nullptr, nullptr), HASH_NULL_ARG);
    EXPECT_EQ(hashDestroy(nullptr, nullptr), HASH_NULL_ARG);
    // The destroy call that follows frees the first table only if this refused create leaves t as
    // it was.
    EXPECT_EQ(hashCreate(4, nullptr, hashStringEqual, &t, nullptr), HASH_NULL_ARG);
    hashDestroy(t, nullptr);
}

TEST(HashTable, ClearAndDestroyFreeEveryEntryInSlotOrder)
{
    HashTable* t = nullptr;
    std::vector<int> freed;
    // The vector given here as user data is what the table later hands to the record callback.
    ASSERT_EQ(hashCreate(4, FirstChar, hashStringEqual, &t, &freed), 0);
    Entry e[] = {{"g", 7}, {"a", 1}, {"b", 2}};
    for (Entry& x : e)
        hashInsert(t, &x);
    auto record = [](void* entry, void* user) {
        static_cast<std::vector<int>*>(user)->push_back(static_cast<Entry*>(entry)->value);
    };
    ASSERT_EQ(hashClear(t, record), 0);
    EXPECT_EQ(freed, (std::vector<int>{1, 2, 7}));
    EXPECT_EQ(t->count, 0);
    EXPECT_EQ(t->capacity, 8);
    EXPECT_EQ(Find(t, "a"), nullptr);
    // Puts one entry into the cleared table to show that it still works, so destroy has exactly
    // one entry to report.
    hashInsert(t, &e[1]);
    freed.clear();
    ASSERT_EQ(hashDestroy(t, record), 0);
    EXPECT_EQ(freed, (std::vector<int>{1}));
}

TEST(HashTable, PointerFunctions)
{
    HashTable* t = nullptr;
    ASSERT_EQ(hashCreate(8, hashPointer, hashPointerEqual, &t, nullptr), 0);
    // Both ints hold 0, so only their addresses can tell them apart. Here the entry's own address
    // is the key, with no pointer to text in between.
    int a = 0, b = 0;
    hashInsert(t, &a);
    hashInsert(t, &b);
    void* e = nullptr;
    EXPECT_EQ(hashFind(t, &b, &e), 0);
    EXPECT_EQ(e, &b);
    EXPECT_EQ(hashRemove(t, &a), 0);
    EXPECT_EQ(hashFind(t, &a, &e), HASH_NOT_FOUND);
    hashDestroy(t, nullptr);
}

// Random inserts, removals and finds against a multimap, with a weak hash so chains collide and wrap.
TEST(HashTable, RandomisedAgainstMultimap)
{
    // The first two letters of the keys give only 11 different sums, so the 60 keys crowd into at
    // most 11 homes.
    auto weak = [](const void* k, int, void*) {
        const char* s = *static_cast<const char* const*>(k);
        return static_cast<int>(s[0] + s[1]) * 7;
    };
    HashTable* t = nullptr;
    ASSERT_EQ(hashCreate(2, weak, hashStringEqual, &t, nullptr), 0);
    // The fixed seed repeats the same sequence of operations on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(12345);
    std::vector<std::string> keys;
    for (int i = 0; i < 60; ++i)
        keys.push_back(std::string(1, static_cast<char>('a' + i % 7)) + static_cast<char>('a' + i % 5) + std::to_string(i));
    // Each entry has its own allocation, so its address holds while this vector grows, and removed
    // entries live on until the test ends.
    std::vector<std::unique_ptr<Entry>> owned;
    std::unordered_multimap<std::string, Entry*> model;
    for (int step = 0; step < 20000; ++step) {
        const std::string& k = keys[rng() % keys.size()];
        const char* key = k.c_str();
        // 0 inserts, 1 only finds, 2 finds and then removes.
        int op = static_cast<int>(rng() % 3);
        if (op == 0) {
            owned.push_back(std::make_unique<Entry>(Entry{key, step}));
            ASSERT_EQ(hashInsert(t, owned.back().get()), 0);
            model.emplace(k, owned.back().get());
        } else {
            void* found = nullptr;
            int rc = hashFind(t, &key, &found);
            auto range = model.equal_range(k);
            if (range.first == range.second) {
                ASSERT_EQ(rc, HASH_NOT_FOUND);
                ASSERT_EQ(hashRemove(t, &key), HASH_NOT_FOUND);
                continue;
            }
            ASSERT_EQ(rc, 0);
            auto it = range.first;
            // With duplicate keys the model has no order to compare, so whichever of its entries
            // for this key the table returned is accepted.
            while (it != range.second && it->second != found)
                ++it;
            ASSERT_NE(it, range.second) << "found an entry the model does not hold";
            // The model drops the entry that find returned. If remove took out a different
            // duplicate, the final comparison would show it.
            if (op == 2) {
                ASSERT_EQ(hashRemove(t, &key), 0);
                model.erase(it);
            }
        }
        ASSERT_EQ(t->count, static_cast<int>(model.size()));
        ASSERT_LE(t->count, t->capacity / 2);
    }
    std::vector<std::pair<std::string, Entry*>> walked, expected(model.begin(), model.end());
    for (Entry* e : Walk(t))
        walked.emplace_back(e->key, e);
    // Slot order and multimap order are unrelated, so both lists are sorted before they are
    // compared.
    std::sort(walked.begin(), walked.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(walked, expected);
    hashDestroy(t, nullptr);
}

// Many keys with one home (module variable names hash to a handful of homes): every entry lands in the
// slot the plain walk from its home would give it, through growth, removal and more inserts.
TEST(HashTable, CrowdedHomesPlaceEntriesWhereTheWalkWould)
{
    // Keys starting with 'a', 'b' and 'c' get 5, 10 and 0: 97 % 3 is 1, times 5 is 5.
    auto fewHomes = [](const void* k, int, void*) { return (*static_cast<const char* const*>(k))[0] % 3 * 5; };
    HashTable* t = nullptr;
    ASSERT_EQ(hashCreate(2, fewHomes, hashStringEqual, &t, nullptr), 0);
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i) keys.push_back(std::string(1, static_cast<char>('a' + i % 3)) + std::to_string(i));
    std::vector<Entry> entries(keys.size());
    // The slots a plain linear walk gives, kept beside the table.
    std::vector<void*> expected(static_cast<std::size_t>(t->capacity), nullptr);
    // An ASSERT inside a lambda leaves only the lambda, so the test carries on after a failure
    // here.
    auto expectSameSlots = [&] {
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(t->capacity));
        for (int i = 0; i < t->capacity; ++i) ASSERT_EQ(t->slots[i], expected[static_cast<std::size_t>(i)]) << i;
    };
    // Starts at the masked home and steps to the first free slot, wrapping at the end. The loop
    // ends because the table is at most half full.
    auto walkPlace = [&](void* e) {
        const int mask = static_cast<int>(expected.size()) - 1;
        int i = fewHomes(e, mask, nullptr) & mask;
        while (expected[static_cast<std::size_t>(i)]) i = (i + 1) & mask;
        expected[static_cast<std::size_t>(i)] = e;
    };
    auto insert = [&](std::size_t n) {
        entries[n] = Entry{keys[n].c_str(), static_cast<int>(n)};
        const int capacity = t->capacity;
        ASSERT_EQ(hashInsert(t, &entries[n]), 0);
        // Growth comes before the new entry is placed, so the model moves the old entries first
        // and adds the new one last. Another order would give different slots in these crowded
        // runs.
        if (t->capacity != capacity) {   // grown: the old entries placed again in slot order
            std::vector<void*> old = expected;
            expected.assign(static_cast<std::size_t>(t->capacity), nullptr);
            for (void* e : old)
                if (e && e != &entries[n]) walkPlace(e);
        }
        walkPlace(&entries[n]);
    };
    for (std::size_t n = 0; n < 2000; ++n) insert(n);
    expectSameSlots();
    // Takes out 286 entries from the middle of long runs, so many others have to shift back.
    for (std::size_t n = 0; n < 2000; n += 7) {
        const char* key = keys[n].c_str();
        ASSERT_EQ(hashRemove(t, &key), 0);
    }
    // After removals the table shifted entries back; take its slots as they are and go on placing.
    expected.assign(t->slots, t->slots + t->capacity);
    // The 1714 entries left plus 1000 more pass 2048, half of 4096 slots, so the table grows once
    // more, this time from the shifted layout.
    for (std::size_t n = 2000; n < keys.size(); ++n) insert(n);
    expectSameSlots();
    // These indexes leave remainder 1 when divided by 7, so none of them was removed above.
    for (std::size_t n = 1; n < keys.size(); n += 7) EXPECT_EQ(Find(t, keys[n].c_str()), &entries[n]);
    hashDestroy(t, nullptr);
}
