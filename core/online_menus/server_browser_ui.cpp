#include "core/online_menus/server_browser_ui.h"

#include "core/base/json/debug.h"
#include "core/base/log_line.h"
#include "core/base/thread.h"
#include "core/menus/screen.h"
#include "core/online/login_files.h"
#include "core/online/pending_join_password.h"
#include "core/online_menus/browser_events.h"
#include "core/online_menus/clipboard.h"
#include "core/online_menus/time_units.h"
#include "core/online_menus/token_request.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace quarvane::online_menus {

namespace {

constexpr std::string_view kEntryProto = "server browser - entry proto";
constexpr std::string_view kEntryName = "server browser - entry proto - name";
constexpr std::string_view kEntryPassword = "server browser - entry proto - password";
constexpr std::string_view kEntryReportAbuse = "server browser - entry proto - report abuse";
constexpr std::string_view kEntrySuffix = "index ";

constexpr std::string_view kCopyLabel = "Copy to Clipboard";
constexpr std::string_view kCopiedLabel = "Copied!";

using Listing = std::pair<Uuid, online::ListingPublicInfo>;

std::string describe_listing(const Listing& listing) {
    return fmt::format("({}, {:?})", listing.first.to_string(), listing.second);
}

std::string masked(const std::optional<std::string>& text) {
    return std::string(text ? text->size() : 0, '*');
}

// A listing's place in the sorted list: its UUID's two halves read big-endian order exactly as its
// bytes do, so the sort compares two integers and never follows the pointer into the snapshot.
struct ListingKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    const online::ListingsMap::value_type* listing = nullptr;
};

std::uint64_t big_endian_half(const Uuid& id, std::size_t from) {
    std::uint64_t value = 0;
    std::memcpy(&value, id.bytes.data() + from, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = std::byteswap(value);
    return value;
}

bool key_less(const ListingKey& a, const ListingKey& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
}

// Sorts the keys into UUID order. The listed UUIDs are random ones, so a counting pass on their
// leading bits, with at least as many buckets as keys, leaves buckets of one or two that are sorted
// on their own: the time grows with the number of keys, not faster. UUIDs that share their leading
// bits only make one bucket larger, which then costs what one sort of it costs.
void sort_keys(std::vector<ListingKey>& keys, std::vector<ListingKey>& scratch,
               std::vector<std::uint32_t>& bucket_ends) {
    const std::size_t n = keys.size();
    if (n < 64) {
        std::sort(keys.begin(), keys.end(), key_less);
        return;
    }
    const int bits = std::bit_width(n); // n < 2^bits <= 2n
    const int shift = 64 - bits;
    bucket_ends.assign((std::size_t{1} << bits) + 1, 0);
    for (const ListingKey& key : keys)
        ++bucket_ends[(key.high >> shift) + 1];
    for (std::size_t b = 1; b < bucket_ends.size(); ++b)
        bucket_ends[b] += bucket_ends[b - 1];
    scratch.resize(n);
    for (const ListingKey& key : keys)
        scratch[bucket_ends[key.high >> shift]++] = key;
    // Each bucket's counter now stands at its end, which is the next one's beginning.
    std::size_t begin = 0;
    for (std::size_t b = 0; b + 1 < bucket_ends.size(); ++b) {
        const std::size_t end = bucket_ends[b];
        if (end - begin > 1)
            std::sort(scratch.begin() + static_cast<std::ptrdiff_t>(begin),
                      scratch.begin() + static_cast<std::ptrdiff_t>(end), key_less);
        begin = end;
    }
    keys.swap(scratch);
}

constexpr std::size_t kPrefetchAhead = 8;

struct Entry {
    std::size_t root = 0;
    std::size_t name = 0;
    std::size_t password = 0;
};

} // namespace

struct ServerBrowserUi::State {
    ServerBrowserOptions options;
    bool use_dev_infra = false;
    std::string login_token;

