#pragma once

namespace quarvane {

// Asked before each line about what one source did: a game server holds each player's lines to a
// rate, so that one player's repeated edits cannot fill the output.
class LineGate {
public:
    virtual bool admit() = 0;

protected:
    ~LineGate() = default;
};

// True when there is no gate or the gate lets the line through.
inline bool admitted(LineGate* gate) {
    return gate == nullptr || gate->admit();
}

} // namespace quarvane
