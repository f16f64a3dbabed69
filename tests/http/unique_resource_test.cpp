#include "http/unique_resource.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

// The owner template itself, with a release call that records what it was
// given and spoils errno the way a failing close() would.
namespace qiro::http {
namespace {

std::vector<int> released;

void record_release(int value) noexcept {
  released.push_back(value);
  errno = EBADF;
}

using Owned = UniqueAny<int, &record_release, -1>;

class UniqueResourceTest : public ::testing::Test {
 protected:
  void SetUp() override { released.clear(); }
};

TEST_F(UniqueResourceTest, ReleasesEachValueExactlyOnceAndNeverTheInvalidOne) {
  {
    Owned none;
    EXPECT_EQ(none.get(), -1);
    EXPECT_FALSE(none);
    Owned first(3);
    EXPECT_TRUE(first.valid());
    Owned second(std::move(first));
    EXPECT_FALSE(first.valid());
    Owned third(4);
    third = std::move(second);  // 4 goes, 3 moves in
    EXPECT_EQ(released, std::vector<int>{4});
    EXPECT_EQ(third.get(), 3);
    Owned explicit_none(-1);
  }
  EXPECT_EQ(released, (std::vector<int>{4, 3}));
}

TEST_F(UniqueResourceTest, ReleaseGivesUpAndResetAndPutReleaseFirst) {
  Owned owner(5);
  EXPECT_EQ(owner.release(), 5);
  EXPECT_FALSE(owner.valid());
  owner.reset(6);
  owner.reset(7);
  EXPECT_EQ(released, std::vector<int>{6});
  int* slot = owner.put();
  EXPECT_EQ(released, (std::vector<int>{6, 7}));
  EXPECT_EQ(*slot, -1);
  *slot = 8;
  EXPECT_EQ(owner.get(), 8);
  owner.reset();
  EXPECT_EQ(released, (std::vector<int>{6, 7, 8}));
}

TEST_F(UniqueResourceTest, ReleasingKeepsTheErrorTheCallerIsAboutToReport) {
  {
    Owned owner(9);
    errno = ENOSPC;
  }
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(released, std::vector<int>{9});
}

// A "none" that is not null, for pointer-typed values (as a file handle's).
void release_pointer(void*) noexcept { released.push_back(0); }

TEST_F(UniqueResourceTest, AnIntegerStandsForANonNullInvalidPointer) {
  using Handle = UniqueAny<void*, &release_pointer, -1>;
  void* const minus_one = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
  EXPECT_EQ(Handle().get(), minus_one);
  { Handle invalid(minus_one); }
  { Handle null_is_a_value(nullptr); }
  EXPECT_EQ(released, std::vector<int>{0});
  EXPECT_EQ((UniqueAny<void*, &release_pointer>().get()), nullptr);
}

}  // namespace
}  // namespace qiro::http
