/*
 * Checks that a move-only function wrapper keeps exactly one living callable through construction,
 * moves, replacement and clearing. Probe counts its calls and living instances in a Counts object
 * outside itself, so the counts can still be read once the wrapper has let go. One shared routine
 * runs the same steps for callables of different sizes and move guarantees.
 */
#include "platform/runtime/MoveOnlyFunction.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

using zentrova::platform::MoveOnlyFunction;

namespace {

struct Counts {
    int calls = 0;
    int alive = 0;
};

/// A callable of `Size` bytes that counts its calls and its living copies; `ThrowingMove` makes its
/// move constructor one that may throw.
template <std::size_t Size, bool ThrowingMove = false>
struct Probe {
    explicit Probe(Counts& c)
        : counts(&c) {
        ++counts->alive;
    }
    // The source still counts as alive until its own destructor runs, so alive returns to 1 after
    // a move only if the wrapper destroys what it moved from.
    Probe(Probe&& other) noexcept(!ThrowingMove)
        : counts(other.counts)
        , padding(other.padding) {
        ++counts->alive;
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    ~Probe() { --counts->alive; }
    int operator()(int x) {
        ++counts->calls;
        return x + 1;
    }
    Counts* counts;
    // Stands beside the counts pointer, so the object is larger than Size: with 8-byte pointers,
    // Probe<40> takes 48 bytes.
    std::array<char, Size> padding{};
};

template <typename Callable>
void expectOneLivingCallableAcrossMoves(const char* what) {
    SCOPED_TRACE(what);
    Counts counts;
    {
        // The temporary probe is gone by the end of this statement, which leaves the wrapper's own
        // instance as the one counted.
        MoveOnlyFunction<int(int)> first{Callable(counts)};
        EXPECT_EQ(counts.alive, 1);
        MoveOnlyFunction<int(int)> second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(counts.alive, 1);
        MoveOnlyFunction<int(int)> third;
        third = std::move(second);
        EXPECT_FALSE(second);
        EXPECT_EQ(counts.alive, 1);
        EXPECT_EQ(third(1), 2);
        EXPECT_EQ(counts.calls, 1);
        // Assigning over a held callable ends it.
        Counts other;
        third = Callable(other);
        EXPECT_EQ(counts.alive, 0);
        EXPECT_EQ(other.alive, 1);
        // Clearing is also needed for lifetime: other was declared after third and is destroyed
        // first, so a probe still held at the end of the block would count down in a dead object.
        third = {};
        EXPECT_EQ(other.alive, 0);
        EXPECT_FALSE(third);
    }
    EXPECT_EQ(counts.alive, 0);
}

} // namespace

TEST(MoveOnlyFunctionTest, ACallableLivesOnceWhereverItIsKept) {
    expectOneLivingCallableAcrossMoves<Probe<8>>("small, kept inside");
    expectOneLivingCallableAcrossMoves<Probe<40>>("at the inside limit");
    expectOneLivingCallableAcrossMoves<Probe<256>>("large, kept on the heap");
    expectOneLivingCallableAcrossMoves<Probe<8, true>>("small with a move that may throw, on the heap");
}

TEST(MoveOnlyFunctionTest, OwnsMoveOnlyStateAndPassesMoveOnlyArguments) {
    auto owned = std::make_unique<std::string>("answer");
    // The captured unique_ptr makes the lambda impossible to copy, so this would not compile if
    // the wrapper needed a copyable callable.
    MoveOnlyFunction<std::string(std::unique_ptr<int>)> f =
        [state = std::move(owned)](std::unique_ptr<int> n) { return *state + std::to_string(*n); };
    MoveOnlyFunction<std::string(std::unique_ptr<int>)> moved = std::move(f);
    EXPECT_EQ(moved(std::make_unique<int>(42)), "answer42");
}