    std::size_t entry_proto = 0;
    std::size_t connect_button = 0;
    std::size_t error_message = 0;
    std::size_t token_back = 0;
    std::size_t token_loading = 0;
    std::size_t token_copy = 0;
    std::size_t token_units_typing = 0;
    std::size_t password_back = 0;
    std::size_t password_typing = 0;
    std::size_t password_fake = 0;
    std::size_t report_back = 0;
    std::size_t report_context_typing = 0;

    std::pair<Sender<BrowserEvent>, Receiver<BrowserEvent>> events = make_channel<BrowserEvent>();
    std::pair<Sender<online::ListingsReaderEvent>, Receiver<online::ListingsReaderEvent>> reader_events =
        make_channel<online::ListingsReaderEvent>();
    std::optional<online::ListingsReaderClient> reader;

    std::vector<Listing> listings;
    std::vector<ListingKey> order; // scratch of listings_changed, with the two below
    std::vector<ListingKey> order_scratch;
    std::vector<std::uint32_t> bucket_ends;
    std::optional<std::size_t> selection;
    std::vector<Entry> entries;
    // Entry i shows listings[i] as it is now, with its texts and shown (one flag per listing): a
    // change of the listings redraws only the entries whose listing changed.
    std::vector<bool> entry_current;
    // Entries [0, shown_entries) are shown, the rest hidden.
    std::size_t shown_entries = 0;
    // The one entry drawn active; every other entry is inactive.
    std::optional<std::size_t> marked;
    std::optional<Listing> abuse_report;
    std::optional<Uuid> join_awaiting_password;
    online::LocallyBlockedUsers blocked;
    std::shared_ptr<SharedTokenState> token = std::make_shared<SharedTokenState>();

    void adopt_entries(UiState& ui);
    void attach_entry(UiState& ui, const Entry& entry, std::size_t i);
    void entries_follow_listings(UiState& ui);
    void mark_selection(UiState& ui);
    void token_dialog(UiState& ui, MenuClock::time_point now);
    void listings_changed(UiState& ui, const online::SharedListings& shared);
    void act(UiState& ui, const std::filesystem::path& pref_dir, BrowserEvent::Variant event,
             std::optional<Uuid>& join);
};

namespace {

// The entry number of a copy of the prototype's root, from its name; none for any other node.
std::optional<std::size_t> entry_number(std::string_view name) {
    const std::string prefix = std::string(kEntryProto) + std::string(kEntrySuffix);
    if (!name.starts_with(prefix)) return std::nullopt;
    const std::string_view digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits.front() == '0'))
        return std::nullopt;
    std::size_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

} // namespace

void ServerBrowserUi::State::attach_entry(UiState& ui, const Entry& entry, std::size_t i) {
    const std::string suffix = fmt::format("{}{}", kEntrySuffix, i);
    ui.add_click_listener(
        ui.index_of(std::string(kEntryReportAbuse) + suffix),
        removable_listener(events.first.clone(), BrowserEvent{BrowserEvent::ReportAbuseClicked{i}}));
    ui.add_click_listener(
        entry.root, removable_listener(events.first.clone(), BrowserEvent{BrowserEvent::EntrySelected{i}}));
}

// A browser built again on the same tree (after a new login) takes over the entries an earlier one
// made: they keep their names, start hidden and get this browser's listeners, so no stale entry stays
// on screen and no name is copied twice.
void ServerBrowserUi::State::adopt_entries(UiState& ui) {
    std::map<std::size_t, std::size_t> roots; // entry number -> the newest node of that name
    for (std::size_t j = 0; j < ui.node_count(); ++j) {
        if (const auto i = entry_number(ui.name(j))) {
            ui.set_shown(j, false);
            roots[*i] = j;
        }
    }
    for (const auto& [i, root] : roots) {
        if (i != entries.size()) break;
        const std::string suffix = fmt::format("{}{}", kEntrySuffix, i);
        Entry entry{root, ui.index_of(std::string(kEntryName) + suffix),
                    ui.index_of(std::string(kEntryPassword) + suffix)};
        attach_entry(ui, entry, i);
        ui.set_active(root, false);
        entries.push_back(entry);
    }
}

