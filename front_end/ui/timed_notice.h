#pragma once

#include <string>
#include <utility>

class UI2;

// A node that shows a text for a few seconds and then hides itself: the confirmation of a save, the
// reason a tool refused.
class TimedNotice {
public:
    TimedNotice(std::string node, double seconds) : node_(std::move(node)), seconds_(seconds) {}

    // Shows `text` for the notice's whole time, from now.
    void Show(UI2& ui, const std::string& text);
    // `dt` seconds went by: the node is hidden once its time is up.
    void Step(UI2& ui, double dt);

private:
    std::string node_;
    double seconds_;
    double left_ = 0;
};
