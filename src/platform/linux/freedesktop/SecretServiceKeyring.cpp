/*
 * Keeps each credential as a Secret Service item through libsecret, without ever letting the
 * keyring prompt the user. Each public operation builds a Steps object over the shared Impl, which
 * holds a private GMainContext, the D-Bus connection, the service proxy and the unique name of the
 * keyring that owns the session. glib::Operation waits on every asynchronous libsecret call
 * against that context and the time limit from Options. Steps runs connect first, then checks the
 * default collection, searches by the service and account attributes, and creates, updates or
 * deletes items. A step that ends in failed() drops the connection, so the next operation
 * reconnects, possibly to a restarted keyring.
 */
#include "platform/linux/freedesktop/SecretServiceKeyring.h"

#include <libsecret/secret.h>

#include <variant>
#include <vector>

#include "platform/linux/freedesktop/GlibOperation.h"

namespace tw {

namespace {

// connect builds the service proxy straight from this well-known name, object path and interface.
constexpr char kBusName[] = "org.freedesktop.secrets";
constexpr char kServicePath[] = "/org/freedesktop/secrets";
constexpr char kServiceInterface[] = "org.freedesktop.Secret.Service";
// Every stored credential shares this account value, so items differ only by their service
// attribute.
constexpr char kAccount[] = "oauth";
constexpr char kProbeAccount[] = "probe";
// Content type passed to secret_value_new for every stored value, including the probe's.
constexpr char kContentType[] = "application/octet-stream";

// Built once on first use as a function-local static and returned by address, so the pointer
// handed to libsecret stays valid for the whole process.
const SecretSchema* schema() {
    static const SecretSchema s = [] {
        // Value-initialising zeroes every attribute slot after the two set below; the first entry
        // with a null name ends libsecret's attribute list.
        SecretSchema x{};
        x.name = "dev.tarnwhistle.Credential";
        // Items with these attributes match whoever stored them (secret-tool, an older build).
        x.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        // Both attributes are strings, filled by Attributes, whose table holds exactly these two
        // keys.
        x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

// libsecret hands every prompt the keyring asks for to its service object; ours refuses them all,
// so no step can ever put a dialog in front of the user. The prompt is dismissed unseen.
GQuark promptRefused() {
    // Interned once; failed() compares an error's domain with it to tell a refused prompt from
    // other errors.
    return g_quark_from_static_string("tw-keyring-prompt-refused");
}

// Sends Dismiss to the prompt with a 2000 ms timeout and no callback, so the reply is neither
// awaited nor checked; NO_AUTO_START keeps the call from starting a service.
void dismiss(SecretPrompt* prompt) {
    g_dbus_proxy_call(G_DBUS_PROXY(prompt), "Dismiss", nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                      2000, nullptr, nullptr, nullptr);
}

// The synchronous prompt hook dismisses the prompt and returns null with the refusal error set, so
// the step that needed the prompt fails in the promptRefused domain.
GVariant* refusePromptSync(SecretService*, SecretPrompt* prompt, GCancellable*, const GVariantType*,
                           GError** error) {
    dismiss(prompt);
    g_set_error_literal(error, promptRefused(), 1, "the keyring wanted to ask the user");
    return nullptr;
}

// The asynchronous prompt hook completes through a GTask that carries only the refusal error; the
// task's own reference is dropped once the error is set on it.
void refusePrompt(SecretService* self, SecretPrompt* prompt, const GVariantType*, GCancellable*,
                  GAsyncReadyCallback callback, gpointer data) {
    dismiss(prompt);
    GTask* task = g_task_new(self, nullptr, callback, data);
    g_task_return_new_error(task, promptRefused(), 1, "the keyring wanted to ask the user");
    g_object_unref(task);
}

// Yields null with the refusal error, since refusePrompt is the only code that creates these
// tasks, and it always returns an error.
GVariant* refusePromptFinish(SecretService*, GAsyncResult* result, GError** error) {
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

// libsecret's service constructor points every service object at the session bus that GLib
// shares in the process. Ours talks over the connection it is given (its own, to the bus of our
// choosing): the bus type is set back to none, while construct-only properties may still be set.
GObjectClass* parentClass = nullptr;

// parentClass is set by quietServiceClassInit, and GType initialises the class before the first
// instance is built, so it is never null here; every construct property from connect passes
// through unchanged.
GObject* quietServiceConstructor(GType type, guint count, GObjectConstructParam* properties) {
    GObject* object = parentClass->constructor(type, count, properties);
    g_object_set(object, "g-bus-type", G_BUS_TYPE_NONE, static_cast<const char*>(nullptr));
    return object;
}

// Runs once when the class is first created: it swaps in the constructor above and points all
// three prompt hooks at the refusing functions, so sync and async paths meet the same refusal.
void quietServiceClassInit(gpointer klass, gpointer) {
    parentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->constructor = quietServiceConstructor;
    auto* service = static_cast<SecretServiceClass*>(klass);
    service->prompt_sync = refusePromptSync;
    service->prompt_async = refusePrompt;
    service->prompt_finish = refusePromptFinish;
}

// Registered lazily as a subclass of SecretService with no fields of its own (class and instance
// sizes equal the parent's); the static returns the same GType on every later call.
GType quietServiceType() {
    static const GType type = g_type_register_static_simple(
        SECRET_TYPE_SERVICE, "TwQuietSecretService", sizeof(SecretServiceClass),
        quietServiceClassInit, sizeof(SecretService), nullptr, GTypeFlags(0));
    return type;
}

// The errors that say no Secret Service is on the bus, nor one that the bus could start.
bool serviceMissing(const GError* error) {
    // A null error or any error outside the D-Bus domain counts as present: a keyring that
    // answered with its own error is there but failing, so probe still reports true.
    if (error == nullptr || error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        // Either the name has no owner, or the bus tried and failed to start the service that
        // would own it.
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
    }
}

// Shared failure for a locked collection or item; failed() reuses its detail for refused prompts,
// so both read alike.
const CredentialFailure kLocked{QStringLiteral("The keyring is locked")};

using Item = glib::Object<SecretItem>;
using Items = std::vector<Item>;
using Collection = glib::Object<SecretCollection>;

// Attributes of one credential: service and account.
class Attributes {
public:
    // service_ is declared before table_, so its buffer exists when it is inserted; the table has
    // no destroy functions, so account must outlive the object, as kAccount and kProbeAccount do.
    Attributes(const QString& service, const char* account)
        : service_(service.toUtf8()), table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_, const_cast<char*>("service"), service_.data());
        g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(account));
    }
    ~Attributes() { g_hash_table_unref(table_); }
    // A copy would unref the same table twice and would still point at the source's service_
    // buffer.
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* get() const { return table_; }

private:
    QByteArray service_;
    GHashTable* table_;
};

class Value {
public:
    // Owns the one reference from secret_value_new and drops it on destruction; copying is deleted
    // so that reference is dropped exactly once.
    explicit Value(const QByteArray& data)
        : value_(secret_value_new(data.constData(), data.size(), kContentType)) {}
    ~Value() { secret_value_unref(value_); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    SecretValue* get() const { return value_; }

private:
    SecretValue* value_;
};

}  // namespace

struct SecretServiceKeyring::Impl {
    // The main context made here is given to every glib::Operation the steps create and is
    // unreffed last.
    explicit Impl(Options o) : options(std::move(o)), context(g_main_context_new()) {}
    // The proxy is released before the connection it was built on, and both before the context.
    ~Impl() {
        service.reset();
        connection.reset();
        g_main_context_unref(context);
    }
    // Forgets the whole session, so the next connect() starts over; failed() calls it after each
    // reported error.
    void disconnect() {
        service.reset();
        connection.reset();
        owner.clear();
    }
    // Whether the keyring that the session was opened with still owns its name: one that was
    // restarted (KeePassXC closed and opened again) knows nothing of our session.
    bool connected() const {
        // With no proxy, no connection or a closed connection, there is nothing to reuse.
        if (!service || !connection || g_dbus_connection_is_closed(connection.get())) return false;
        // Null when no process owns the well-known name.
        gchar* now = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service.get()));
        // Compared with the unique name saved by connect: an owner of ":1.42" against ":1.57"
        // after a restart gives false and forces a reconnect.
        const bool same = now != nullptr && owner == now;
        g_free(now);
        return same;
    }