void ServerBrowserUi::State::entries_follow_listings(UiState& ui) {
    for (std::size_t i = 0; i < listings.size(); ++i) {
        if (i == entries.size()) {
            const std::string suffix = fmt::format("{}{}", kEntrySuffix, i);
            Entry entry;
            entry.root = ui.instantiate(entry_proto, suffix);
            entry.name = ui.index_of(std::string(kEntryName) + suffix);
            entry.password = ui.index_of(std::string(kEntryPassword) + suffix);
            attach_entry(ui, entry, i);
            ui.set_active(entry.root, false);
            entries.push_back(entry);
        }
        if (entry_current[i]) continue;
        entry_current[i] = true;
        const Entry& entry = entries[i];
        const auto& [uuid, info] = listings[i];
        if (blocked.blocked_users.contains(info.created_by_user))
            ui.set_text(entry.name, "Blocked user. Server ID: " + uuid.to_string());
        else
            ui.set_text(entry.name, info.server_name);
        if (info.password_required)
            ui.set_text(entry.password, "Password Required");
        else
            ui.set_text(entry.password, std::nullopt);
        ui.set_shown(entry.root, true);
    }
    for (std::size_t i = listings.size(); i < shown_entries; ++i)
        ui.set_shown(entries[i].root, false);
    shown_entries = listings.size();
    mark_selection(ui);
}

// The selected entry is drawn active, so the player sees what connect would join.
void ServerBrowserUi::State::mark_selection(UiState& ui) {
    if (marked == selection) return;
    if (marked && *marked < entries.size()) ui.set_active(entries[*marked].root, false);
    marked.reset();
    if (selection && *selection < entries.size()) {
        ui.set_active(entries[*selection].root, true);
        marked = selection;
    }
}

void ServerBrowserUi::State::token_dialog(UiState& ui, MenuClock::time_point now) {
    using S = TokenRequestState;
    std::unique_lock guard(token->lock);
    S& state = token->state;

    bool evaluate = false;
    if (auto* ready = std::get_if<S::TokenReady>(&state.value)) {
        if (!ready->arrived) ready->arrived = now;
        evaluate = now - *ready->arrived >= kTokenReevaluateAfter;
    } else if (auto* status = std::get_if<S::StatusMessage>(&state.value)) {
        if (!status->set) status->set = now;
        evaluate = now - *status->set >= status->duration;
    }

    if (evaluate) {
        const std::optional<std::string>& typed = ui.text(token_units_typing);
        const auto count = parse_unsigned(typed ? std::string_view(*typed) : std::string_view(),
                                          std::numeric_limits<std::uint64_t>::max());
        const std::uint64_t unit = seconds_per(token_units());
        if (!count) {
            state.value =
                S::StatusMessage{"Invalid number: " + std::string(describe(count.error())), now, {}};
        } else if (*count > std::numeric_limits<std::uint64_t>::max() / unit) {
            state.value = S::StatusMessage{"Timespan too long!", now, {}};
        } else {
            const std::uint64_t lifespan = *count * unit;
            const auto* ready = std::get_if<S::TokenReady>(&state.value);
            const bool fresh = ready != nullptr && ready->lifespan_seconds == lifespan &&
                               now - *ready->arrived < kTokenRenewAfter;
            if (!fresh) {
                state.value = S::Requesting{};
                spawn_thread([login = login_token, lifespan, dev = use_dev_infra, shared = token] {
                    request_game_server_token(login, lifespan, dev, shared);
                }).detach();
            }
        }
    }

    if (std::holds_alternative<S::Requesting>(state.value)) {
        ui.set_shown(token_copy, false);
        ui.set_shown(token_loading, true);
        ui.set_text(token_loading, "Requesting token...");
    } else if (std::holds_alternative<S::TokenReady>(state.value)) {
        ui.set_shown(token_loading, false);
        ui.set_shown(token_copy, true);
    } else {
        ui.set_shown(token_copy, false);
        ui.set_shown(token_loading, true);
        ui.set_text(token_loading, std::get<S::StatusMessage>(state.value).text);
    }
}

