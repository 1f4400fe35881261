/*
 * Keeps the process's one set of service addresses, built from the build's domain on first use and
 * guarded by one mutex. Readers get copies or single strings, and a replacement swaps the whole
 * set at once.
 */
#include "core/online/endpoints.h"

#include <mutex>

namespace quarvane::online {

namespace {

std::mutex& endpoints_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Built on its first call; every caller here holds endpoints_mutex() while touching it.
OnlineEndpoints& endpoints() {
    static OnlineEndpoints current = OnlineEndpoints::built_in();
    return current;
}

} // namespace

OnlineEndpoints OnlineEndpoints::built_in() {
    const std::string domain = QUARVANE_SERVICE_DOMAIN;
    OnlineEndpoints e;
    e.account_service = "https://user-auth." + domain;
    e.account_service_dev = "https://user-auth-test." + domain;
    e.matches_service = "https://matches." + domain;
    e.matches_service_dev = "https://matches-test." + domain;
    return e;
}

OnlineEndpoints online_endpoints() {
    std::lock_guard lock(endpoints_mutex());
    return endpoints();
}

void replace_online_endpoints(OnlineEndpoints replacement) {
    std::lock_guard lock(endpoints_mutex());
    endpoints() = std::move(replacement);
}

std::string account_service_base_url(bool use_dev_infra) {
    std::lock_guard lock(endpoints_mutex());
    return use_dev_infra ? endpoints().account_service_dev : endpoints().account_service;
}

// The base is read under the lock, so it comes wholly from the old set or the new one.
std::string jwt_pubkey_url(bool use_dev_infra) {
    return account_service_base_url(use_dev_infra) + "/v1/jwt-pubkey";
}

} // namespace quarvane::online
