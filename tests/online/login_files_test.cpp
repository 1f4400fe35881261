// The login and blocked-users files of the per-user directory: their reading rules, their exact
// text, and how they are written.
#include "core/online/login_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/base/json/codec.h"
#include "tests/common/temp_dir.h"

namespace quarvane::online {
namespace {

using online::JwtOrUnauth;

// Wraps the token in SecretText, the form the login file holds it in.
JwtOrUnauth jwt(std::string token) {
    return JwtOrUnauth{JwtOrUnauth::Jwt{json::SecretText{std::move(token)}}};
}
JwtOrUnauth unauth(std::string name) {
    return JwtOrUnauth{JwtOrUnauth::Unauthenticated{std::move(name)}};
}

AuthProvider steam(std::string id) {
    return AuthProvider{AuthProvider::Steam{std::move(id)}};
}
AuthProvider itch(std::uint64_t id) {
    return AuthProvider{AuthProvider::Itch{id}};
}

// Reads the whole file in binary mode, so comparisons see exactly the written bytes, trailing
// newline included.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps only the permission bits, dropping the file type. If stat fails, the failure is recorded
// and the zeroed mode gives 0.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
}

class LoginFilesTest : public ::testing::Test {
protected:
    // Every load and save in these tests uses the temp directory as the per-user directory.
    std::string pref() const { return dir.path().string(); }
    // Gives one string to compare: "loaded" on success, otherwise the error's debug text.
    std::string debug_of_auth() const {
        const auto loaded = load_cached_auth(pref());
        return loaded ? "loaded" : loaded.error().debug();
    }
    test::TempDir dir;
};

TEST_F(LoginFilesTest, FirstStartHasNoFiles) {
    const auto auth = load_cached_auth(pref());
    ASSERT_FALSE(auth);
    // The missing login is an Io error carrying OS code 2 and NotFound, and the missing blocked
    // list is also the Io alternative.
    EXPECT_TRUE(auth.error().debug().starts_with("Io(Os { code: 2, kind: NotFound")) << auth.error().debug();
    const auto blocked = load_locally_blocked_users(pref());
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(std::holds_alternative<IoOrParseError::Io>(blocked.error().value));
}

// Space, tab, CR and LF may surround the value, but a form feed or any other text after it fails.
// Unknown keys inside the Unauthenticated record are skipped, and a one-element array is read as
// the record. A missing, doubled or null field, a second array element, lower-case keys or two
// variant keys all fail, and every failure is a Parse error.
TEST_F(LoginFilesTest, CachedLoginReadingRules) {
    const struct {
        std::string text;
        std::optional<JwtOrUnauth> read;
    } cases[] = {
        {R"({"Jwt":"abc"})", jwt("abc")},
        {"{\"Jwt\":\"abc\"}\n", jwt("abc")},
        {" \t\r\n{\"Jwt\":\"abc\"} \r\n\t", jwt("abc")},
        {"{\"Jwt\":\"abc\"}\nx", std::nullopt},
        {"{\"Jwt\":\"abc\"}\f", std::nullopt},
        {"", std::nullopt},
        {R"({"Unauthenticated":{"supplied_name":"Ann","colour":[1,{"a":null}]}})", unauth("Ann")},
        {R"({"Unauthenticated":["Ann"]})", unauth("Ann")},
        {R"({"Unauthenticated":{}})", std::nullopt},
        {R"({"Unauthenticated":["Ann","Bo"]})", std::nullopt},
        {R"({"Unauthenticated":{"supplied_name":"a","supplied_name":"b"}})", std::nullopt},
        {R"("Jwt")", std::nullopt},
        {R"({"jwt":"abc"})", std::nullopt},
        {R"({"Jwt":"abc","Unauthenticated":{"supplied_name":"Ann"}})", std::nullopt},
        {R"({"Jwt":null})", std::nullopt},
    };
    for (const auto& c : cases) {
        dir.write(std::string(kCachedAuthFile), c.text);
        const auto loaded = load_cached_auth(pref());
        if (c.read) {
            ASSERT_TRUE(loaded) << c.text << ": " << loaded.error().debug();
            EXPECT_EQ(*loaded, *c.read) << c.text;
        } else {
            ASSERT_FALSE(loaded) << c.text;
            EXPECT_TRUE(loaded.error().debug().starts_with("Parse(Error(\"")) << loaded.error().debug();
        }
    }
    // The 13 characters of the object fill columns 1 to 13, so the stray 'x' is reported at column
    // 14.
    dir.write(std::string(kCachedAuthFile), "{\"Jwt\":\"abc\"}x");
    EXPECT_EQ(debug_of_auth(), R"(Parse(Error("trailing characters", line: 1, column: 14)))");
}

// Writing produces no spaces and no trailing newline. It escapes quotes and backslashes but writes
// é as it is, and reading the file back gives the saved value.
TEST_F(LoginFilesTest, CachedLoginIsWrittenCompactAndReadsBack) {
    const struct {
        JwtOrUnauth login;
        std::string text;
    } cases[] = {
        {jwt("a\"b\\c"), R"({"Jwt":"a\"b\\c"})"},
        {unauth("N \"q\" \\ é"), R"({"Unauthenticated":{"supplied_name":"N \"q\" \\ é"}})"},
    };
    for (const auto& c : cases) {
        save_cached_auth(pref(), c.login);
        EXPECT_EQ(read_text(dir.path() / kCachedAuthFile), c.text);
        const auto loaded = load_cached_auth(pref());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(*loaded, c.login);
    }
}