    Options options;
    GMainContext* context;
    glib::Object<GDBusConnection> connection;
    glib::Object<SecretService> service;
    QByteArray owner;  // the unique bus name of the keyring the session belongs to
};

namespace {

// The steps of one keyring operation, all within the operation's time limit. A step that fails
// on an error of the bus or the keyring drops the connection, so the next operation starts
// afresh (the keyring may have been restarted).
class Steps {
public:
    explicit Steps(SecretServiceKeyring::Impl& d) : d_(d), op_(d.context, d.options.timeoutMs) {}

    // Connects to the bus and opens a session with the keyring, unless still connected.
    // `missing` tells whether a failure means that no Secret Service is there at all.
    std::optional<CredentialFailure> connect(bool* missing = nullptr) {
        // The open session is reused while the same keyring still owns its name; otherwise any
        // leftover is dropped.
        if (d_.connected()) return std::nullopt;
        d_.disconnect();
        bool dummy = false;
        // Callers that pass no flag still get something to write to, so the code below can always
        // set absent.
        bool& absent = missing ? *missing : dummy;

        QByteArray address = d_.options.busAddress.toUtf8();
        // An empty busAddress falls back to the session bus, whose address is looked up here.
        if (address.isEmpty()) {
            GError* error = nullptr;
            gchar* found =
                g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, op_.cancellable(), &error);
            // Having no bus address at all counts as no Secret Service, so probe reports false.
            if (found == nullptr) {
                absent = true;
                return failed("There is no session bus", error);
            }
            address = found;
            g_free(found);
        }
        // A private connection rather than GLib's shared one: with these flags it authenticates
        // and registers on the bus itself, and this object alone owns it and can drop it on
        // failure.
        auto result = op_.wait([&](GAsyncReadyCallback callback, gpointer data) {
            g_dbus_connection_new_for_address(
                address.constData(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, op_.cancellable(), callback, data);
        });
        GError* error = nullptr;
        // result is null when the wait ended without a completion, such as at the time limit;
        // error then stays null.
        GDBusConnection* connection =
            result ? g_dbus_connection_new_for_address_finish(result.get(), &error) : nullptr;
        if (connection == nullptr) {
            // A bus that cannot be reached also counts as absent.
            absent = true;
            return failed("The bus cannot be reached", error);
        }
        d_.connection.reset(connection);

        // The proxy is built as the quiet type on this connection; SECRET_SERVICE_OPEN_SESSION
        // makes initialisation open the transfer session too, so success means the keyring
        // answered.
        result = op_.wait([&](GAsyncReadyCallback callback, gpointer data) {
            g_async_initable_new_async(
                quietServiceType(), G_PRIORITY_DEFAULT, op_.cancellable(), callback, data,
                "g-flags", G_DBUS_PROXY_FLAGS_NONE, "g-name", kBusName, "g-connection", connection,
                "g-object-path", kServicePath, "g-interface-name", kServiceInterface, "flags",
                SECRET_SERVICE_OPEN_SESSION, static_cast<const char*>(nullptr));
        });
        GObject* service = nullptr;
        if (result) {
            // The source object comes back as a new reference and is released as soon as
            // initialisation is finished.
            GObject* source = g_async_result_get_source_object(result.get());
            service = g_async_initable_new_finish(G_ASYNC_INITABLE(source), result.get(), &error);
            g_object_unref(source);
        }
        if (service == nullptr) {
            // Only the D-Bus errors in serviceMissing count as absent; a keyring that exists but
            // fails does not.
            absent = serviceMissing(error);
            return failed("The keyring cannot be reached", error);
        }
        d_.service.reset(SECRET_SERVICE(service));
        // Saved so that connected() can later tell whether the same process still serves the name.
        gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
        d_.owner = owner;
        g_free(owner);
        return std::nullopt;
    }

