#pragma once

#include <exception>
#include <optional>
#include <string>

// The line `main` prints when the audio engine could not start: for one of its five failures (which
// carry no text), a sentence saying what went wrong; nothing for any other exception.
std::optional<std::string> AudioFailureText(std::exception_ptr failure);
