/*
 * Tests for parse_absolute_url. One table maps each typed address to its failure kind's name or to
 * the normalised URL it serialises to. A second test checks that an omitted port stays empty while
 * port_or_known_default supplies the scheme's port, and a third checks the names of a few failure
 * kinds. outcome turns either result into one string, so each case is a single comparison.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/net/url.h"

namespace quarvane::net {
namespace {

// What a text yields: its failure kind's name, or the normalised URL.
std::string outcome(std::string_view text) {
    const auto url = parse_absolute_url(text);
    if (!url) return std::string(url_parse_error_name(url.error()));
    return url->serialize();
}

TEST(AbsoluteUrl, TypedAddressesGiveAFailureKindOrAUrl) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // Without a scheme there is nothing to resolve against.
        {"192.168.1.2:8431", "RelativeUrlWithoutBase"},
        {"", "RelativeUrlWithoutBase"},
        {"   ", "RelativeUrlWithoutBase"},
        {"/just/a/path", "RelativeUrlWithoutBase"},
        // A host name and a port read as a scheme and an opaque path.
        {"localhost:8431", "localhost:8431"},
        {"https://", "EmptyHost"},
        {"https://user@/", "EmptyHost"},
        {"https://:443/", "EmptyHost"},
        {"https://[::1", "InvalidIpv6Address"},
        {"https://[1:2:3:4:5:6:7:8:9]", "InvalidIpv6Address"},
        {"https://[::1.2.3.256]", "InvalidIpv6Address"},
        {"https://256.0.0.1", "InvalidIpv4Address"},
        {"https://1.2.3.4.5", "InvalidIpv4Address"},
        {"https://0x100000000", "InvalidIpv4Address"},
        {"https://a b", "InvalidDomainCharacter"},
        {"https://a%25b", "InvalidDomainCharacter"},
        {"foo://a<b", "InvalidDomainCharacter"},
        {"https://h:65536", "InvalidPort"},
        {"https://h:12a", "InvalidPort"},
        {"https://xn--a.com", "IdnaError"},
        {"https://%C2%AD", "IdnaError"},
        // What parses, normalised.
        {"https://127.0.0.1", "https://127.0.0.1/"},
        {"HTTPS://Example.COM:443/a/./b/../c?q=1 2#f g", "https://example.com/a/c?q=1%202#f%20g"},
        {"https:\\\\example.com\\x", "https://example.com/x"},
        {"https://0x7f.1", "https://127.0.0.1/"},
        {"https://[0:0:0:0:0:0:0:1]:8431", "https://[::1]:8431/"},
        {"https://[1:0:0:2:0:0:0:3]", "https://[1:0:0:2::3]/"},
        {"https://[::ffff:1.2.3.4]", "https://[::ffff:102:304]/"},
        {"https://bücher.example", "https://xn--bcher-kva.example/"},
        {"https://u:p@h:08431", "https://u:p@h:8431/"},
        {" \thttps://h/\n ", "https://h/"},
        {"file:///tmp/x", "file:///tmp/x"},
        {"file://localhost/a", "file:///a"},
        {"mailto:a@b", "mailto:a@b"},
        {"foo://h:1/a", "foo://h:1/a"},
    };
    // EXPECT_EQ keeps going, so every failing input is reported in one run.
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.text), c.expected) << "input: " << c.text;
    }
}

TEST(AbsoluteUrl, PortDefaultsToTheSchemes) {
    const auto plain = parse_absolute_url("https://127.0.0.1");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->port, std::nullopt);
    EXPECT_EQ(plain->port_or_known_default(), 443);
    EXPECT_EQ(plain->host, "127.0.0.1");

    const auto given = parse_absolute_url("https://127.0.0.1:8431");
    ASSERT_TRUE(given);
    EXPECT_EQ(given->port_or_known_default(), 8431);

    const auto opaque = parse_absolute_url("localhost:8431");
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->scheme, "localhost");
    EXPECT_EQ(opaque->host, std::nullopt);
    // localhost:8431 reads as scheme localhost with no host, so there is no port to fall back to.
    EXPECT_EQ(opaque->port_or_known_default(), std::nullopt);
}

// Spot-checks names for kinds that none of the table's inputs produce.
TEST(AbsoluteUrl, EveryKindHasItsName) {
    EXPECT_EQ(url_parse_error_name(UrlParseError::RelativeUrlWithCannotBeABaseBase),
              "RelativeUrlWithCannotBeABaseBase");
    EXPECT_EQ(url_parse_error_name(UrlParseError::SetHostOnCannotBeABaseUrl), "SetHostOnCannotBeABaseUrl");
    EXPECT_EQ(url_parse_error_name(UrlParseError::Overflow), "Overflow");
}

} // namespace
} // namespace quarvane::net