    // The collection the "default" alias names; null when there is none.
    std::variant<Collection, CredentialFailure> defaultCollection() {
        // SECRET_COLLECTION_NONE loads only the collection, without any of its items.
        auto result = op_.wait([&](GAsyncReadyCallback callback, gpointer data) {
            secret_collection_for_alias(d_.service.get(), SECRET_COLLECTION_DEFAULT,
                                        SECRET_COLLECTION_NONE, op_.cancellable(), callback, data);
        });
        GError* error = nullptr;
        SecretCollection* collection =
            result ? secret_collection_for_alias_finish(result.get(), &error) : nullptr;
        // The check is on the error and not on null, because a null collection without an error is
        // the "no default" case.
        if (error != nullptr || !result) {
            return failed("The keyring's default collection cannot be found", error);
        }
        return Collection(collection);
    }

    // The default collection, when it is there and unlocked.
    std::variant<Collection, CredentialFailure> unlockedCollection() {
        auto found = defaultCollection();
        if (std::holds_alternative<CredentialFailure>(found)) return found;
        const Collection& collection = std::get<Collection>(found);
        if (!collection) {
            return CredentialFailure{QStringLiteral("The keyring has no default collection")};
        }
        // Checked before any item is touched, so a locked default collection fails here and no
        // later step asks for an unlock.
        if (secret_collection_get_locked(collection.get())) return kLocked;
        return found;
    }

