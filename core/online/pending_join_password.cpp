/*
 * Holds one optional password in a function-local static guarded by a mutex; the setter replaces
 * it by move, and the getter returns a copy taken under the same lock.
 */
#include "core/online/pending_join_password.h"

#include <mutex>

namespace quarvane::online {

namespace {

struct PendingPassword {
    std::mutex lock;
    std::optional<std::string> text;
};

PendingPassword& pending() {
    static PendingPassword value;
    return value;
}

} // namespace

void set_pending_join_password(std::optional<std::string> password) {
    PendingPassword& p = pending();
    std::lock_guard guard(p.lock);
    p.text = std::move(password);
}

std::optional<std::string> pending_join_password() {
    PendingPassword& p = pending();
    std::lock_guard guard(p.lock);
    return p.text;
}

} // namespace quarvane::online
