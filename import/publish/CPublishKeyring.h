#pragma once

#include <optional>
#include <string>

// The user's token for a publishing service, kept in the desktop's keyring (the Secret Service)
// under the service's address, never in the knowledge base or the settings file. Where no
// keyring answers (no session bus, or no Secret Service on it) nothing is stored at all: the
// caller asks for the token each time.
class CPublishKeyring
{
public:
    // Whether a Secret Service answers on the session bus. A machine without a session bus is
    // answered at once, without starting one.
    static bool IsAvailable();

    // The token kept for the service's address; nothing when none is kept or no keyring answers.
    static std::optional<std::string> Lookup(const std::string& service);
    // Keeps the token for the service's address, replacing an earlier one. False when no keyring
    // took it.
    static bool Store(const std::string& service, const std::string& token);
    // Forgets the token of the service's address; true also when none was kept.
    static bool Clear(const std::string& service);
};