    // Every item with these attributes, in any collection; failure when one of them is locked.
    std::variant<Items, CredentialFailure> search(const QString& service, const char* account,
                                                  bool loadSecrets) {
        // The table must outlive the wait, since the asynchronous call is handed its pointer; it
        // lives until the function returns.
        const Attributes attributes(service, account);
        // SECRET_SEARCH_ALL returns every match and not just the first; LOAD_SECRETS fetches the
        // values in the same call, and only read asks for it.
        const auto flags =
            SecretSearchFlags(SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
        auto result = op_.wait([&](GAsyncReadyCallback callback, gpointer data) {
            secret_service_search(d_.service.get(), schema(), attributes.get(), flags,
                                  op_.cancellable(), callback, data);
        });
        GError* error = nullptr;
        GList* list =
            result ? secret_service_search_finish(d_.service.get(), result.get(), &error) : nullptr;
        if (error != nullptr || !result) return failed("The keyring cannot be searched", error);
        Items items;
        bool locked = false;
        for (GList* l = list; l != nullptr; l = l->next) {
            // Each Item adopts the reference the list held, which is why the list is freed with
            // g_list_free and not g_list_free_full.
            items.emplace_back(static_cast<SecretItem*>(l->data));
            // The loop keeps going after a locked item, so every item is adopted and released
            // later.
            locked = locked || secret_item_get_locked(items.back().get());
        }
        g_list_free(list);
        // A locked match anywhere fails the whole search, such as a copy in a locked second
        // collection, since touching it would need an unlock.
        if (locked) return kLocked;
        return items;
    }

    // SECRET_ITEM_CREATE_REPLACE overwrites an item with the same attributes in this collection
    // instead of adding a second one.
    std::variant<Item, CredentialFailure> create(SecretCollection* collection,
                                                 const QString& service, const char* account,
                                                 const QByteArray& data, const QString& label) {
        const Attributes attributes(service, account);
        const Value value(data);
        const QByteArray labelText = label.toUtf8();
        // The callback's data parameter is named cbData because data already names the secret.
        auto result = op_.wait([&](GAsyncReadyCallback callback, gpointer cbData) {
            secret_item_create(collection, schema(), attributes.get(), labelText.constData(),
                               value.get(), SECRET_ITEM_CREATE_REPLACE, op_.cancellable(), callback,
                               cbData);
        });
        GError* error = nullptr;
        SecretItem* item = result ? secret_item_create_finish(result.get(), &error) : nullptr;
        // A null item covers both a missing reply and a keyring error; failed() tells them apart
        // through timedOut() and the error.
        if (item == nullptr) return failed("The keyring refused the new item", error);
        return Item(item);
    }

    // Replaces only the value; the item's label and attributes stay as they were.
    std::optional<CredentialFailure> setSecret(SecretItem* item, const QByteArray& data) {
        const Value value(data);
        auto result = op_.wait([&](GAsyncReadyCallback callback, gpointer cbData) {
            secret_item_set_secret(item, value.get(), op_.cancellable(), callback, cbData);
        });
        GError* error = nullptr;
        if (result && secret_item_set_secret_finish(item, result.get(), &error)) {
            return std::nullopt;
        }
        return failed("The keyring refused the new secret", error);
    }

    // Deleting an item that is already gone succeeds.
    std::optional<CredentialFailure> remove(SecretItem* item) {
        auto result = op_.wait([&](GAsyncReadyCallback callback, gpointer data) {
            secret_item_delete(item, op_.cancellable(), callback, data);
        });
        GError* error = nullptr;
        if (result && secret_item_delete_finish(item, result.get(), &error)) return std::nullopt;
        // The item was already deleted; the error is freed here and failed() is skipped, so this
        // path keeps the connection.
        if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
            g_error_free(error);
            return std::nullopt;
        }
        return failed("The keyring refused to remove the item", error);
    }

private:
    // Takes over error, which owned frees on return, and always disconnects; with timeoutMs 5000
    // and no answer, a search reads "The keyring cannot be searched: no answer within 5000 ms".
    CredentialFailure failed(const char* what, GError* error) {
        const glib::Error owned(error);
        d_.disconnect();
        QString detail = QString::fromUtf8(what);
        // The time limit is checked first, so its message replaces whatever error the cut-off call
        // left behind.
        if (op_.timedOut()) {
            detail += QStringLiteral(": no answer within %1 ms").arg(d_.options.timeoutMs);
        } else if (error != nullptr && error->domain == promptRefused()) {
            // The step's own text is dropped, giving "The keyring is locked (it wanted to ask the
            // user)".
            detail = kLocked.detail + QStringLiteral(" (it wanted to ask the user)");
        } else if (error != nullptr) {
            detail += QStringLiteral(": ") + glib::message(error);
        }
        return CredentialFailure{detail};
    }

