#pragma once

// Table helpers for the wire tests: a text is read as a message, or refused with an error whose text
// holds the expected part.

#include "core/base/json/codec.h"
#include "core/saves/records.h"

#include <gtest/gtest.h>

#include <string>

namespace quarvane::multiplayer::testing {

template <class T>
std::string encoded(const T& value) {
    auto text = json::encode(value);
    EXPECT_TRUE(text.has_value());
    return text ? *text : std::string();
}

// Refusals: `error` is a part of the error text (the whole text where it ends with a position).
struct Refusal {
    std::string text;
    std::string error;
};

template <class T>
void expect_refusals(std::initializer_list<Refusal> cases) {
    for (const Refusal& c : cases) {
        auto got = json::decode<T>(c.text);
        if (got.has_value()) {
            ADD_FAILURE() << "accepted: " << c.text;
            continue;
        }
        EXPECT_NE(got.error().text().find(c.error), std::string::npos)
            << c.text << "\n  got:  " << got.error().text() << "\n  want: " << c.error;
    }
}

// Acceptances: each text reads as the same value as the writer's text `canonical`.
template <class T>
void expect_reads_as(const std::string& canonical, std::initializer_list<std::string> texts) {
    auto want = json::decode<T>(canonical);
    ASSERT_TRUE(want.has_value()) << canonical << ": " << want.error().text();
    for (const std::string& text : texts) {
        auto got = json::decode<T>(text);
        ASSERT_TRUE(got.has_value()) << text << ": " << got.error().text();
        EXPECT_EQ(encoded(*got), encoded(*want)) << text;
    }
}

} // namespace quarvane::multiplayer::testing
