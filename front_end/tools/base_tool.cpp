/*
 * Builds the message a tool leaves when the city's cash cannot pay for an edit, with both amounts
 * written as prices.
 */
#include "tools/base_tool.h"

#include "game/treasury_bar.h"

namespace {

// An amount as the game's prices read: "$1,200", "-$3,361".
std::string Money(std::int64_t amount) {
    const std::string digits = FormatThousands(amount);
    // For a negative amount the first formatted character is dropped, so the minus goes before the
    // dollar sign.
    return amount < 0 ? "-$" + digits.substr(1) : "$" + digits;
}

} // namespace

std::string UnaffordableText(std::int64_t cost, std::int64_t balance) {
    return "Not built: it costs " + Money(cost) + " and the city has " + Money(balance) + " in cash.";
}

void BaseTool::RefuseUnaffordable(std::int64_t cost, std::int64_t balance) {
    refusal_ = UnaffordableText(cost, balance);
}
