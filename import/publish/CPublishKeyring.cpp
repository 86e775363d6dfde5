/*
 * Keeps a publishing token in the desktop's Secret Service through libsecret, filed under a schema
 * with one string attribute, "service". Lookup, Store and Clear refuse an empty service, then call
 * IsAvailable before touching libsecret. IsAvailable opens a private session-bus connection, asks
 * the bus whether the secrets name is owned or can be started, and closes the connection again.
 * Every GLib error is freed at once and ends as nullopt or false; no error text reaches the
 * caller.
 */
#include "import/publish/CPublishKeyring.h"

#include <cstdlib>
#include <libsecret/secret.h>
#include <memory>
#include <sys/stat.h>

namespace {

// The bus name a Secret Service owns. Each bus question below waits at most three seconds, so a
// hung bus cannot block the caller for long.
constexpr const char* kSecretsBusName = "org.freedesktop.secrets";
constexpr int kBusTimeoutMs = 3000;

const SecretSchema* TokenSchema()
{
    // Built once, on first use. The zeroing `s{}` leaves every attribute after the first with a
    // null name, which ends libsecret's attribute list.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.trelvane.PublishToken";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

struct GErrorFree
{
    void operator()(GError* e) const { g_error_free(e); }
};

// A connection of this process alone is closed, not only released.
struct ConnectionClose
{
    void operator()(GDBusConnection* c) const
    {
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
    }
};

struct GVariantUnref
{
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

struct GHashTableUnref
{
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};

using HashTablePtr = std::unique_ptr<GHashTable, GHashTableUnref>;

HashTablePtr Attributes(const std::string& service)
{
    // The table owns its copied key and value strings and frees them with g_free when it is
    // unreferenced.
    HashTablePtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(service.c_str()));
    return attributes;
}

// GLib would start a session bus of its own (through an X display) where none runs; a machine
// without one has no keyring for this user, and is answered without that detour.
bool SessionBusExpected()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) {
        return false;
    }
    // With XDG_RUNTIME_DIR set to "/run/user/1000", the path checked is "/run/user/1000/bus".
    const std::string socket = std::string(runtime) + "/bus";

    struct stat info
    {
    };

    // Only an existing socket counts; a missing path or a plain file at that path means no bus.
    return stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Calls a method of the bus itself; the answer, or nothing.
std::unique_ptr<GVariant, GVariantUnref> AskBus(GDBusConnection* bus, const char* method,
                                                GVariant* parameters, const GVariantType* replyType)
{
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters, replyType,
                                                  G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &raw);
    // The error is freed whether or not the call succeeded; on failure the reply is null, so the
    // caller gets nothing.
    std::unique_ptr<GError, GErrorFree> error(raw);
    return std::unique_ptr<GVariant, GVariantUnref>(reply);
}

} // namespace

bool CPublishKeyring::IsAvailable()
{
    if (!SessionBusExpected()) {
        return false;
    }
    // A connection of its own, not the shared one, so that every answer reflects the bus of now.
    GError* raw = nullptr;
    std::unique_ptr<gchar, decltype(&g_free)> address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw), &g_free);
    std::unique_ptr<GError, GErrorFree> addressError(raw);
    if (!address) {
        return false;
    }
    raw = nullptr;
    // The message-bus flag makes the connection register with the bus, which the
    // org.freedesktop.DBus calls below need.
    std::unique_ptr<GDBusConnection, ConnectionClose> bus(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    std::unique_ptr<GError, GErrorFree> error(raw);
    if (!bus) {
        return false;
    }
    // A keyring either runs already or is started by the bus on the first call.
    const auto owner =
        AskBus(bus.get(), "NameHasOwner", g_variant_new("(s)", kSecretsBusName), G_VARIANT_TYPE("(b)"));
    // When NameHasOwner fails or answers false, the activatable list still decides.
    if (owner) {
        gboolean has = FALSE;
        g_variant_get(owner.get(), "(b)", &has);
        if (has) {
            return true;
        }
    }
    const auto activatable = AskBus(bus.get(), "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
    if (!activatable) {
        return false;
    }
    GVariantIter* names = nullptr;
    g_variant_get(activatable.get(), "(as)", &names);
    bool found = false;
    const gchar* name = nullptr;
    // "&s" borrows each string from the variant, so nothing is freed per name; the loop stops at
    // the first match.
    while (!found && g_variant_iter_next(names, "&s", &name)) {
        found = g_strcmp0(name, kSecretsBusName) == 0;
    }
    g_variant_iter_free(names);
    return found;
}

std::optional<std::string> CPublishKeyring::Lookup(const std::string& service)
{
    if (service.empty() || !IsAvailable()) {
        return std::nullopt;
    }
    GError* raw = nullptr;
    // The attribute table is a temporary and lives until the call returns.
    gchar* secret = secret_password_lookupv_sync(TokenSchema(), Attributes(service).get(), nullptr, &raw);
    std::unique_ptr<GError, GErrorFree> error(raw);
    if (!secret) {
        return std::nullopt;
    }
    std::string token(secret);
    secret_password_free(secret);
    // An empty stored secret is treated as no token.
    if (token.empty()) {
        return std::nullopt;
    }
    return token;
}

bool CPublishKeyring::Store(const std::string& service, const std::string& token)
{
    if (service.empty() || token.empty() || !IsAvailable()) {
        return false;
    }
    // The label shown for the entry in the keyring's own interface.
    const std::string label = "Trelvane: Zugangsschlüssel für " + service;
    GError* raw = nullptr;
    const gboolean stored =
        secret_password_storev_sync(TokenSchema(), Attributes(service).get(), SECRET_COLLECTION_DEFAULT,
                                    label.c_str(), token.c_str(), nullptr, &raw);
    std::unique_ptr<GError, GErrorFree> error(raw);
    return stored != FALSE;
}

bool CPublishKeyring::Clear(const std::string& service)
{
    if (service.empty() || !IsAvailable()) {
        return false;
    }
    GError* raw = nullptr;
    // The gboolean result is ignored because it is also false when nothing matched; only an error
    // makes Clear fail.
    secret_password_clearv_sync(TokenSchema(), Attributes(service).get(), nullptr, &raw);
    std::unique_ptr<GError, GErrorFree> error(raw);
    return !error;
}
