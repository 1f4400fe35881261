/*
 * Out-of-line helpers of the typed layer: integer and float text for the debug form, length
 * phrases for error messages, and the writer's error. It also holds the Codec of the dynamic
 * Value, which turns each kind into the matching Writer call and reuses that writer's text as its
 * debug form.
 */
#include "core/base/json/codec_common.h"
#include "core/base/json/codec_containers.h"
#include "core/base/json/codec_scalars.h"

#include <charconv>
#include <cmath>

namespace quarvane::json {

namespace detail {

void append_u64(std::string& out, std::uint64_t v) {
    // 24 characters hold any 64-bit integer: at most 20 digits, or 19 digits and a minus sign.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    // The buffer is always large enough, so r.ptr marks the end of the digits written.
    out.append(buf, r.ptr);
}

void append_i64(std::string& out, std::int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

namespace {
// Debug form of floats: plain for decimal exponents -4..15, otherwise 1e16 / 1.5e-7.
template <class F>
void debug_float(std::string& out, F v) {
    // NaN and the infinities get their own words; only finite values reach append_float_form.
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    append_float_form(out, v, -4, 15, false);
}
} // namespace

void debug_f64(std::string& out, double v) {
    debug_float(out, v);
}
void debug_f32(std::string& out, float v) {
    debug_float(out, v);
}

std::string array_of_length(std::size_t n) {
    return "an array of length " + std::to_string(n);
}
std::string tuple_of_size(std::size_t n) {
    return "a tuple of size " + std::to_string(n);
}

} // namespace detail

Error writer_error() {
    // Line and column 0, as for errors from a buffered value: a writer error has no place in any
    // text.
    return Error{"a text to be written is not valid UTF-8", 0, 0};
}

void Codec<Value>::encode(Writer& w, const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Null:
        w.null();
        return;
    case Value::Kind::Bool:
        w.boolean(*v.as_bool());
        return;
    case Value::Kind::U64:
        w.u64(*v.as_u64());
        return;
    case Value::Kind::I64:
        w.i64(*v.as_i64());
        return;
    case Value::Kind::F64:
        w.f64(*v.as_f64());
        return;
    case Value::Kind::String:
        w.string(*v.as_string());
        return;
    case Value::Kind::Array:
        w.begin_array();
        // Elements and object members are encoded recursively, in the order the Value stores them.
        for (const Value& e : *v.as_array())
            encode(w, e);
        w.end_array();
        return;
    case Value::Kind::Object:
        w.begin_object();
        for (const auto& [k, e] : *v.as_object()) {
            w.key(k);
            encode(w, e);
        }
        w.end_object();
        return;
    }
}

void Codec<Value>::debug(std::string& out, const Value& v) {
    // The debug form of a Value is the JSON text a writer builds for it.
    Writer w;
    encode(w, v);
    out += w.buffer();
}

} // namespace quarvane::json
