#pragma once

// SpinGate keeps short-lived users of a structure away from someone who is about to change it.
// Users enter without blocking and are turned away while the gate is closed; closing waits
// until every user that got in has left. It owns nothing and guards nothing by itself: the
// engine's passes (render, stream service, voice release) and the processor's group users
// (GroupAccessGate) each enter their own gate.
//
// Entering is lock-free, so the audio thread may enter; closing waits by yielding, so only
// threads that may wait close a gate.

#include <atomic>
#include <cstdint>
#include <thread>

class SpinGate
{
public:
    // Any thread. False when the gate is closed (the caller then leaves the structure alone).
    bool tryEnter() noexcept
    {
        // Announce first, then look; paired with shut's "shut, then look" (both sequentially
        // consistent), either the user sees the gate shut or the closer sees the user and waits.
        users.fetch_add (1);
        if (closedCount.load() > 0)
        {
            users.fetch_sub (1);
            return false;
        }
        return true;
    }

    void leave() noexcept { users.fetch_sub (1); }

    // Turns new users away without waiting for those inside.
    void shut() noexcept
    {
        closings.fetch_add (1);
        closedCount.fetch_add (1);
    }

    // Returns once no user is inside. Not from a thread that is inside itself.
    void waitUntilEmpty() const noexcept
    {
        while (users.load() != 0)
            std::this_thread::yield();
    }

    // Not from a thread that is inside the gate. Returns once no user is inside.
    void close() noexcept
    {
        shut();
        waitUntilEmpty();
    }

    void open() noexcept { closedCount.fetch_sub (1); }

    bool isClosed() const noexcept { return closedCount.load() > 0; }

    // How often the gate has been closed. A user that remembers it across a wait (a menu built
    // from the groups, answered later) and reads the same number again from inside the gate
    // knows that no closing came in between.
    uint64_t closingCount() const noexcept { return closings.load(); }

    // Enters for its lifetime when the gate is open.
    class Scope
    {
    public:
        explicit Scope (SpinGate& g) noexcept : gate (g), entered (g.tryEnter()) {}
        ~Scope()
        {
            if (entered)
                gate.leave();
        }
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

        bool isEntered() const noexcept { return entered; }

    private:
        SpinGate& gate;
        const bool entered;
    };

    // Keeps the gate closed for its lifetime.
    class ClosedScope
    {
    public:
        explicit ClosedScope (SpinGate& g) noexcept : gate (g) { gate.close(); }
        ~ClosedScope() { gate.open(); }
        ClosedScope (const ClosedScope&) = delete;
        ClosedScope& operator= (const ClosedScope&) = delete;

    private:
        SpinGate& gate;
    };

private:
    std::atomic<int> users { 0 };
    std::atomic<int> closedCount { 0 };
    std::atomic<uint64_t> closings { 0 };
};