void ServerBrowserUi::State::listings_changed(UiState& ui, const online::SharedListings& shared) {
    std::optional<Uuid> selected;
    if (selection && *selection < listings.size()) selected = listings[*selection].first;
    if (shared) {
        const auto map = online::ListingsReaderClient::state(shared);
        order.clear();
        order.reserve(map->size());
        for (const auto& pair : *map)
            order.push_back({big_endian_half(pair.first, 0), big_endian_half(pair.first, 8), &pair});
        sort_keys(order, order_scratch, bucket_ends);
        // Only the listings that differ from the one in their place are copied, over it: strings keep
        // their storage, and the entries of the rest stay as they are.
        const std::size_t kept = std::min(listings.size(), order.size());
        listings.resize(order.size());
        entry_current.resize(order.size(), false);
        for (std::size_t i = 0; i < order.size(); ++i) {
            // In UUID order the snapshot is read out of its memory order: ask for what comes next early.
            if (i + kPrefetchAhead < order.size()) {
                const auto* ahead = reinterpret_cast<const char*>(order[i + kPrefetchAhead].listing);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
            }
            const auto& [uuid, info] = *order[i].listing;
            if (i < kept && listings[i].first == uuid && listings[i].second == info) continue;
            listings[i].first = uuid;
            listings[i].second = info;
            entry_current[i] = false;
        }
        order.clear();
    } else {
        listings.clear();
        entry_current.clear();
    }
    if (selected) {
        const auto it = std::lower_bound(listings.begin(), listings.end(), *selected,
                                         [](const Listing& l, const Uuid& u) { return l.first < u; });
        if (it != listings.end() && it->first == *selected)
            selection = static_cast<std::size_t>(it - listings.begin());
        else
            selection.reset();
    }
    entries_follow_listings(ui);
}

