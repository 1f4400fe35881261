#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/ui2.h"

// A menu of groups that open and items that toggle, all named root + " - " + suffix; a suffix may itself
// hold " - " and so sit below another group ("utils - power - small coal plant" below "utils - power").
// At most one item is active, and exactly the groups on its path (or on the last opened group's path)
// are open, each with its "stem" and "back" nodes shown.
class NestedUI {
public:
    // `on_item` gets the clicked item's suffix, or "" when the active item was clicked off; `on_group`
    // gets the clicked group's full node name.
    NestedUI(UI2& ui, std::string root, std::vector<std::string> groups, std::vector<std::string> items,
             std::function<void(const std::string&)> on_item,
             std::function<void(const std::string&)> on_group);
    NestedUI(const NestedUI&) = delete;
    NestedUI& operator=(const NestedUI&) = delete;

    void OpenGroup(const std::string& node, bool open);
    void SetItemActive(const std::string& node, bool active);
    // Opens the group holding `node`, and so every group above it.
    void ActivateParent(const std::string& node);
    void CloseAll();

    void OnGroupClicked(const std::string& node);
    void OnItemClick(const std::string& node, const std::string& suffix);

private:
    UI2& ui_;
    std::string root_;
    std::vector<std::string> groups_;
    std::vector<std::string> items_;
    std::function<void(const std::string&)> on_item_;
    std::function<void(const std::string&)> on_group_;
};
