// The one way a test waits for something to happen: it looks again and again until the state
// shows, under one generous limit that a healthy run never needs, however busy the machine.
#pragma once

#include <chrono>
#include <thread>

// The limit of every wait for an event (seconds).
constexpr int test_wait_seconds = 300;

// Calls seen until it returns true (then true) or the limit has passed (then false, after a last
// look). Between looks it sleeps for the step; seen may pump messages of its own.
template<typename Seen>
bool wait_until(Seen &&seen, int seconds = test_wait_seconds,
                std::chrono::microseconds step = std::chrono::milliseconds(10))
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!seen())
    {
        if (std::chrono::steady_clock::now() >= end)
            return seen();
        std::this_thread::sleep_for(step);
    }
    return true;
}
