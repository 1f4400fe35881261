#pragma once

#include <cstdint>
#include <string>

// n in decimal with a comma before every group of three digits from the right: -1234567 → "-1,234,567".
std::string FormatThousands(std::int64_t n);

struct TreasuryColours {
    std::uint32_t expenses; // 0xAABBGGRR, as the UI stores colours
    std::uint32_t revenues;
};

// Negative revenues mean the core does not know them yet: expenses white, revenues gray. Otherwise both
// red when spending exceeds income, else both white.
TreasuryColours TreasuryBarColours(std::int64_t expenses, std::int64_t revenues);
