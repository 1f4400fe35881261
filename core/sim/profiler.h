#pragma once

#include "core/base/json/describe.h"
#include "core/base/json/error.h"
#include "core/base/json/ordered_map.h"
#include "core/sim/sim_clock.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarvane::sim {

// Where the simulation thread's time goes. Every step runs inside a named tag; tags opened while
// another is open nest inside it. Tag names must be string literals (or otherwise live as long as
// the program): they are kept by reference.
class Profiler {
public:
    virtual ~Profiler() = default;
    virtual void begin(std::string_view tag) = 0;
    virtual void end() = 0;
    // Called once when the simulation thread ends normally; the real profiler writes its report here.
    virtual void finish() {}

    // Runs `step` inside the tag `tag` and returns its result.
    template <class F>
    decltype(auto) scope(std::string_view tag, F&& step);
};

// Opens a tag for the lifetime of the guard.
class ProfileScope {
public:
    ProfileScope(Profiler& profiler, std::string_view tag) : profiler_(profiler) { profiler_.begin(tag); }
    ~ProfileScope() { profiler_.end(); }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    Profiler& profiler_;
};

template <class F>
decltype(auto) Profiler::scope(std::string_view tag, F&& step) {
    ProfileScope guard(*this, tag);
    return std::forward<F>(step)();
}

// Profiling off: both calls do nothing, with no clock read and no allocation.
class NoopProfiler final : public Profiler {
public:
    void begin(std::string_view) override {}
    void end() override {}
};

// One distinct path of nested tag names.
struct TagNode {
    std::vector<std::string_view> child_order; // in the order each child was first opened
    Duration total{0};
    std::optional<Duration> min;
    std::optional<Duration> max;
    std::unordered_map<std::string_view, std::unique_ptr<TagNode>> children;
    std::uint64_t count = 0;

    void record(Duration elapsed);
};

// The report of one node; children in first-opened order.
struct TagReport {
    double total_seconds = 0;
    std::uint64_t total_count = 0;
    double average_seconds = 0;
    double min_seconds = 0;
    double max_seconds = 0;
    std::optional<double> percent_seconds_of_outer;
    std::optional<double> percent_seconds_of_root;
    json::OrderedMap<TagReport> tags;

    static constexpr auto json_record() {
        using R = TagReport;
        return json::record<R>(
            "TagReport", json::field("total_seconds", &R::total_seconds),
            json::field("total_count", &R::total_count), json::field("average_seconds", &R::average_seconds),
            json::field("min_seconds", &R::min_seconds), json::field("max_seconds", &R::max_seconds),
            json::field("percent_seconds_of_outer", &R::percent_seconds_of_outer).skip_if_absent(),
            json::field("percent_seconds_of_root", &R::percent_seconds_of_root).skip_if_absent(),
            json::field("tags", &R::tags).skip_if_empty());
    }
};

TagReport build_tag_report(const TagNode& node, std::optional<double> parent_total,
                           std::optional<double> root_total);

// The pretty-printed JSON form of a report (2-space indent, no final line break).
std::expected<std::string, json::Error> tag_report_json(const TagReport& report);

// Why a report could not be written: the file could not be created, written or renamed (Io), or the
// report could not be encoded (Encode); `detail` is the underlying error's own text.
struct ReportWriteError {
    enum class Kind { Io, Encode };
    Kind kind;
    std::string detail;
};

// "Io(No such file or directory)", the form the failure line prints.
std::string report_write_error_text(const ReportWriteError& error);

// Profiling on: keeps per tag path how often it ran and how long it took, and writes the whole tree as
// JSON to `report_path` in finish().
class ProfilerState final : public Profiler {
public:
    ProfilerState(std::filesystem::path report_path, TimeSource& time);
    void begin(std::string_view tag) override;
    void end() override;
    void finish() override;
    // Closes the root and writes the report; finish() prints the outcome.
    std::expected<void, ReportWriteError> write_report();

    const TagNode& root() const { return *root_; }
    const std::filesystem::path& report_path() const { return report_path_; }

private:
    std::filesystem::path report_path_;
    TimeSource& time_;
    std::unique_ptr<TagNode> root_;
    std::vector<std::pair<Instant, TagNode*>> open_; // innermost last; the root first
    bool finished_ = false;
};

// The environment variable that switches profiling on.
inline constexpr const char* kProfileEnvVar = "QUARVANE_PROFILE";

// Chooses the profiler from the value of QUARVANE_PROFILE (null when unset): "1" profiles into
// "<prototype dir>/profiling_report_<unix seconds>.json"; unset, "0" or not UTF-8 does not. Any other
// value prints one line on stderr and leaves profiling off, so a typo does not stop the game.
std::unique_ptr<Profiler> select_profiler(const char* env_value, const std::filesystem::path& prototype_dir,
                                          TimeSource& time, std::int64_t unix_seconds);

// The same, reading the environment and the system clock.
std::unique_ptr<Profiler> profiler_from_env(const std::filesystem::path& prototype_dir, TimeSource& time);

} // namespace quarvane::sim