TEST_F(LoginFilesTest, TheLoginIsThePlayersAloneToRead) {
    const auto path = dir.path() / kCachedAuthFile;
    save_cached_auth(pref(), jwt("t"));
    EXPECT_EQ(mode_of(path), 0600u);
    // An older file that others could read loads, and the next save takes its mode away.
    dir.write(std::string(kCachedAuthFile), R"({"Jwt":"old"})");
    // Makes the file readable by group and others, as a file from an older build could be.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(load_cached_auth(pref()));
    save_cached_auth(pref(), jwt("new"));
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(read_text(dir.path() / kCachedAuthFile), R"({"Jwt":"new"})");
}

TEST_F(LoginFilesTest, SavingIntoAMissingDirectoryPrintsAndCreatesNothing) {
    const std::string missing = (dir.path() / "gone").string();
    const struct {
        // Captureless lambdas convert to plain function pointers, which is what this field holds.
        void (*save)(const std::string&);
        std::string line;
    } cases[] = {
        {[](const std::string& d) { save_cached_auth(d, jwt("t")); },
         "Failed to write Tormuvale auth JWT cache to "},
        {[](const std::string& d) { save_locally_blocked_users(d, LocallyBlockedUsers{{itch(1)}}); },
         "Failed to write locally blocked users to "},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        // Each failed save prints one line: the message, the quoted path inside the missing
        // directory, and OS error 2. The line is printed instead of an error being returned.
        c.save(missing);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(err.starts_with(c.line + "\"" + missing + "/")) << err;
        EXPECT_TRUE(err.ends_with(": No such file or directory (os error 2)\n")) << err;
    }
    // Neither save may create the missing directory.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(LoginFilesTest, FilesThatAreNotFilesAreIoAtOnce) {
    const auto path = dir.path() / kCachedAuthFile;
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const auto pipe = load_cached_auth(pref()); // would wait for a writer if it were opened for reading
    ASSERT_FALSE(pipe);
    // A FIFO at the path is an Io error at once, so the loader rejects it before it could block
    // reading.
    EXPECT_TRUE(std::holds_alternative<IoOrParseError::Io>(pipe.error().value)) << pipe.error().debug();
    std::filesystem::remove(path);

    // The padding alone is kMaxLoginFileBytes long, so the whole file is over the limit by the
    // JSON around it.
    std::string big = "{\"blocked_users\":[],\"pad\":\"" + std::string(kMaxLoginFileBytes, 'x') + "\"}";
    dir.write(std::string(kBlockedUsersFile), big);
    const auto oversized = load_locally_blocked_users(pref());
    ASSERT_FALSE(oversized);
    // Too large is an Io error, not a Parse error, so the size is refused before any parsing.
    EXPECT_TRUE(std::holds_alternative<IoOrParseError::Io>(oversized.error().value))
        << oversized.error().debug();
}

TEST_F(LoginFilesTest, NestingOf128LevelsReadsAnd129Fail) {
    // The outer object is the first level, the record inside it the second; the rest is a skipped key.
    const auto nested = [](int levels) {
        // nested(128) wraps 126 '[' inside the two object levels, giving exactly 128 levels;
        // nested(129) has 127 and exceeds the limit.
        return R"({"Unauthenticated":{"supplied_name":"N","deep":)" + std::string(levels - 2, '[') +
               std::string(levels - 2, ']') + "}}";
    };
    dir.write(std::string(kCachedAuthFile), nested(128));
    EXPECT_EQ(debug_of_auth(), "loaded");
    dir.write(std::string(kCachedAuthFile), nested(129));
    EXPECT_TRUE(debug_of_auth().starts_with("Parse(Error(\"recursion limit exceeded")) << debug_of_auth();
}

