#include <gtest/gtest.h>

#include "freestanding/optional.hpp"
#include "freestanding/result.hpp"

namespace pk {
namespace {

// Counts the live instances, so a value that is never destroyed, or
// destroyed twice, shows in `alive`.
struct Tracked {
    static inline int alive = 0;
    int id;
    explicit Tracked(int id) : id(id) { ++alive; }
    Tracked(const Tracked& other) : id(other.id) { ++alive; }
    Tracked(Tracked&& other) : id(other.id) {
        other.id = -1;
        ++alive;
    }
    Tracked& operator=(const Tracked&) = delete;
    ~Tracked() { --alive; }
    bool operator==(const Tracked& other) const { return id == other.id; }
};

Result<Tracked, Tracked> made(bool ok, int id) {
    if (ok) return Tracked(id);
    return fail(Tracked(id));
}

TEST(Result, KeepsOneLiveMemberThroughMoves) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "value" : "error");
        {
            Result<Tracked, Tracked> first = made(ok, 7);
            Result<Tracked, Tracked> second(move(first));
            EXPECT_EQ(second.is_ok(), ok);
            EXPECT_EQ(ok ? second.value().id : second.error().id, 7);
            Tracked taken = ok ? second.release_value() : second.release_error();
            EXPECT_EQ(taken.id, 7);
            EXPECT_EQ(Tracked::alive, 3);  // first, second (both moved from) and taken
        }
        EXPECT_EQ(Tracked::alive, 0);
    }
    {
        Result<void, Tracked> failed = fail(Tracked(3));
        Result<void, Tracked> moved(move(failed));
        EXPECT_EQ(moved.error().id, 3);
        Result<void, Tracked> succeeded;
        EXPECT_TRUE(succeeded.is_ok());
        EXPECT_EQ(Tracked::alive, 2);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

// A temporary error is moved once into its Result; a named one is copied
// and stays as it was.
TEST(Result, FailMovesATemporaryAndCopiesANamedError) {
    int moves = 0;
    struct Counted {
        int* moves;
        int id;
        Counted(int* moves, int id) : moves(moves), id(id) {}
        Counted(const Counted&) = default;
        Counted(Counted&& other) : moves(other.moves), id(other.id) {
            ++*moves;
            other.id = -1;
        }
    };
    Result<void, Counted> from_temporary = fail(Counted(&moves, 1));
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(from_temporary.error().id, 1);
    Counted named(&moves, 2);
    Result<void, Counted> from_named = fail(named);
    EXPECT_EQ(named.id, 2);
    EXPECT_EQ(from_named.error().id, 2);
}

// Results of plain values move as bytes, and they and Optionals of plain
// values end without code, at the many places that pass them on.
static_assert(__is_trivially_copyable(Result<uint64_t, int>));
static_assert(__is_trivially_copyable(Result<void, int>));
static_assert(!__is_trivially_copyable(Result<Tracked, int>));
static_assert(__is_trivially_destructible(Optional<uint64_t>));

TEST(Optional, KeepsItsValueThroughCopiesAndAssignments) {
    {
        Optional<Tracked> empty;
        Optional<Tracked> one(Tracked(1));
        Optional<Tracked> copy(one);
        EXPECT_EQ(Tracked::alive, 2);
        EXPECT_TRUE(copy == one);
        EXPECT_FALSE(copy == empty);
        copy = empty;
        EXPECT_FALSE(copy.has_value());
        EXPECT_EQ(Tracked::alive, 1);
        empty = Optional<Tracked>(Tracked(2));
        EXPECT_EQ(empty->id, 2);
        Optional<Tracked> moved(move(empty));
        EXPECT_EQ((*moved).id, 2);
        EXPECT_EQ(Tracked::alive, 3);  // one, empty (moved from) and moved
    }
    EXPECT_EQ(Tracked::alive, 0);
}

// Reading the member that is not alive stops the host build, instead of
// handing out whatever bytes the storage holds.
TEST(CheckedAccessDeathTest, ReadingTheAbsentMemberStops) {
    using Number = Result<int, int>;
    using Done = Result<void, int>;
    EXPECT_DEATH((void)Number(fail(5)).value(), "Result::value\\(\\) on an error");
    EXPECT_DEATH((void)Number(5).error(), "Result::error\\(\\) on a value");
    EXPECT_DEATH((void)Done().error(), "Result::error\\(\\) on a value");
    EXPECT_DEATH((void)Optional<int>().value(), "Optional::value\\(\\) without a value");
    EXPECT_DEATH((void)*Optional<int>(none), "Optional::value\\(\\) without a value");
}

}  // namespace
}  // namespace pk
