/*
 * Wires click handlers for every group and item node, keyed by root plus suffix. Each click first
 * closes everything and then reopens the right path. ActivateParent climbs from a node to the root
 * through OpenGroup.
 */
#include "ui/nested_ui.h"

#include <utility>

namespace {
constexpr std::string_view kSeparator = " - ";
}

NestedUI::NestedUI(UI2& ui, std::string root, std::vector<std::string> groups, std::vector<std::string> items,
                   std::function<void(const std::string&)> on_item,
                   std::function<void(const std::string&)> on_group)
    : ui_(ui), root_(std::move(root)), groups_(std::move(groups)), items_(std::move(items)),
      on_item_(std::move(on_item)), on_group_(std::move(on_group)) {
    for (const auto& g : groups_) {
        const std::string node = root_ + std::string(kSeparator) + g;
        // The handler captures this, so the UI must not call it after the NestedUI is gone.
        ui_.OnClick(node, [this, node] { OnGroupClicked(node); });
    }
    for (const auto& i : items_) {
        const std::string node = root_ + std::string(kSeparator) + i;
        ui_.OnClick(node, [this, node, i] { OnItemClick(node, i); });
    }
}

void NestedUI::OnGroupClicked(const std::string& node) {
    on_group_(node);
    // Read before CloseAll, which deactivates every group: clicking an open group closes it and
    // reopens only its parent.
    const bool was = ui_.IsActive(node);
    CloseAll();
    if (was)
        ActivateParent(node);
    else
        OpenGroup(node, true);
}

void NestedUI::OnItemClick(const std::string& node, const std::string& suffix) {
    // Clicking the active item turns off only that item; its groups stay open and on_item_ gets
    // "".
    if (ui_.IsActive(node)) {
        ui_.SetActive(node, false);
        on_item_("");
        return;
    }
    CloseAll();
    SetItemActive(node, true);
    on_item_(suffix);
}

void NestedUI::OpenGroup(const std::string& node, bool open) {
    ui_.SetActive(node, open);
    ui_.SetShown(node + " - stem", open);
    ui_.SetShown(node + " - back", open);
    if (open) ActivateParent(node);
}

void NestedUI::SetItemActive(const std::string& node, bool active) {
    ui_.SetActive(node, active);
    if (active) ActivateParent(node);
}

void NestedUI::ActivateParent(const std::string& node) {
    const auto at = node.rfind(kSeparator);
    if (at == std::string::npos) return;
    const std::string parent = node.substr(0, at);
    // The recursion ends at root: OpenGroup calls back here, so "root - a - b" opens "root - a"
    // and stops.
    if (parent == root_) return;
    OpenGroup(parent, true);
}

void NestedUI::CloseAll() {
    for (const auto& g : groups_)
        OpenGroup(root_ + std::string(kSeparator) + g, false);
    for (const auto& i : items_)
        SetItemActive(root_ + std::string(kSeparator) + i, false);
}
