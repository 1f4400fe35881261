/*
 * Finds this computer's local network address and shows "address:port" as the pause menu's player
 * list title. It walks the interface list once, takes the first IPv4 address of an interface that
 * is up and not loopback, and frees the list. When no address is found, a fixed phrase is used
 * instead.
 */
#include "core/game_control/join_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <fmt/format.h>

namespace quarvane::game_control {

std::optional<std::string> local_network_address() {
    ifaddrs* list = nullptr;
    // If the list can't be read there is nothing to free, so it returns at once.
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    // The `!found` test ends the walk at the first address that converts.
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        // Entries with no address or with a non-IPv4 family, such as IPv6, are skipped.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        // If the conversion fails, `found` stays empty and the walk goes on to the next entry.
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) found = text;
    }
    ::freeifaddrs(list);
    return found;
}

std::string join_address_text(std::uint16_t port) {
    return fmt::format("{}:{}", local_network_address().value_or("this computer's address"), port);
}

void show_join_address(UiState& ui, std::uint16_t port) {
    const auto title = ui.find("pause menu - player list - title");
    // A UI without that title element is left unchanged.
    if (!title) return;
    ui.set_text(*title, fmt::format("Players - others join at {}", join_address_text(port)));
}

} // namespace quarvane::game_control
