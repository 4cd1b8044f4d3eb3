#pragma once

// GroupAccessGate keeps short-lived users of the engine's group list (host parameters, state
// saves, the editor) away from an instrument load that deletes and rebuilds that list. Users
// enter without blocking and are turned away while the gate is closed; closing waits until every
// user that got in has left. It guards nothing else and owns nothing.
//
// Entering is lock-free, so the audio thread may use it (host parameters can arrive there).

#include <atomic>
#include <cstdint>
#include <thread>

class GroupAccessGate
{
public:
    // Any thread. False when the gate is closed (the caller then leaves the groups alone).
    bool tryEnter() noexcept
    {
        // Announce first, then look; paired with close's "shut, then look" (both sequentially
        // consistent), either the user sees the gate shut or close sees the user and waits.
        users.fetch_add (1);
        if (closedCount.load() > 0)
        {
            users.fetch_sub (1);
            return false;
        }
        return true;
    }

    void leave() noexcept { users.fetch_sub (1); }

    // Not from a thread that is inside the gate. Returns once no user is inside.
    void close() noexcept
    {
        closings.fetch_add (1);
        closedCount.fetch_add (1);
        while (users.load() != 0)
            std::this_thread::yield();
    }

    void open() noexcept { closedCount.fetch_sub (1); }

    bool isClosed() const noexcept { return closedCount.load() > 0; }

    // How often the gate has been closed. A user that remembers it across a wait (a menu built
    // from the groups, answered later) and reads the same number again from inside the gate
    // knows that no rebuild came in between.
    uint64_t closingCount() const noexcept { return closings.load(); }

    // Enters for its lifetime when the gate is open.
    class Scope
    {
    public:
        explicit Scope (GroupAccessGate& g) noexcept : gate (g), entered (g.tryEnter()) {}
        ~Scope()
        {
            if (entered)
                gate.leave();
        }
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

        bool isEntered() const noexcept { return entered; }

    private:
        GroupAccessGate& gate;
        const bool entered;
    };

    // Keeps the gate closed for its lifetime.
    class ClosedScope
    {
    public:
        explicit ClosedScope (GroupAccessGate& g) noexcept : gate (g) { gate.close(); }
        ~ClosedScope() { gate.open(); }
        ClosedScope (const ClosedScope&) = delete;
        ClosedScope& operator= (const ClosedScope&) = delete;

    private:
        GroupAccessGate& gate;
    };

private:
    std::atomic<int> users { 0 };
    std::atomic<int> closedCount { 0 };
    std::atomic<uint64_t> closings { 0 };
};