void ServerBrowserUi::State::act(UiState& ui, const std::filesystem::path& pref_dir,
                                 BrowserEvent::Variant event, std::optional<Uuid>& join) {
    using E = BrowserEvent;
    std::visit(
        [&]<class T>(T& e) {
            if constexpr (std::is_same_v<T, E::ConnectClicked>) {
                if (!selection || *selection >= listings.size()) return;
                const auto& [uuid, info] = listings[*selection];
                if (reader) reader->want_to_connect(uuid, true, std::nullopt);
                if (!info.password_required) {
                    print_out("Server browser: Sending signal to connect to server UUID '{}'",
                              uuid.to_string());
                    online::set_pending_join_password(std::nullopt);
                    join = uuid;
                } else {
                    ui.set_shown(password_back, true);
                    ui.set_text(password_typing, std::nullopt);
                    join_awaiting_password = uuid;
                }
            } else if constexpr (std::is_same_v<T, E::EntrySelected>) {
                if (e.entry >= listings.size()) return;
                print_out("\nSelected: {}", describe_listing(listings[e.entry]));
                selection = e.entry;
                mark_selection(ui);
            } else if constexpr (std::is_same_v<T, E::ReportAbuseClicked>) {
                if (e.entry >= listings.size()) return;
                print_out("Reporting abuse on: {}", describe_listing(listings[e.entry]));
                abuse_report = listings[e.entry];
                ui.set_shown(report_back, true);
                ui.set_text(report_context_typing, std::nullopt);
            } else if constexpr (std::is_same_v<T, E::ReportSendClicked>) {
                std::optional<Listing> report = std::exchange(abuse_report, std::nullopt);
                if (!report) {
                    print_err("wtf, abuse report window was open but no context was set?");
                } else {
                    const std::optional<std::string>& extra = ui.text(report_context_typing);
                    if (reader)
                        reader->report_server_abuse(report->first, report->second, extra.value_or(""));
                    blocked.blocked_users.insert(report->second.created_by_user);
                    online::save_locally_blocked_users(pref_dir.native(), blocked);
                    // A blocked creator changes the texts of entries whose listings did not change.
                    entry_current.assign(listings.size(), false);
                    entries_follow_listings(ui);
                }
                ui.set_shown(report_back, false);
            } else if constexpr (std::is_same_v<T, E::ReportCloseClicked>) {
                ui.set_shown(report_back, false);
            } else if constexpr (std::is_same_v<T, E::TokenButtonClicked>) {
                ui.set_shown(token_back, true);
            } else if constexpr (std::is_same_v<T, E::TokenCloseClicked>) {
                ui.set_shown(token_back, false);
            } else if constexpr (std::is_same_v<T, E::TokenCopyClicked>) {
                std::optional<std::string> copied;
                {
                    std::lock_guard guard(token->lock);
                    if (auto* ready = std::get_if<TokenRequestState::TokenReady>(&token->state.value))
                        copied = ready->token;
                }
                if (!copied) {
                    print_err("Game server token copy button clicked, but we don't have a token!");
                    return;
                }
                copy_text_to_clipboard(*copied);
                ui.set_text(token_copy, kCopiedLabel);
                spawn_thread([sender = events.first.clone(), wait = options.copy_label_reset] {
                    std::this_thread::sleep_for(wait);
                    // The menus may be gone by now; then nobody needs the label back.
                    (void)sender.send(BrowserEvent{BrowserEvent::CopyLabelReset{}});
                }).detach();
            } else if constexpr (std::is_same_v<T, E::CopyLabelReset>) {
                ui.set_text(token_copy, kCopyLabel);
            } else if constexpr (std::is_same_v<T, E::PasswordCloseClicked>) {
                ui.set_shown(password_back, false);
            } else if constexpr (std::is_same_v<T, E::PasswordContinueClicked>) {
                const std::optional<std::string>& typed = ui.text(password_typing);
                online::set_pending_join_password(typed.value_or(""));
                if (join_awaiting_password) join = *join_awaiting_password;
            }
        },
        event);
}

ServerBrowserUi::ServerBrowserUi(UiState& ui, std::string login_token, bool use_dev_infra,
                                 std::filesystem::path pref_dir, ServerBrowserOptions options)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.options = options;
    s.use_dev_infra = use_dev_infra;
    s.login_token = std::move(login_token);
    const auto& tx = s.events.first;
    auto listen = [&](std::string_view name, BrowserEvent::Variant event) {
        const std::size_t index = ui.index_of(name);
        ui.add_click_listener(index, removable_listener(tx.clone(), BrowserEvent{event}));
        return index;
    };

    // 1. The list and its connect button.
    (void)ui.index_of("server browser - panel");
    s.entry_proto = ui.index_of(kEntryProto);
    s.error_message = ui.index_of("server browser - error message");
    s.connect_button = listen("server browser - connect button", BrowserEvent::ConnectClicked{});
    // 2. The token dialog.
    listen("server browser - server token button", BrowserEvent::TokenButtonClicked{});
    s.token_back = ui.index_of("game server token - back");
    s.token_loading = ui.index_of("game server token - loading");
    s.token_copy = ui.index_of("game server token - copy");
    s.token_units_typing = ui.index_of("game server token - units typing");
    ui.set_text(s.token_copy, kCopyLabel);
    listen("game server token - close", BrowserEvent::TokenCloseClicked{});
    listen("game server token - copy", BrowserEvent::TokenCopyClicked{});
    // 3. The join password dialog.
    s.password_back = ui.index_of("game server password - back");
    s.password_typing = ui.index_of("game server password - password typing");
    s.password_fake = ui.index_of("game server password - password fake");
    listen("game server password - close", BrowserEvent::PasswordCloseClicked{});
    listen("game server password - continue", BrowserEvent::PasswordContinueClicked{});
    // 4. The abuse report dialog.
    s.report_back = ui.index_of("report abuse - back");
    s.report_context_typing = ui.index_of("report abuse - extra context typing");
    listen("report abuse - send", BrowserEvent::ReportSendClicked{});
    listen("report abuse - close", BrowserEvent::ReportCloseClicked{});
    // 5. The listings reader.
    if (options.start_listings_reader)
        s.reader.emplace(online::ListingsReaderClient::start(
            use_dev_infra, s.login_token, s.reader_events.first.clone(), options.reader_timings));
    // 6. The token dialog starts without a request.
    s.token->state.value = TokenRequestState::StatusMessage{"initializing", std::nullopt, {}};
    // 7. The locally blocked creators.
    if (auto loaded = online::load_locally_blocked_users(pref_dir.native()))
        s.blocked = std::move(*loaded);
    else
        print_err("Failed to load locally blocked users from disk: {}", loaded.error().debug());
    // 8. No listings yet; entries an earlier browser left on the same tree are taken over, hidden.
    s.adopt_entries(ui);
}

