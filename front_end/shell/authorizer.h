#pragma once

// The automatic Steam login's thread, started and stopped with each `Game`.

// Starts the thread for the stable services, or the development ones with `use_dev_infra`.
void StartAuthorizer(bool use_dev_infra);
// Stops the thread and waits for it.
void StopAuthorizer();
// A stop, then a start with `use_dev_infra`: the login follows a change of services.
void RestartAuthorizer(bool use_dev_infra);

// Tells the core that the Steam client library may lie in the program's own directory, and nowhere
// else. Once, at start-up; without SDL's base path the Steam login reports the library missing.
void UseSteamLibraryBesideProgram();

// Runs the thread for as long as it lives.
class AuthorizerRun {
public:
    explicit AuthorizerRun(bool use_dev_infra) { StartAuthorizer(use_dev_infra); }
    ~AuthorizerRun() { StopAuthorizer(); }
    AuthorizerRun(const AuthorizerRun&) = delete;
    AuthorizerRun& operator=(const AuthorizerRun&) = delete;
};
