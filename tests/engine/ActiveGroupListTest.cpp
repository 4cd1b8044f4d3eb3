#include "engine/ActiveGroupList.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The list never dereferences the groups; distinct addresses stand in for them.
std::vector<MGroup*> fakeGroups (int count)
{
    static char storage[16];
    std::vector<MGroup*> groups;
    for (int i = 0; i < count; ++i)
        groups.push_back (reinterpret_cast<MGroup*> (storage + i));
    return groups;
}
} // namespace

TEST (ActiveGroupList, OrderIsActivationOrderAndFlagsFollowTheStamps)
{
    const auto groups = fakeGroups (4);
    int32_t flags[4] = { 0, 0, 0, 1 }; // a stale copied flag is corrected by the list
    ActiveGroupList list;
    list.resize (4);

    EXPECT_TRUE (list.activate (2, flags[2]));
    EXPECT_TRUE (list.activate (0, flags[0]));
    EXPECT_FALSE (list.activate (2, flags[2])) << "already active: no change to report";
    EXPECT_EQ (list.activeInOrder (groups), (std::vector<MGroup*> { groups[2], groups[0] }));
    EXPECT_EQ (list.countActive(), 2);

    EXPECT_TRUE (list.deactivate (2, flags[2]));
    EXPECT_FALSE (list.deactivate (3, flags[3])) << "never active";
    EXPECT_TRUE (list.activate (2, flags[2]));
    ASSERT_EQ (list.collectInOrder (groups), 2);
    EXPECT_EQ (list.orderedAt (0), groups[0]);
    EXPECT_EQ (list.orderedAt (1), groups[2]) << "re-activated: at the end";
    EXPECT_EQ ((std::vector<int32_t> (flags, flags + 3)), (std::vector<int32_t> { 1, 0, 1 }));

    // Growing keeps the stamps and their order; shrinking drops the entries past the end.
    list.resize (6);
    EXPECT_TRUE (list.isActive (0));
    EXPECT_FALSE (list.isActive (5));
    EXPECT_EQ (list.activeInOrder (fakeGroups (6)), (std::vector<MGroup*> { groups[0], groups[2] }));
    list.resize (1);
    EXPECT_EQ (list.countActive(), 1);
    EXPECT_FALSE (list.isActive (2));
    EXPECT_FALSE (list.isActive (-1));
}
