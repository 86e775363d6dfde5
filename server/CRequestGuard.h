#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a local web host checks before it answers, kept apart from the HTTP library so every
// mode that serves the page applies the same rules. Any web site open in the user's browser
// can send requests to a port on 127.0.0.1; these rules make sure only the host's own page,
// opened with the address the host printed, gets answers that read or change the knowledge base.
class CRequestGuard
{
public:
    // The header the page sends the token in. A custom header cannot be sent across sites
    // without a preflight, and the host answers no preflight.
    static constexpr const char* kTokenHeader = "X-Trelvane-Token";
    // The page reads the token from this key of its address's fragment, which the browser
    // sends to no server.
    static constexpr const char* kTokenKey = "token";

    enum class Verdict {
        Allow,
        ForeignHost,   // DNS rebinding: another name that resolves to this machine
        ForeignOrigin, // a page of another site sent it
        CrossSite,     // the browser says another site started it
        NoToken,       // missing or wrong token
        WrongMethod,   // an action sent other than by POST
    };

    // port: the one the host listens on; token: the secret of this start (see NewToken()).
    CRequestGuard(int port, std::string token);

    // 128 random bits from the system's generator, as 32 hexadecimal digits.
    static std::string NewToken();

    const std::string& Token() const { return m_token; }

    // The address to print at start: the page with the token in its fragment.
    std::string PageAddress(std::string_view page) const;

    // Every request, files included: the Host header must name this host's loopback address
    // and port. Browsers send the name the page was opened with, so a rebound name is refused.
    bool HostAllowed(std::string_view host) const;

    // A request that reaches the knowledge base ("processaction", saving). Empty views stand
    // for headers that are absent.
    Verdict CheckAction(std::string_view method, std::string_view host, std::string_view origin,
                        std::string_view fetchSite, std::string_view token) const;

    // Headers for every answer: the page's scripts come from the host only, no other site may
    // frame it, and nothing is sniffed into another type or leaks the address.
    static const std::vector<std::pair<std::string, std::string>>& SecurityHeaders();

private:
    int m_port;
    std::string m_token;
};