// Each text misplaces a token-like string: as a record, a key, an unknown field's value, an extra
// array element, trailing text or a doubled field. The parse error must never quote it, and the
// check looks for the string's first three characters.
TEST_F(LoginFilesTest, AMisplacedTokenNeverAppearsInTheParseLine) {
    const std::string secret = "eyJhbGciOiJFZERTQSJ9.c2VjcmV0.c2ln";
    const std::string cases[] = {
        R"({"Unauthenticated":")" + secret + "\"}",
        "{\"" + secret + "\":1}",
        R"({"Unauthenticated":{"supplied_name":1,"x":")" + secret + "\"}}",
        R"({"Unauthenticated":[")" + secret + "\",\"" + secret + "\"]}",
        R"({"Jwt":")" + secret + "\"}\"" + secret + "\"",
        R"({"Unauthenticated":{"supplied_name":")" + secret + "\\\"\",\"supplied_name\":\"x\"}}",
    };
    for (const auto& text : cases) {
        dir.write(std::string(kCachedAuthFile), text);
        const std::string line = debug_of_auth();
        EXPECT_TRUE(line.starts_with("Parse(")) << text;
        EXPECT_EQ(line.find("eyJ"), std::string::npos) << line;
    }
    // A bare string where a provider object belongs fails, with a message that names the expected
    // variants but not the string.
    dir.write(std::string(kBlockedUsersFile), R"({"blocked_users":[{"Steam":"S"},")" + secret + "\"]}");
    const auto blocked = load_locally_blocked_users(pref());
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().debug().find("eyJ"), std::string::npos) << blocked.error().debug();
    EXPECT_NE(blocked.error().debug().find("unknown variant, expected `Steam` or `Itch`"), std::string::npos)
        << blocked.error().debug();
}

// Duplicate entries merge into one set entry, and unknown top-level keys are skipped. A
// one-element outer array is read like the object form, and Itch ids reach the u64 maximum. One
// bad entry, such as a negative id, a wrong type, an unknown variant, a bare string or two keys in
// one entry, fails the whole file, as does a doubled or missing field.
TEST_F(LoginFilesTest, BlockedUsersReadingRules) {
    const struct {
        std::string text;
        std::optional<std::set<AuthProvider>> read;
    } cases[] = {
        {R"({"blocked_users":[{"Steam":"S"},{"Itch":123}]})", std::set{steam("S"), itch(123)}},
        {R"({"blocked_users":[]})", std::set<AuthProvider>{}},
        {R"([[{"Itch":18446744073709551615}]])", std::set{itch(18446744073709551615u)}},
        {R"({"blocked_users":[{"Itch":7},{"Steam":"7"},{"Itch":7}]})", std::set{itch(7), steam("7")}},
        {R"({"other":1,"blocked_users":[{"Itch":1}]})", std::set{itch(1)}},
        {R"({"blocked_users":[{"Itch":1},{"Itch":-1}]})", std::nullopt},
        {R"({"blocked_users":[{"Itch":1},{"Steam":1}]})", std::nullopt},
        {R"({"blocked_users":[{"Itch":1},{"Epic":"x"}]})", std::nullopt},
        {R"({"blocked_users":[{"Itch":1},"Steam"]})", std::nullopt},
        {R"({"blocked_users":[{"Itch":1,"Steam":"S"}]})", std::nullopt},
        {R"({"blocked_users":[],"blocked_users":[]})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([[],[]])", std::nullopt},
    };
    for (const auto& c : cases) {
        dir.write(std::string(kBlockedUsersFile), c.text);
        const auto loaded = load_locally_blocked_users(pref());
        if (c.read) {
            ASSERT_TRUE(loaded) << c.text << ": " << loaded.error().debug();
            EXPECT_EQ(loaded->blocked_users, *c.read) << c.text;
        } else {
            EXPECT_FALSE(loaded) << c.text;
        }
    }
}

// The set keeps a single Steam entry. The written order follows the set's ordering, which here
// puts Steam before Itch, and the escaping of its quote and backslash reads back unchanged.
TEST_F(LoginFilesTest, BlockingTwiceKeepsOneEntry) {
    LocallyBlockedUsers users;
    users.blocked_users.insert(steam("S\"\\"));
    users.blocked_users.insert(itch(123));
    users.blocked_users.insert(steam("S\"\\"));
    save_locally_blocked_users(pref(), users);
    EXPECT_EQ(read_text(dir.path() / kBlockedUsersFile),
              R"({"blocked_users":[{"Steam":"S\"\\"},{"Itch":123}]})");
    const auto loaded = load_locally_blocked_users(pref());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, users);
}

TEST_F(LoginFilesTest, LoggingOutRemovesTheLogin) {
    save_cached_auth(pref(), jwt("t"));
    ::testing::internal::CaptureStderr();
    // Removing the file is silent, and removing it again when nothing is left is silent too.
    remove_cached_auth(pref());
    remove_cached_auth(pref()); // nothing left: silent
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / kCachedAuthFile));

    dir.write(std::string(kCachedAuthFile) + "/inside", "x"); // a directory that is not empty
    ::testing::internal::CaptureStderr();
    // A non-empty directory at the login's path cannot be removed. This prints one line with the
    // quoted path and OS error 39, and the directory is left in place.
    remove_cached_auth(pref());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Auth JWT cache appears to exist at \"" + (dir.path() / kCachedAuthFile).string() +
                       "\" but can't be removed: Directory not empty (os error 39)\n");
}

} // namespace
} // namespace quarvane::online
