#include "server/CRequestGuard.h"

#include <QRandomGenerator>

#include <array>

namespace {

// Compares in time that depends on the length only, so the answer time tells nothing about
// how many leading characters of a guessed token were right.
bool SameSecret(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

} // namespace

CRequestGuard::CRequestGuard(int port, std::string token)
    : m_port(port)
    , m_token(std::move(token))
{
}

std::string CRequestGuard::NewToken()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(words.size() * 8);
    for (quint32 word : words) {
        for (int shift = 28; shift >= 0; shift -= 4) {
            token += kHex[(word >> shift) & 0xf];
        }
    }
    return token;
}

std::string CRequestGuard::PageAddress(std::string_view page) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/" + std::string(page) + "#" + kTokenKey + "=" +
           m_token;
}

bool CRequestGuard::HostAllowed(std::string_view host) const
{
    const std::string port = ":" + std::to_string(m_port);
    for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (host.size() == name.size() + port.size() && host.substr(0, name.size()) == name &&
            host.substr(name.size()) == port) {
            return true;
        }
    }
    return false;
}

CRequestGuard::Verdict CRequestGuard::CheckAction(std::string_view method, std::string_view host,
                                                  std::string_view origin, std::string_view fetchSite,
                                                  std::string_view token) const
{
    if (!HostAllowed(host)) {
        return Verdict::ForeignHost;
    }
    // The page's own requests carry its origin, which is the host it was opened from; a browser
    // sends "null" from sandboxed frames and files, which is nobody's own origin either.
    if (!origin.empty() && origin != "http://" + std::string(host)) {
        return Verdict::ForeignOrigin;
    }
    if (fetchSite == "cross-site" || fetchSite == "same-site") {
        return Verdict::CrossSite;
    }
    if (m_token.empty() || !SameSecret(token, m_token)) {
        return Verdict::NoToken;
    }
    // A GET can be made by any link or picture; only POST can carry the token header from a page.
    if (method != "POST") {
        return Verdict::WrongMethod;
    }
    return Verdict::Allow;
}

const std::vector<std::pair<std::string, std::string>>& CRequestGuard::SecurityHeaders()
{
    // Styles may be inline: the formula renderer and the sanitised notes set style attributes.
    // Pictures and the link frames show what notes and items point at, on any site.
    static const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Security-Policy",
         "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: http: https:; font-src 'self' data:; connect-src 'self'; "
         "frame-src 'self' http: https:; object-src 'none'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    };
    return headers;
}
