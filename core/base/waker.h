#pragma once

// What a primitive calls to let its parked waiter go, whatever the waiter waits with. Channels hold
// their waiter through it, so the plain-thread side of a channel needs no Asio.

namespace quarvane::detail {

class Waker {
public:
    // Safe from any thread.
    virtual void wake() = 0;

protected:
    ~Waker() = default;
};

} // namespace quarvane::detail
