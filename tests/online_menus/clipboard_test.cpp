/*
 * Checks that clipboard text goes through whatever copy, read and release functions are
 * registered, using fakes that keep the board in a string. The read fake hands out a malloc'd
 * copy, or null when nothing was copied. The release fake counts and frees each copy. With nulls
 * registered, a copy is lost and a read gives the empty string.
 */
#include "core/online_menus/clipboard.h"

#include "quarvane/flat/multiplayer_menus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace quarvane::online_menus {
namespace {

std::string g_board;
bool g_has_text = false;
int g_released = 0;

void fake_copy(const char* text) {
    g_board = text;
    g_has_text = true;
}
char* fake_read() {
    // Null stands for an empty board, which the test expects to read as the empty string.
    if (!g_has_text) return nullptr;
    char* copy = static_cast<char*>(std::malloc(g_board.size() + 1));
    std::memcpy(copy, g_board.c_str(), g_board.size() + 1);
    return copy;
}
void fake_release(char* text) {
    ++g_released;
    std::free(text);
}

TEST(Clipboard, RoundTripsThroughTheRegisteredFunctionsAndRepairsBadUtf8) {
    register_clipboard_functions(fake_copy, fake_read, fake_release);
    // Reset after registering, since these globals live for the whole test process.
    g_has_text = false;
    g_released = 0;
    EXPECT_EQ(read_clipboard_text(), "");

    copy_text_to_clipboard("token\n");
    EXPECT_EQ(read_clipboard_text(), "token\n") << "taken exactly as copied, line break included";

    // A lone 0xFF byte is not valid UTF-8; the read replaces it with U+FFFD, encoded as EF BF BD.
    g_board = "a\xff";
    EXPECT_EQ(read_clipboard_text(), "a\xEF\xBF\xBD");
    // Two, not three: the first read got null, so only the two real copies were handed back.
    EXPECT_EQ(g_released, 2) << "every text read is handed back";

    register_clipboard_functions(nullptr, nullptr, nullptr);
    copy_text_to_clipboard("lost");
    EXPECT_EQ(read_clipboard_text(), "");
}

} // namespace
} // namespace quarvane::online_menus
