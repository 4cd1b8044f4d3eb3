#include "engine/SpinGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (SpinGate, UsersAreTurnedAwayWhileShutAndNestedClosesCount)
{
    SpinGate gate;
    EXPECT_TRUE (gate.tryEnter());
    gate.leave();

    gate.shut();
    gate.shut();
    EXPECT_TRUE (gate.isClosed());
    EXPECT_FALSE (gate.tryEnter());
    gate.open();
    EXPECT_FALSE (SpinGate::Scope (gate).isEntered()) << "still closed once";
    gate.open();
    EXPECT_TRUE (SpinGate::Scope (gate).isEntered());
    EXPECT_FALSE (gate.isClosed());
}

// close() returns only after a user that got in before it has left.
TEST (SpinGate, CloseWaitsForTheUserInside)
{
    SpinGate gate;
    ASSERT_TRUE (gate.tryEnter());

    std::atomic<bool> userLeft { false }, closeReturned { false };
    std::thread closer ([&]
    {
        const SpinGate::ClosedScope closed (gate);
        closeReturned = true;
        EXPECT_TRUE (userLeft.load());
    });

    // The user stays until the gate is shut (generous bound, no clock).
    for (long spin = 0; spin < 2000000000L && ! gate.isClosed(); ++spin)
        std::this_thread::yield();
    EXPECT_TRUE (gate.isClosed());
    EXPECT_FALSE (closeReturned.load());
    userLeft = true;
    gate.leave();
    closer.join();

    EXPECT_TRUE (closeReturned.load());
    EXPECT_FALSE (gate.isClosed());
}
