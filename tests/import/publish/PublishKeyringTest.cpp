// The token in the desktop's keyring: without a session bus nothing is kept, and the answer comes
// at once; where a Secret Service answers, a token goes in and comes out under its service only.
#include "import/publish/CPublishKeyring.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>

namespace {

// Sets an environment variable for one scope, or removes it; the old value comes back.
class CScopedEnv
{
public:
    CScopedEnv(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }

    ~CScopedEnv()
    {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(PublishKeyringTest, WithoutASessionBusNothingIsKeptAndNothingWaits)
{
    const CScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    const CScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    const CScopedEnv display("DISPLAY", ":99");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CPublishKeyring::IsAvailable());
    EXPECT_FALSE(CPublishKeyring::Store("https://dienst.example", "geheim"));
    EXPECT_FALSE(CPublishKeyring::Lookup("https://dienst.example").has_value());
    EXPECT_FALSE(CPublishKeyring::Clear("https://dienst.example"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1))
        << "no session bus is started to ask";
}

TEST(PublishKeyringTest, ABusWithoutASecretServiceIsNoKeyring)
{
    // A bus address nobody listens on: the connection fails and is answered as no keyring.
    const CScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/trelvane-test-bus");
    EXPECT_FALSE(CPublishKeyring::IsAvailable());
    EXPECT_FALSE(CPublishKeyring::Lookup("https://dienst.example").has_value());
}

TEST(PublishKeyringTest, ATokenComesBackForItsServiceOnly)
{
    if (!CPublishKeyring::IsAvailable()) {
        GTEST_SKIP() << "no Secret Service on this machine's session bus";
    }
    std::random_device random;
    const std::string service = "https://test-" + std::to_string(random()) + ".example";
    const std::string other = service + ":8443";
    ASSERT_TRUE(CPublishKeyring::Store(service, "erster"));
    ASSERT_TRUE(CPublishKeyring::Store(service, "zweiter"));
    EXPECT_EQ(CPublishKeyring::Lookup(service), std::optional<std::string>("zweiter"))
        << "replaced, not added";
    EXPECT_FALSE(CPublishKeyring::Lookup(other).has_value());
    EXPECT_TRUE(CPublishKeyring::Clear(service));
    EXPECT_FALSE(CPublishKeyring::Lookup(service).has_value());
}
