#pragma once

#include <string>

// Ends the running game and returns to the main menu showing `text`: the core could not start the game,
// or the game ended (its simulation, server or connection stopped, or its world failed to load).
struct ClientError {
    std::string text;
};
