/*
 * Builds the in-memory Value tree by recursive descent over a Reader, and checks text by the same
 * rules through a twin that keeps nothing. Both dispatch on the first non-space byte and pair each
 * enter with a leave, so the reader's depth budget comes back however a container ends. parse
 * wraps read_any with a fresh reader of default depth and requires that only whitespace follows
 * the value.
 */
#include "core/base/json/value.h"

#include "core/base/json/reader.h"

namespace quarvane::json {

// Linear scan in text order, so with duplicate keys the first member wins; a value that is not an
// object yields null, as a missing key does.
const Value* Value::find(std::string_view key) const {
    if (const Object* o = as_object()) {
        for (const auto& [k, v] : *o) {
            if (k == key) return &v;
        }
    }
    return nullptr;
}

Unexpected Value::unexpected() const {
    switch (kind()) {
    case Kind::Null:
        return Unexpected::null();
    case Kind::Bool:
        return Unexpected::of_bool(std::get<bool>(v_));
    case Kind::U64:
        return Unexpected::of_unsigned(std::get<std::uint64_t>(v_));
    case Kind::I64:
        return Unexpected::of_signed(std::get<std::int64_t>(v_));
    case Kind::F64:
        return Unexpected::of_float(std::get<double>(v_));
    case Kind::String:
        return Unexpected::of_str(std::get<std::string>(v_));
    case Kind::Array:
        return Unexpected::seq();
    case Kind::Object:
        return Unexpected::map();
    }
    // Reached only if kind() returns none of the eight enumerators handled above.
    return Unexpected::null();
}

namespace {

bool read_any(Reader& r, Value& out) {
    const int c = r.parse_whitespace();
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    switch (c) {
    case 'n':
        r.eat();
        // out is set before the rest of the word is checked, so a misspelled "nul" leaves out
        // holding null while false is returned.
        out = nullptr;
        return r.parse_ident("ull");
    case 't':
        r.eat();
        out = true;
        return r.parse_ident("rue");
    case 'f':
        r.eat();
        out = false;
        return r.parse_ident("alse");
    case '"': {
        r.eat();
        std::string_view s;
        if (!r.parse_string(s)) return false;
        out = std::string(s);
        return true;
    }
    case '[': {
        // enter runs before eat so a depth fault is placed at the '[' itself; with the default
        // budget of 128 the 128th nested opening drives the count to 0 and fails.
        if (!r.enter()) return false;
        r.eat();
        Array items;
        bool first = true;
        bool ok = true;
        for (;;) {
            const int k = r.next_element(first);
            if (k < 0) {
                ok = false;
                break;
            }
            if (k == 0) break;
            // Each element is parsed straight into a new slot at the end of items; a failure
            // leaves items partly filled, but out is not assigned.
            if (!read_any(r, items.emplace_back())) {
                ok = false;
                break;
            }
        }
        // leave runs on every exit path, and end_seq is skipped after an error so the first error
        // recorded stays the one reported.
        r.leave();
        if (ok) ok = r.end_seq();
        if (!ok) return false;
        out = std::move(items);
        return true;
    }
    case '{': {
        if (!r.enter()) return false;
        r.eat();
        Object members;
        bool first = true;
        bool ok = true;
        for (;;) {
            const int k = r.next_key(first);
            if (k < 0) {
                ok = false;
                break;
            }
            if (k == 0) break;
            std::string_view key;
            if (!r.parse_key(key)) {
                ok = false;
                break;
            }
            // The member is appended before its colon and value are read, keeping text order and
            // duplicate keys; on failure the whole object is dropped.
            auto& member = members.emplace_back(std::string(key), Value());
            if (!r.parse_object_colon() || !read_any(r, member.second)) {
                ok = false;
                break;
            }
        }
        r.leave();
        if (ok) ok = r.end_map();
        if (!ok) return false;
        out = std::move(members);
        return true;
    }
    default:
        if (c == '-' || (c >= '0' && c <= '9')) {
            Number n;
            if (!r.parse_any_number(n)) return false;
            // The reader's number kinds map one to one onto the variant's alternatives: "5" gives
            // U64, "-5" gives I64, "5.0" gives F64.
            switch (n.kind) {
            case Number::Kind::U64:
                out = n.u;
                break;
            case Number::Kind::I64:
                out = n.i;
                break;
            case Number::Kind::F64:
                out = n.f;
                break;
            }
            return true;
        }
        return r.fail_peek(Syntax::ExpectedSomeValue);
    }
}

// read_any's twin that keeps nothing: the same tokens, checks, errors and nesting limit.
bool check_any(Reader& r) {
    const int c = r.parse_whitespace();
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    switch (c) {
    case 'n':
        r.eat();
        return r.parse_ident("ull");
    case 't':
        r.eat();
        return r.parse_ident("rue");
    case 'f':
        r.eat();
        return r.parse_ident("alse");
    case '"': {
        r.eat();
        std::string_view s;
        // The view is thrown away, but parse_string still runs so the string meets exactly the
        // checks read_any applies.
        return r.parse_string(s);
    }
    case '[':
    case '{': {
        if (!r.enter()) return false;
        r.eat();
        bool first = true;
        bool ok = true;
        for (;;) {
            // Arrays and objects share one loop; k is 1 when an entry follows, 0 at the closing
            // byte, and negative on error, which ends the loop as a failure.
            const int k = c == '[' ? r.next_element(first) : r.next_key(first);
            if (k <= 0) {
                ok = k == 0;
                break;
            }
            std::string_view key;
            if (c == '{' && (!r.parse_key(key) || !r.parse_object_colon())) {
                ok = false;
                break;
            }
            if (!check_any(r)) {
                ok = false;
                break;
            }
        }
        r.leave();
        return ok && (c == '[' ? r.end_seq() : r.end_map());
    }
    default:
        if (c == '-' || (c >= '0' && c <= '9')) {
            Number n;
            return r.parse_any_number(n);
        }
        return r.fail_peek(Syntax::ExpectedSomeValue);
    }
}

} // namespace

bool read_value(Reader& reader, Value& out) {
    return read_any(reader, out);
}

bool check_value(Reader& reader) {
    return check_any(reader);
}

std::expected<Value, Error> parse(std::string_view text) {
    Reader r(text);
    Value v;
    if (!read_any(r, v) || !r.end()) return std::unexpected(r.take_error());
    return v;
}

} // namespace quarvane::json
