// The prefix trie and the boost trie are freed without recursion and without
// allocating: a destructor that needs memory ends the process when memory has run
// out, and recursion overflows the stack on a deep trie. This binary replaces the
// global allocator so that a test can refuse every allocation while it frees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "ctc-decoder/PrefixNode.h"
#include "ctc-decoder/WordBoostTrie.h"

namespace {

thread_local bool refuseAllocations = false;

void* allocate(std::size_t size) {
    if (refuseAllocations) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

// Frees while no allocation can succeed.
template <typename Owner>
void freeWithoutMemory(std::unique_ptr<Owner>& owner) {
    refuseAllocations = true;
    owner.reset();
    refuseAllocations = false;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return refuseAllocations ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return refuseAllocations ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

using namespace NIVRA::CTC;

TEST(TrieDestructionTest, APrefixTrieOfAnyShapeIsFreedWithoutMemory) {
    // A chain as deep as a long call and a bush of many short branches below it.
    auto root = std::make_unique<PrefixNode>();
    PrefixNode* node = root.get();
    for (int i = 0; i < 200000; ++i) node = node->getOrCreateChild(i % 7, i, -1.0f);
    for (int i = 0; i < 1000; ++i) node->getOrCreateChild(i, 0, -1.0f)->getOrCreateChild(1, 0, -1.0f);
    freeWithoutMemory(root);
    EXPECT_EQ(root, nullptr);
}

TEST(TrieDestructionTest, ABoostTrieOfLongPhrasesIsFreedWithoutMemory) {
    auto trie = std::make_unique<CharTrie>(kBoostAlphabet);
    trie->insert(std::string(200000, 'a'));
    for (char c = 'a'; c <= 'z'; ++c) trie->insert(std::string(1000, c) + "'s");
    EXPECT_TRUE(trie->contains(std::string(1000, 'q')));
    freeWithoutMemory(trie);
    EXPECT_EQ(trie, nullptr);
}
