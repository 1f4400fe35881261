/*
 * Formats money amounts with a comma between groups of three digits, and picks the colours of the
 * treasury bar's two figures from expenses and revenues.
 */
#include "game/treasury_bar.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kGray = 0xFFBFBFBF;
constexpr std::uint32_t kRed = 0xFF0000FF;

} // namespace

std::string FormatThousands(std::int64_t n) {
    // The magnitude in unsigned arithmetic: |INT64_MIN| has no signed form.
    std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    // At most 20 digits and 6 commas are written, so 32 bytes always hold the result.
    char reversed[32];
    int len = 0;
    int digits = 0;
    // Digits are collected least significant first, so 1234567 gives "765,432,1", which is read
    // back as "1,234,567". The do-while loop writes "0" for zero.
    do {
        if (digits > 0 && digits % 3 == 0) {
            reversed[len++] = ',';
        }
        reversed[len++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude != 0);
    std::string text = n < 0 ? "-" : "";
    while (len > 0) {
        text += reversed[--len];
    }
    return text;
}

TreasuryColours TreasuryBarColours(std::int64_t expenses, std::int64_t revenues) {
    if (revenues < 0) {
        return {.expenses = kWhite, .revenues = kGray};
    }
    // Equal expenses and revenues stay white.
    std::uint32_t both = expenses > revenues ? kRed : kWhite;
    return {.expenses = both, .revenues = both};
}