ServerBrowserUi::~ServerBrowserUi() = default;
ServerBrowserUi::ServerBrowserUi(ServerBrowserUi&&) noexcept = default;
ServerBrowserUi& ServerBrowserUi::operator=(ServerBrowserUi&&) noexcept = default;

std::optional<Uuid> ServerBrowserUi::tick(UiState& ui, const std::filesystem::path& pref_dir,
                                          std::chrono::steady_clock::time_point now) {
    State& s = *state_;
    // 1. The token dialog.
    if (ui.is_shown(s.token_back)) s.token_dialog(ui, now);
    // 2. The join password's mask.
    if (ui.is_shown(s.password_back)) {
        const std::optional<std::string>& typed = ui.text(s.password_typing);
        if (typed)
            ui.set_text(s.password_fake, masked(typed));
        else
            ui.set_text(s.password_fake, std::nullopt);
    }
    // 3. What the listings reader said. It tells of every listing it applies, so a burst (the first
    // answer names every game) queues a change per listing. Changes in a row that name the same
    // snapshot would each read the map as it is now, so the entries follow it once for the run; each
    // change still says how many listings there are.
    std::optional<online::SharedListings> unapplied;
    drain_messages(s.reader_events.second, [&](online::ListingsReaderEvent event) {
        using R = online::ListingsReaderEvent;
        if (auto* changed = std::get_if<R::ListingsChanged>(&event.value)) {
            if (unapplied && *unapplied != changed->listings) s.listings_changed(ui, *unapplied);
            unapplied = changed->listings;
            std::size_t count = 0;
            if (changed->listings) count = online::ListingsReaderClient::state(changed->listings)->size();
            print_out("entries count for server browser: {}", count);
        } else if (auto* status = std::get_if<R::Status>(&event.value)) {
            ui.set_shown(s.error_message, status->text.has_value());
            if (status->text)
                ui.set_text(s.error_message, *status->text);
            else
                ui.set_text(s.error_message, std::nullopt);
        } else {
            print_err("Strange. We got a server address from matches infrastructure, without asking for it.");
        }
    });
    if (unapplied) s.listings_changed(ui, *unapplied);
    // 4. The clicks.
    std::optional<Uuid> join;
    drain_messages(s.events.second,
                   [&](BrowserEvent event) { s.act(ui, pref_dir, std::move(event.value), join); });
    // 5. Connecting needs a selection.
    ui.set_active(s.connect_button, s.selection.has_value());
    return join;
}

bool ServerBrowserUi::close_topmost(UiState& ui) {
    State& s = *state_;
    for (std::size_t dialog : {s.report_back, s.password_back, s.token_back}) {
        if (ui.is_shown(dialog)) {
            ui.set_shown(dialog, false);
            return true;
        }
    }
    return false;
}

Sender<online::ListingsReaderEvent> ServerBrowserUi::reader_events() const {
    return state_->reader_events.first.clone();
}

} // namespace quarvane::online_menus
