/*
 * Tests the guard that a local page server places in front of requests. HostAllowed accepts only
 * the loopback names with the exact port. CheckAction passes an action only when host, origin,
 * fetch site, token and method all match, and otherwise gives one Verdict naming the failed check.
 * Further tests cover the token generator, the page address that carries the token, and the
 * security headers sent with every answer.
 */
#include "server/CRequestGuard.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using Verdict = CRequestGuard::Verdict;

// Port and 32-character token shared by every guard in these tests.
constexpr int kPort = 18801;
const std::string kToken = "0123456789abcdef0123456789abcdef";

TEST(RequestGuard, HostMustNameTheLoopbackAddressAndPort)
{
    const CRequestGuard guard(kPort, kToken);

    struct Case
    {
        const char* host;
        bool allowed;
    };

    const Case cases[] = {
        {"127.0.0.1:18801", true},
        {"localhost:18801", true},
        {"[::1]:18801", true},
        // A rebound name resolves to this machine, but the browser still sends the name.
        {"evil.example:18801", false},
        {"127.0.0.1", false},
        {"127.0.0.1:18802", false},
        {"127.0.0.1:188011", false},
        {"localhost.evil.example:18801", false},
        {"127.0.0.2:18801", false},
        {"LOCALHOST:18801x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guard.HostAllowed(c.host), c.allowed) << c.host;
    }
}

TEST(RequestGuard, ActionsNeedTheOwnPageTheTokenAndPost)
{
    const CRequestGuard guard(kPort, kToken);

    struct Case
    {
        const char* name;
        const char* method;
        const char* host;
        const char* origin;
        const char* fetchSite;
        std::string token;
        Verdict verdict;
    };

    // Each case reads: name, method, Host, Origin, Sec-Fetch-Site, token, then the expected
    // verdict. An empty origin or fetch site is allowed, and so is "none". The origin must match
    // scheme, name and port of the host exactly. Where everything is wrong, the host's verdict is
    // the one given.
    const Case cases[] = {
        {"the page's own request", "POST", "127.0.0.1:18801", "http://127.0.0.1:18801", "same-origin", kToken,
         Verdict::Allow},
        {"opened as localhost", "POST", "localhost:18801", "http://localhost:18801", "same-origin", kToken,
         Verdict::Allow},
        {"a tool without browser headers", "POST", "127.0.0.1:18801", "", "", kToken, Verdict::Allow},
        {"typed into the address bar", "POST", "127.0.0.1:18801", "", "none", kToken, Verdict::Allow},
        {"the attack: foreign host, origin and site", "GET", "evil.example:18801", "http://evil.example",
         "cross-site", "", Verdict::ForeignHost},
        {"foreign host only", "POST", "evil.example:18801", "", "", kToken, Verdict::ForeignHost},
        {"foreign origin only", "POST", "127.0.0.1:18801", "http://evil.example", "", kToken,
         Verdict::ForeignOrigin},
        {"origin of another port", "POST", "127.0.0.1:18801", "http://127.0.0.1:18802", "", kToken,
         Verdict::ForeignOrigin},
        {"origin of the other loopback name", "POST", "127.0.0.1:18801", "http://localhost:18801", "", kToken,
         Verdict::ForeignOrigin},
        {"sandboxed frame", "POST", "127.0.0.1:18801", "null", "", kToken, Verdict::ForeignOrigin},
        {"https origin", "POST", "127.0.0.1:18801", "https://127.0.0.1:18801", "", kToken,
         Verdict::ForeignOrigin},
        {"cross-site by the browser's word", "POST", "127.0.0.1:18801", "", "cross-site", kToken,
         Verdict::CrossSite},
        {"same-site is another site's page too", "POST", "127.0.0.1:18801", "", "same-site", kToken,
         Verdict::CrossSite},
        {"without the token", "POST", "127.0.0.1:18801", "http://127.0.0.1:18801", "same-origin", "",
         Verdict::NoToken},
        {"a wrong token", "POST", "127.0.0.1:18801", "", "", "0123456789abcdef0123456789abcdee",
         Verdict::NoToken},
        {"the token's first half", "POST", "127.0.0.1:18801", "", "", kToken.substr(0, 16), Verdict::NoToken},
        {"the token and more", "POST", "127.0.0.1:18801", "", "", kToken + "0", Verdict::NoToken},
        {"a GET with the token", "GET", "127.0.0.1:18801", "", "", kToken, Verdict::WrongMethod},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guard.CheckAction(c.method, c.host, c.origin, c.fetchSite, c.token), c.verdict) << c.name;
    }
}

TEST(RequestGuard, AHostWithoutTokenAnswersNoAction)
{
    const CRequestGuard guard(kPort, "");
    // A guard with an empty token refuses every action, even one that sends an empty token.
    EXPECT_EQ(guard.CheckAction("POST", "127.0.0.1:18801", "", "", ""), Verdict::NoToken);
}

TEST(RequestGuard, TokensAreLongRandomAndInThePrintedAddress)
{
    std::set<std::string> seen;
    // Fifty tokens are made, each of 32 lowercase hex characters and all different.
    for (int i = 0; i < 50; ++i) {
        const std::string token = CRequestGuard::NewToken();
        ASSERT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 50u);
    const CRequestGuard guard(kPort, kToken);
    // The token is placed in the fragment after '#', which browsers do not send to the server in
    // the request line.
    EXPECT_EQ(guard.PageAddress("diagram.htm"), "http://127.0.0.1:18801/diagram.htm#token=" + kToken);
}

TEST(RequestGuard, EveryAnswerForbidsFramingSniffingAndForeignScripts)
{
    std::string csp;
    std::set<std::string> names;
    // Collects header names and keeps the Content-Security-Policy value, which must allow scripts
    // only from self, forbid framing and not allow unsafe-eval.
    for (const auto& [name, value] : CRequestGuard::SecurityHeaders()) {
        names.insert(name);
        if (name == "Content-Security-Policy") {
            csp = value;
        }
    }
    EXPECT_TRUE(names.count("X-Content-Type-Options"));
    EXPECT_TRUE(names.count("Referrer-Policy"));
    EXPECT_NE(csp.find("script-src 'self';"), std::string::npos) << csp;
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << csp;
    EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos) << csp;
}

} // namespace
