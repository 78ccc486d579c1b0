#include "link.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace velnm {
namespace {

// Against a plain set of (module, name): the first reference of each name
// in each module, over modules of a few names and one of very many, whose
// names the table must still spread over its slots.
TEST(ReferenceSet, TellsEachModulesFirstReferenceOfEachName) {
    reference_set refs;
    std::set<std::pair<std::uint32_t, std::uint32_t>> plain;
    std::uint32_t module = 1;
    auto check = [&](std::uint32_t name) {
        bool first = plain.emplace(module, name).second;
        ASSERT_EQ(refs.add(name, module), first) << "module " << module << ", name " << name;
    };
    for (; module <= 50; ++module)
        for (std::uint32_t i = 0; i < 40; ++i) check((i * 7 + module) % 23);
    for (std::uint32_t i = 0; i < 300000; ++i) check(i * 64 % 400009);  // names 64 apart, as a shared table's may lie
    ++module;
    for (std::uint32_t i = 0; i < 10; ++i) check(i % 3);
}

}  // namespace
}  // namespace velnm
