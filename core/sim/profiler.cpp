/*
 * Implements the profiler. ProfilerState keeps a stack of open tags over a tree of TagNodes:
 * begin() pushes a child of the innermost open node, found or created by name, and end() pops it
 * and records the time since it opened. write_report() closes the root, turns the tree into
 * TagReports with percentages of parent and root, encodes them as JSON and writes the file in one
 * rename under a name made unique per second. select_profiler chooses between this and the no-op
 * profiler from the environment variable's value.
 */
#include "core/sim/profiler.h"

#include "core/base/broken_invariant.h"
#include "core/base/log_line.h"
#include "core/base/utf8.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <mutex>
#include <unordered_map>

namespace quarvane::sim {

void TagNode::record(Duration elapsed) {
    std::int64_t sum = 0;
    // __builtin_add_overflow stores the sum and returns true on overflow, so a total beyond the
    // int64 count stops the program instead of wrapping.
    if (__builtin_add_overflow(total.count(), elapsed.count(), &sum))
        broken_invariant("profiler: total overflow");
    total = Duration(sum);
    count += 1;
    // The first record sets both bounds; records of 5, then 3, then 8 leave min 3, max 8, total 16
    // and count 3.
    if (!min || elapsed < *min) min = elapsed;
    if (!max || elapsed > *max) max = elapsed;
}

namespace {

// "profiling_report_<seconds>.json" for the first report named in that second by this process, then
// "profiling_report_<seconds>_<n>.json" with n from 1, so that two simulations started in the same
// second (a server and its client) never write over each other's report.
std::string report_name(std::int64_t unix_seconds) {
    // Function-local statics shared by every call in the process; the mutex guards calls made at
    // the same time.
    static std::mutex mutex;
    static std::unordered_map<std::int64_t, unsigned> named_in_second;
    unsigned n = 0;
    {
        std::lock_guard lock(mutex);
        // Post-increment: the first call for second 42 sees 0 and names profiling_report_42.json,
        // the next profiling_report_42_1.json.
        n = named_in_second[unix_seconds]++;
    }
    if (n == 0) return fmt::format("profiling_report_{}.json", unix_seconds);
    return fmt::format("profiling_report_{}_{}.json", unix_seconds, n);
}

// The report path itself, or when a file of that name exists already (another process named it in
// the same second), the first free "<stem>_<k>.json" with k from 1.
std::filesystem::path free_report_path(const std::filesystem::path& wanted) {
    std::error_code ec;
    // An error from exists(), reported through `ec`, counts as not existing, so the wanted path is
    // used.
    if (!std::filesystem::exists(wanted, ec)) return wanted;
    const std::string stem = wanted.stem().string();
    // With all 9,999 candidates taken it returns the wanted path, which the later rename writes
    // over.
    for (unsigned k = 1; k < 10'000; ++k) {
        auto candidate = wanted.parent_path() / fmt::format("{}_{}.json", stem, k);
        if (!std::filesystem::exists(candidate, ec)) return candidate;
    }
    return wanted;
}

// Writes to a temporary file beside the target and renames it over the target, so a reader never sees
// half a report.
std::expected<void, std::string> write_file_whole(const std::filesystem::path& target,
                                                  std::string_view text) {
    std::filesystem::path tmp = target;
    tmp += ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) return std::unexpected(std::string(std::strerror(errno)));
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    // errno is saved right after the write and flush so that fclose cannot replace the first
    // failure's cause.
    int err = errno;
    // A close failure is counted only when the write succeeded, keeping the earlier error
    // otherwise.
    if (std::fclose(f) != 0 && ok) ok = false, err = errno;
    if (ok && std::rename(tmp.c_str(), target.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        // On any failure the temporary file is deleted and the target is left untouched.
        std::remove(tmp.c_str());
        return std::unexpected(std::string(std::strerror(err)));
    }
    return {};
}

double seconds(Duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

// Recurses depth first in first-opened order. `root_total` is absent only at the root, so the
// root's own total is passed down as every descendant's root total and the root gets no
// percentages. For root 10 s, child 4 s and grandchild 1 s, the grandchild gets 25 % of outer and
// 10 % of root.
TagReport build_tag_report(const TagNode& node, std::optional<double> parent_total,
                           std::optional<double> root_total) {
    if (!node.min || !node.max) broken_invariant("profiler: tag node never closed");
    const double t = seconds(node.total);
    TagReport report;
    report.tags.entries.reserve(node.child_order.size());
    for (std::string_view name : node.child_order) {
        const auto it = node.children.find(name);
        if (it == node.children.end()) broken_invariant("profiler: child order names a missing child");
        report.tags.entries.emplace_back(std::string(name),
                                         build_tag_report(*it->second, t, root_total.value_or(t)));
    }
    report.total_seconds = t;
    report.total_count = node.count;
    // count is at least 1 here, since min and max are set only by record().
    report.average_seconds = t / static_cast<double>(node.count);
    report.min_seconds = seconds(*node.min);
    report.max_seconds = seconds(*node.max);
    if (parent_total) report.percent_seconds_of_outer = t / *parent_total * 100.0;
    if (root_total) report.percent_seconds_of_root = t / *root_total * 100.0;
    return report;
}

ProfilerState::ProfilerState(std::filesystem::path report_path, TimeSource& time)
    : report_path_(std::move(report_path)), time_(time), root_(std::make_unique<TagNode>()) {
    // The root opens when the profiler is made and stays first in open_ until write_report closes
    // it.
    open_.emplace_back(time_.now(), root_.get());
}

void ProfilerState::begin(std::string_view tag) {
    if (open_.empty()) broken_invariant("profiler: begin with no open tag");
    TagNode& parent = *open_.back().second;
    // A node is keyed by name under its parent, so reopening a name there adds to the same node,
    // while the same name under another parent is a separate node.
    auto it = parent.children.find(tag);
    if (it == parent.children.end()) {
        it = parent.children.emplace(tag, std::make_unique<TagNode>()).first;
        parent.child_order.push_back(tag);
    }
    // The clock is read after the lookup so that the lookup is not counted in the child's time.
    open_.emplace_back(time_.now(), it->second.get());
}

void ProfilerState::end() {
    const Instant now = time_.now();
    // Size 1 means only the root is open, which end() must not close.
    if (open_.size() <= 1) broken_invariant("profiler: end with no open tag");
    const auto [start, node] = open_.back();
    open_.pop_back();
    // A clock reading no later than the start records zero instead of a negative time.
    node->record(now > start ? std::chrono::duration_cast<Duration>(now - start) : Duration(0));
}

std::string report_write_error_text(const ReportWriteError& error) {
    return fmt::format("{}({})", error.kind == ReportWriteError::Kind::Io ? "Io" : "Encode", error.detail);
}

std::expected<void, ReportWriteError> ProfilerState::write_report() {
    // Every begin must have been matched by an end; only the root may still be open.
    if (open_.size() != 1) broken_invariant("profiler: report written with tags still open");
    const Instant now = time_.now();
    const auto [start, node] = open_.back();
    open_.pop_back();
    node->record(now > start ? std::chrono::duration_cast<Duration>(now - start) : Duration(0));

    // The chosen path is stored back, so report_path() and finish()'s message name the file
    // actually written.
    report_path_ = free_report_path(report_path_);
    const auto text = tag_report_json(build_tag_report(*root_, std::nullopt, std::nullopt));
    if (!text) return std::unexpected(ReportWriteError{ReportWriteError::Kind::Encode, text.error().text()});
    if (auto written = write_file_whole(report_path_, *text); !written) {
        return std::unexpected(ReportWriteError{ReportWriteError::Kind::Io, written.error()});
    }
    return {};
}

void ProfilerState::finish() {
    // Later calls return at once, so the report is written at most once.
    if (finished_) return;
    finished_ = true;
    if (auto written = write_report(); !written) {
        print_out("Failed to write profiling report: {}", report_write_error_text(written.error()));
    } else {
        print_out("Profiling report written to '{}'", utf8_lossy(report_path_.string()));
    }
}

std::unique_ptr<Profiler> select_profiler(const char* env_value, const std::filesystem::path& prototype_dir,
                                          TimeSource& time, std::int64_t unix_seconds) {
    if (env_value == nullptr) return std::make_unique<NoopProfiler>();
    const std::string_view value(env_value);
    // Invalid UTF-8 turns profiling off without a message, unlike other unknown values.
    if (!is_valid_utf8(value) || value == "0") return std::make_unique<NoopProfiler>();
    // For prototype dir "protos" and second 42 the report goes to
    // "protos/profiling_report_42.json".
    if (value == "1") return std::make_unique<ProfilerState>(prototype_dir / report_name(unix_seconds), time);
    print_err("Invalid value for '{}': '{}' (should be '0' or '1'; profiling stays off", kProfileEnvVar,
              value);
    return std::make_unique<NoopProfiler>();
}

std::unique_ptr<Profiler> profiler_from_env(const std::filesystem::path& prototype_dir, TimeSource& time) {
    // Whole seconds since the Unix epoch by the system clock; they name the report file.
    const auto unix_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return select_profiler(std::getenv(kProfileEnvVar), prototype_dir, time, unix_seconds);
}

} // namespace quarvane::sim