    SecretServiceKeyring::Impl& d_;
    glib::Operation op_;
};

// Only the item's visible label; items are always found by their attributes and never by this
// text.
QString labelFor(const QString& service) {
    return QStringLiteral("Tarnwhistle (%1)").arg(service);
}

}  // namespace

SecretServiceKeyring::SecretServiceKeyring(Options options)
    : d_(std::make_unique<Impl>(std::move(options))) {}

SecretServiceKeyring::~SecretServiceKeyring() = default;

// Returns false only when no Secret Service is there or it has no default collection; any other
// failure, a locked collection or a failed test write still counts as present.
bool SecretServiceKeyring::probe() {
    Steps steps(*d_);
    bool missing = false;
    // connect reports absent for no bus, an unreachable bus, or a name that nobody owns and the
    // bus cannot start.
    if (steps.connect(&missing)) return !missing;
    auto found = steps.defaultCollection();
    if (std::holds_alternative<CredentialFailure>(found)) return true;
    const Collection& collection = std::get<Collection>(found);
    // A keyring without a default collection could only take items after asking the user to
    // create one.
    if (!collection) return false;
    if (secret_collection_get_locked(collection.get())) return true;
    auto created =
        steps.create(collection.get(), QString::fromLatin1(kProbeService), kProbeAccount,
                     QByteArrayLiteral("probe"), QStringLiteral("Tarnwhistle keyring probe"));
    // The test item is removed at once; what create and remove return does not change the answer.
    if (auto* item = std::get_if<Item>(&created)) steps.remove(item->get());
    return true;
}

// Returns a failure, an empty optional when nothing matches, or the bytes of the first match.
CredentialRead SecretServiceKeyring::read(const QString& service) {
    Steps steps(*d_);
    if (auto f = steps.connect()) return *f;
    auto collection = steps.unlockedCollection();
    if (auto* f = std::get_if<CredentialFailure>(&collection)) return *f;
    auto found = steps.search(service, kAccount, true);
    if (auto* f = std::get_if<CredentialFailure>(&found)) return *f;
    const Items& items = std::get<Items>(found);
    // No match is not an error: the empty optional tells the caller that nothing is stored.
    if (items.empty()) return std::optional<QByteArray>();
    // The search loaded the secrets, so this returns the loaded value as a new reference; null
    // means the keyring sent the item without one.
    SecretValue* value = secret_item_get_secret(items.front().get());
    if (value == nullptr) {
        return CredentialFailure{QStringLiteral("The keyring gave the item without its secret")};
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // QByteArray copies the bytes, so the value can be unreffed right after.
    QByteArray data(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return std::optional<QByteArray>(std::move(data));
}

// The default collection must be unlocked even when the item lives elsewhere, because a new item
// would be created there.
std::optional<CredentialFailure> SecretServiceKeyring::write(const QString& service,
                                                             const QByteArray& data) {
    Steps steps(*d_);
    if (auto f = steps.connect()) return f;
    auto collection = steps.unlockedCollection();
    if (auto* f = std::get_if<CredentialFailure>(&collection)) return *f;
    auto found = steps.search(service, kAccount, false);
    if (auto* f = std::get_if<CredentialFailure>(&found)) return *f;
    const Items& items = std::get<Items>(found);
    if (items.empty()) {
        // Nothing is stored yet, so the item is created in the unlocked default collection.
        auto created = steps.create(std::get<Collection>(collection).get(), service, kAccount, data,
                                    labelFor(service));
        if (auto* f = std::get_if<CredentialFailure>(&created)) return *f;
        return std::nullopt;
    }
    // Replace the secret of the item that is there, wherever it lives; copies go.
    if (auto f = steps.setSecret(items.front().get(), data)) return f;
    // Runs only after the first item holds the new secret; a copy that cannot be removed does not
    // fail the write.
    for (size_t i = 1; i < items.size(); ++i) steps.remove(items[i].get());
    return std::nullopt;
}

// Stops at the first item that cannot be removed and reports it; the items deleted before it stay
// deleted.
std::optional<CredentialFailure> SecretServiceKeyring::remove(const QString& service) {
    Steps steps(*d_);
    if (auto f = steps.connect()) return f;
    auto collection = steps.unlockedCollection();
    if (auto* f = std::get_if<CredentialFailure>(&collection)) return *f;
    auto found = steps.search(service, kAccount, false);
    if (auto* f = std::get_if<CredentialFailure>(&found)) return *f;
    for (const Item& item : std::get<Items>(found)) {
        if (auto f = steps.remove(item.get())) return f;
    }
    return std::nullopt;
}

}  // namespace tw
