/*
 * Loads a scenario from a JSON file that may contain whole-line // comments, checking every value
 * as it goes. The text is stripped of comment lines, parsed by Qt, then walked by Loader through
 * Node wrappers. Each Node remembers which keys were read, and its finish call reports any key
 * left unread as unknown. Every problem throws LoadFailure with a dotted key path such as
 * "keys.tripleDes[1].key"; LoadScenarioText catches it and returns a ScenarioError prefixed with
 * the file name. File names are resolved against the scenario's folder and must exist at load
 * time.
 */
#include "runtime/ScenarioLoader.h"

#include "logic/Base64Codec.h"
#include "logic/TextRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <openssl/sha.h>

#include <cctype>
#include <functional>
#include <set>

namespace gardsim {

namespace {

// The only exception the loader throws. Its message already holds the key path, and only
// LoadScenarioText catches it.
struct LoadFailure {
    std::string message;
};

// Names a JSON type for messages; an undefined value reads as "nothing".
QString TypeName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "a boolean";
    case QJsonValue::Double: return "a number";
    case QJsonValue::String: return "a string";
    case QJsonValue::Array: return "an array";
    case QJsonValue::Object: return "an object";
    default: return "nothing";
    }
}

// One JSON object being read: every key taken is remembered, so that finish() can
// name keys that mean nothing here (usually a typing error).
class Node {
public:
    // An empty path marks the top object, whose keys then appear in messages without a prefix.
    Node(QJsonObject object, std::string path) : object_(std::move(object)), path_(std::move(path)) {}

    // Never returns, which lets choice end on it without a return value.
    [[noreturn]] void fail(const std::string& key, const std::string& expected) const {
        throw LoadFailure{keyPath(key) + ": " + expected};
    }

    // Looks without taking, so a key checked only with has still counts as unknown at finish.
    bool has(const char* key) const { return object_.contains(key); }

    // A missing key gives the fallback, but a key present with any other type fails, null
    // included. {"name": null} is an error, not the fallback.
    std::string string(const char* key, const std::string& fallback) {
        const QJsonValue value = take(key);
        if (value.isUndefined()) return fallback;
        if (!value.isString()) fail(key, "expected a string, got " + TypeName(value).toStdString());
        return value.toString().toStdString();
    }

    // JSON numbers arrive as doubles. Truncating to long long and comparing back rejects
    // fractions: 2.5 fails because it truncates to 2, and 300 fails a 0–255 range. The fallback is
    // returned unchecked, so a caller can pass an out-of-range fallback such as -1 and then test
    // has.
    long long integer(const char* key, long long fallback, long long lowest, long long highest) {
        const QJsonValue value = take(key);
        if (value.isUndefined()) return fallback;
        const double number = value.toDouble();
        if (!value.isDouble() || number != static_cast<double>(static_cast<long long>(number)) || number < lowest ||
            number > highest)
            fail(key, "expected a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                          ", got " + Shown(value));
        return static_cast<long long>(number);
    }

    bool boolean(const char* key, bool fallback) {
        const QJsonValue value = take(key);
        if (value.isUndefined()) return fallback;
        if (!value.isBool()) fail(key, "expected true or false, got " + Shown(value));
        return value.toBool();
    }

    // Matches strings exactly, so case counts. A value that matches nothing, or is not a string,
    // fails with every accepted name listed.
    template <typename T>
    T choice(const char* key, T fallback, const std::vector<std::pair<const char*, T>>& choices) {
        const QJsonValue value = take(key);
        if (value.isUndefined()) return fallback;
        std::string names;
        for (const auto& [name, result] : choices) {
            if (value.isString() && value.toString() == name) return result;
            names += std::string(names.empty() ? "" : ", ") + "\"" + name + "\"";
        }
        fail(key, "expected one of " + names + ", got " + Shown(value));
    }

    // The child's path extends this one: "status" under the top gives messages like
    // "status.layer3". The caller must call finish on the child itself.
    std::optional<Node> object(const char* key) {
        const QJsonValue value = take(key);
        if (value.isUndefined()) return std::nullopt;
        if (!value.isObject()) fail(key, "expected an object, got " + TypeName(value).toStdString());
        return Node(value.toObject(), keyPath(key));
    }

    // Calls `each` with the element path and value of every element of an array.
    void array(const char* key, const std::function<void(const std::string&, const QJsonValue&)>& each) {
        const QJsonValue value = take(key);
        if (value.isUndefined()) return;
        if (!value.isArray()) fail(key, "expected an array, got " + TypeName(value).toStdString());
        const QJsonArray elements = value.toArray();
        // Element paths read like "ports.http[0]", so a failing element is named by its position.
        for (qsizetype i = 0; i < elements.size(); ++i)
            each(keyPath(key) + "[" + std::to_string(i) + "]", elements.at(i));
    }

    // Each element becomes its own Node and is finished right after the callback. Callbacks
    // therefore need not call finish, and an unknown key inside any element fails the load.
    void objectArray(const char* key, const std::function<void(Node&)>& each) {
        array(key, [&each](const std::string& path, const QJsonValue& value) {
            if (!value.isObject()) throw LoadFailure{path + ": expected an object, got " + TypeName(value).toStdString()};
            Node element(value.toObject(), path);
            each(element);
            element.finish();
        });
    }

    // Every member of an object whose values are strings, in key order.
    std::vector<std::pair<std::string, std::string>> stringMap(const char* key) {
        std::vector<std::pair<std::string, std::string>> out;
        auto node = object(key);
        if (!node) return out;
        // Every member is read through string, so each one is taken and any non-string value
        // fails. The child is not finished, since nothing in it can be left unread.
        for (const QString& name : node->object_.keys()) out.emplace_back(name.toStdString(), node->string(qPrintable(name), ""));
        return out;
    }

    // Lists keys in QJsonObject's sorted order without taking them.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const QString& key : object_.keys()) out.push_back(key.toStdString());
        return out;
    }

    // Reports only the first unread key, in sorted order. It must run after every read of this
    // object, or keys read later are wrongly called unknown.
    void finish() const {
        for (const QString& key : object_.keys())
            if (taken_.count(key) == 0) throw LoadFailure{keyPath(key.toStdString()) + ": unknown key"};
    }

    std::string keyPath(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }

private:
    static std::string Shown(const QJsonValue& value) {
        if (value.isString()) return "\"" + value.toString().toStdString() + "\"";
        if (value.isDouble()) return QString::number(value.toDouble()).toStdString();
        if (value.isBool()) return value.toBool() ? "true" : "false";
        return TypeName(value).toStdString();
    }

    // The key is marked taken even when absent; this is harmless, because finish checks only
    // present keys.
    QJsonValue take(const char* key) {
        taken_.insert(QString::fromUtf8(key));
        return object_.value(QString::fromUtf8(key));
    }

    QJsonObject object_;
    std::string path_;
    std::set<QString> taken_;
};

// Values that end up inside a page comment must not close it.
std::string PageText(Node& node, const char* key, const std::string& fallback) {
    std::string value = node.string(key, fallback);
    if (value.find("-->") != std::string::npos) node.fail(key, "must not contain \"-->\" (it would end the page comment)");
    return value;
}

class Loader {
public:
    Loader(std::string folder) : folder_(std::move(folder)) {}

    // The order of reads matters where one value depends on another. Assessments and timing are
    // loaded before users, because users copy the scenario timing and must name an existing
    // assessment. Defaults come from a default-constructed Scenario whenever a key is absent.
    Scenario load(Node& root) {
        Scenario s;
        s.folder = folder_;
        s.serverName = PageText(root, "serverName", s.serverName);
        // The name must end up non-empty, whether it came from the file or from the default.
        if (s.serverName.empty()) root.fail("serverName", "expected a non-empty name");
        s.publicHost = root.string("publicHost", "");
        if (auto ports = root.object("ports")) loadPorts(*ports, s.ports);
        if (auto keys = root.object("keys")) loadKeys(*keys, s);
        s.httpsVeskAnswerEncryption = static_cast<int>(root.integer("httpsVeskAnswerEncryption", 0, 0, 1));
        if (auto status = root.object("status")) loadStatus(*status, s.status);
        root.objectArray("providers", [&s](Node& n) {
            ProviderEntry provider{n.string("name", ""), n.boolean("default", false)};
            // In the Vesk provider list, ';' ends each name, so a name holding one would break the
            // list.
            if (provider.name.empty() || provider.name.find(';') != std::string::npos)
                n.fail("name", "expected a non-empty name without \";\"");
            s.providers.push_back(provider);
        });
        // When the object is given, mandatory and available fall back to false and true, not to
        // the scenario defaults.
        if (auto upgrade = root.object("agentUpgrade")) {
            s.agentUpgrade.version = upgrade->string("version", s.agentUpgrade.version);
            s.agentUpgrade.mandatory = upgrade->boolean("mandatory", false);
            s.agentUpgrade.available = upgrade->boolean("available", true);
            upgrade->finish();
        }
        if (auto opswat = root.object("opswat")) {
            s.opswat.version = opswat->string("version", "");
            s.opswat.url = opswat->string("url", "");
            s.opswat.mandatory = opswat->boolean("mandatory", false);
            opswat->finish();
        }
        // Any 32-bit unsigned value is allowed, since the delay is sent as one word.
        s.vpnSsoDelay = static_cast<uint32_t>(root.integer("vpnSsoDelay", 0, 0, 0xFFFFFFFFLL));
        root.objectArray("dynamicUrls", [this, &s](Node& n) { s.dynamicUrls.push_back(loadDynamicUrl(n)); });
        // Each entry maps a URL path to a file that must exist, and the absolute file name is
        // stored. For example, "/agent.msi": "agent.msi" resolves to agent.msi in the scenario's
        // folder.
        for (const auto& [urlPath, file] : root.stringMap("downloads")) {
            if (!urlPath.starts_with("/")) throw LoadFailure{"downloads." + urlPath + ": expected a URL path starting with \"/\""};
            s.downloads[urlPath] = existingFile(file, "downloads." + urlPath);
        }
        // Each element must be a number from 0 to 255, the range of the one-byte operation code;
        // the message names the known operations.
        root.array("silentOperations", [&s](const std::string& path, const QJsonValue& value) {
            const int code = value.toInt(-1);
            if (!value.isDouble() || code < 0 || code > 255)
                throw LoadFailure{path + ": expected a request operation code (1, 3, 7, 9, 15, 17, 19, 21)"};
            s.silentOperations.push_back(static_cast<uint8_t>(code));
        });
        s.refuseInvalid = root.boolean("refuseInvalid", false);
        if (auto discovery = root.object("discovery")) loadDiscovery(*discovery, s.discovery);
        // Letters and digits only. An empty identifier, the default, switches off the session
        // check in AnswerVeskRequest.
        s.sessionId = root.string("sessionId", "");
        for (char c : s.sessionId)
            if (!std::isalnum(static_cast<unsigned char>(c))) root.fail("sessionId", "expected letters and digits only");
        s.aupPolicyLink = PageText(root, "aupPolicyLink", s.aupPolicyLink);
        s.logoutErrorCode = static_cast<int>(root.integer("logoutError", 0, -2147483647LL, 2147483647LL));
        // Names and values follow the page-comment rule of PageText; a name also may not be empty
        // or hold "=".
        for (auto& [key, value] : root.stringMap("extraPageFields")) {
            const std::string path = "extraPageFields." + key;
            if (key.empty() || key.find('=') != std::string::npos || key.find("-->") != std::string::npos)
                throw LoadFailure{path + ": expected a field name without \"=\" or \"-->\""};
            if (value.empty() || value.find("-->") != std::string::npos)
                throw LoadFailure{path + ": expected a non-empty value without \"-->\""};
            s.extraPageFields.emplace_back(key, value);
        }
        if (auto timing = root.object("timing")) loadTiming(*timing, s.timing);
        if (auto assessments = root.object("assessments")) loadAssessments(*assessments, s);
        root.objectArray("users", [this, &s](Node& n) { s.users.push_back(loadUser(n, s)); });
        if (auto tls = root.object("tls")) loadTls(*tls, s.tls);
        // Runs last, so that every key read above counts as taken.
        root.finish();
        return s;
    }

private:
    // A relative name is taken from the scenario's folder, and an absolute one is kept as it is.
    // The name must denote an existing regular file, and the absolute path is returned.
    std::string existingFile(const std::string& name, const std::string& path) const {
        if (name.empty()) throw LoadFailure{path + ": expected a file name"};
        const QString full = QDir(QString::fromStdString(folder_)).absoluteFilePath(QString::fromStdString(name));
        if (!QFileInfo(full).isFile()) throw LoadFailure{path + ": file \"" + full.toStdString() + "\" not found"};
        return full.toStdString();
    }

    // An absent key keeps the default ports. A given array replaces them entirely, so [] means no
    // listener of that kind, and port 0 is accepted.
    static void loadPortList(Node& n, const char* key, std::vector<uint16_t>& out) {
        if (!n.has(key)) return;
        out.clear();
        n.array(key, [&out](const std::string& path, const QJsonValue& value) {
            const int port = value.toInt(-1);
            if (!value.isDouble() || port < 0 || port > 65535) throw LoadFailure{path + ": expected a port from 0 to 65535"};
            out.push_back(static_cast<uint16_t>(port));
        });
    }

    static void loadPorts(Node& n, PortSpec& ports) {
        loadPortList(n, "veskUdp", ports.veskUdp);
        loadPortList(n, "http", ports.http);
        loadPortList(n, "https", ports.https);
        n.finish();
    }

    // veskShared must be 16 bytes in hex, and each tripleDes key 24 bytes under an index used
    // once. tripleDes is read before handOut because handOut must name one of those indices, so
    // "handOut": 2 fails unless some entry has index 2.
    static void loadKeys(Node& n, Scenario& s) {
        if (n.has("veskShared")) {
            const auto key = BytesFromHex(n.string("veskShared", ""));
            if (!key || key->size() != 16) n.fail("veskShared", "expected 32 hexadecimal digits (16 bytes)");
            s.veskSharedKey = *key;
        }
        if (n.has("softwareList")) {
            const std::string key = n.string("softwareList", "");
            bool printable = key.size() == 16;
            // Printable means 0x20 to 0x7E: letters, digits and spaces pass, while tabs and
            // non-ASCII bytes fail.
            for (char c : key) printable = printable && c >= 0x20 && c < 0x7F;
            if (!printable) n.fail("softwareList", "expected 16 printable ASCII characters");
            s.softwareListKey = BytesOf(key);
        }
        n.objectArray("tripleDes", [&s](Node& k) {
            // Reading index before the has check still marks it taken. When index is missing, the
            // -1 fallback is never used, because the has check right after fails.
            const auto index = static_cast<uint32_t>(k.integer("index", -1, 0, 0xFFFFFFFFLL));
            if (!k.has("index")) k.fail("index", "expected the key index");
            const auto key = BytesFromHex(k.string("key", ""));
            if (!key || key->size() != 24) k.fail("key", "expected 48 hexadecimal digits (24 bytes)");
            if (s.tripleDesKeys.count(index)) k.fail("index", "expected an index used once");
            s.tripleDesKeys[index] = *key;
        });
        if (n.has("handOut")) {
            const auto index = static_cast<uint32_t>(n.integer("handOut", 0, 0, 0xFFFFFFFFLL));
            if (!s.tripleDesKeys.count(index)) n.fail("handOut", "expected the index of a key listed in \"tripleDes\"");
            s.handOutKeyIndex = index;
        }
        n.finish();
    }

    // Every field falls back to its current value. The states are limited to 0–15 and deviceState
    // to 0–255, the widths ComposeStatusWord gives them in the status word.
    static void loadStatus(Node& n, StatusSpec& st) {
        st.deviceState = static_cast<int>(n.integer("deviceState", st.deviceState, 0, 255));
        st.layer3 = n.boolean("layer3", st.layer3);
        st.inVpnTable = n.boolean("inVpnTable", st.inVpnTable);
        st.winAdSso = n.boolean("winAdSso", st.winAdSso);
        st.osMismatch = n.boolean("osMismatch", st.osMismatch);
        st.failOpen = n.boolean("failOpen", st.failOpen);
        st.failClose = n.boolean("failClose", st.failClose);
        st.vpnSsoRequired = n.boolean("vpnSsoRequired", st.vpnSsoRequired);
        st.rimoV2SsoRequired = n.boolean("rimoV2SsoRequired", st.rimoV2SsoRequired);
        st.syncRetry = n.boolean("syncRetry", st.syncRetry);
        st.rekey = n.boolean("rekey", st.rekey);
        st.dynamicUrls = n.boolean("dynamicUrls", st.dynamicUrls);
        st.rediscovery = n.boolean("rediscovery", st.rediscovery);
        st.fastOpswat = n.boolean("fastOpswat", st.fastOpswat);
        st.loggedOutState = static_cast<int>(n.integer("loggedOutState", st.loggedOutState, 0, 15));
        st.loggedInState = static_cast<int>(n.integer("loggedInState", st.loggedInState, 0, 15));
        st.quarantinedState = static_cast<int>(n.integer("quarantinedState", st.quarantinedState, 0, 15));
        n.finish();
    }

    // type is required, flags replaces the computed flags only when present, and onlyWhenChanged
    // defaults to true. objectArray finishes these objects, so finish is not called here.
    DynamicUrlSpec loadDynamicUrl(Node& n) {
        DynamicUrlSpec d;
        d.type = static_cast<int>(n.integer("type", -1, 0, 255));
        if (!n.has("type")) n.fail("type", "expected the item type (0 posture, 1 agent, 2 OPSWAT, 5 configuration, 6 logout)");
        d.url = n.string("url", "");
        d.version = n.string("version", "");
        if (n.has("flags")) d.flags = static_cast<uint32_t>(n.integer("flags", 0, 0, 0xFFFFFFFFLL));
        d.mandatory = n.boolean("mandatory", false);
        d.onlyWhenChanged = n.boolean("onlyWhenChanged", true);
        // The fingerprint is taken at load time, so editing the file while the simulator runs does
        // not change the fingerprint compared with the workstation's.
        if (n.has("file")) {
            d.file = existingFile(n.string("file", ""), n.keyPath("file"));
            d.fingerprint = FingerprintOf(d.file);
            if (PathOfUrl(d.url).empty()) n.fail("url", "expected an absolute URL or a path to serve the file at");
        }
        return d;
    }

    // Base64 of the SHA-256 of the whole file, the form compared with the request's configuration
    // fingerprint.
    static std::string FingerprintOf(const std::string& file) {
        QFile in(QString::fromStdString(file));
        if (!in.open(QIODevice::ReadOnly)) throw LoadFailure{file + ": cannot be read"};
        const QByteArray content = in.readAll();
        Bytes digest(SHA256_DIGEST_LENGTH);
        SHA256(reinterpret_cast<const unsigned char*>(content.constData()), static_cast<size_t>(content.size()),
               digest.data());
        return EncodeBase64(digest);
    }

    static void loadDiscovery(Node& n, DiscoverySpec& d) {
        d.mode = n.choice<DiscoveryMode>("mode", d.mode,
                                         {{"gard", DiscoveryMode::Gard},
                                          {"pylo", DiscoveryMode::Pylo},
                                          {"refresh", DiscoveryMode::Refresh},
                                          {"redirect", DiscoveryMode::Redirect}});
        d.url = n.string("url", d.url);
        // When the key is absent the URL comes from the default, and it is checked either way.
        if (!d.url.starts_with("http://") && !d.url.starts_with("https://"))
            n.fail("url", "expected an http:// or https:// URL");
        if (d.url.find('"') != std::string::npos) n.fail("url", "must not contain a double quote");
        n.finish();
    }

    static void loadTiming(Node& n, PageTiming& t) {
        // Every time value uses the int range except its lowest value, and falls back to the value
        // already there.
        auto seconds = [&n](const char* key, int fallback) {
            return static_cast<int>(n.integer(key, fallback, -2147483647LL, 2147483647LL));
        };
        t.dhcpReleaseDelay = seconds("dhcpReleaseDelay", t.dhcpReleaseDelay);
        t.dhcpRenewDelay = seconds("dhcpRenewDelay", t.dhcpRenewDelay);
        t.vlanChangeDelay = seconds("vlanChangeDelay", t.vlanChangeDelay);
        t.logoutDhcpReleaseDelay = seconds("logoutDhcpReleaseDelay", t.logoutDhcpReleaseDelay);
        t.logoutDhcpRenewDelay = seconds("logoutDhcpRenewDelay", t.logoutDhcpRenewDelay);
        t.logoutVlanChangeDelay = seconds("logoutVlanChangeDelay", t.logoutVlanChangeDelay);
        t.oobHeartbeatTimeout = seconds("oobHeartbeatTimeout", t.oobHeartbeatTimeout);
        t.autoCloseLogin = n.boolean("autoCloseLogin", t.autoCloseLogin);
        t.autoCloseLoginTime = seconds("autoCloseLoginTime", t.autoCloseLoginTime);
        t.autoCloseLogout = n.boolean("autoCloseLogout", t.autoCloseLogout);
        t.autoCloseLogoutTime = seconds("autoCloseLogoutTime", t.autoCloseLogoutTime);
        t.logoffOnExit = n.boolean("logoffOnExit", t.logoffOnExit);
        n.finish();
    }

    static void loadAssessments(Node& n, Scenario& s) {
        // Every key of the object is an assessment name, and each value must be an object. object
        // takes each key, so the finish below only confirms that all were read.
        for (const std::string& name : n.keys()) {
            auto node = n.object(name.c_str());
            if (!node) continue;
            AssessmentSpec a;
            a.reportPolicy = node->choice<ReportPolicy>("report", ReportPolicy::Evaluate,
                                                        {{"evaluate", ReportPolicy::Evaluate},
                                                         {"accept", ReportPolicy::Accept},
                                                         {"reject", ReportPolicy::Reject}});
            node->objectArray("requirements", [&a](Node& r) { a.requirements.push_back(loadRequirement(r)); });
            node->finish();
            s.assessments[name] = std::move(a);
        }
        n.finish();
    }

    // objectArray finishes requirement and check objects. optional accepts 0 to 2, and action 0 to
    // 10.
    static RequirementSpec loadRequirement(Node& n) {
        RequirementSpec r;
        r.id = n.string("id", "");
        if (r.id.empty()) n.fail("id", "expected a non-empty requirement identifier");
        r.name = n.string("name", "");
        r.version = n.string("version", "");
        r.description = n.string("description", "");
        r.type = static_cast<int>(n.integer("type", 0, -2147483647LL, 2147483647LL));
        r.optional = static_cast<int>(n.integer("optional", 0, 0, 2));
        r.path = n.string("path", "");
        r.action = static_cast<int>(n.integer("action", 0, 0, 10));
        r.criteria = n.string("criteria", "");
        n.objectArray("checks", [&r](Node& c) {
            CheckSpec check;
            check.id = c.string("id", "");
            if (check.id.empty()) c.fail("id", "expected a non-empty check identifier");
            check.category = static_cast<int>(c.integer("category", 0, -2147483647LL, 2147483647LL));
            check.type = static_cast<int>(c.integer("type", 0, -2147483647LL, 2147483647LL));
            check.operation = static_cast<int>(c.integer("operation", 0, -2147483647LL, 2147483647LL));
            check.param = c.string("param", "");
            check.value = c.string("value", "");
            check.valueType = static_cast<int>(c.integer("valueType", 0, -2147483647LL, 2147483647LL));
            r.checks.push_back(check);
        });
        return r;
    }

    UserEntry loadUser(Node& n, const Scenario& s) {
        UserEntry u;
        u.name = n.string("name", "");
        if (u.name.empty()) n.fail("name", "expected a non-empty user name");
        // Compares only with users already loaded, so the later of two equal names is the one
        // reported.
        for (const auto& other : s.users)
            if (other.name == u.name) n.fail("name", "expected a user name used once");
        u.password = n.string("password", "");
        // provider is set only when present, which keeps an explicit empty string apart from no
        // provider.
        if (n.has("provider")) u.provider = n.string("provider", "");
        if (auto challenge = n.object("challenge")) {
            ChallengeSpec c;
            c.question = PageText(*challenge, "question", "");
            c.answer = challenge->string("answer", "");
            c.showAnswer = challenge->boolean("showAnswer", false);
            challenge->finish();
            u.challenge = c;
        }
        u.outcome = n.choice<LoginOutcome>("outcome", LoginOutcome::Success,
                                          {{"success", LoginOutcome::Success},
                                           {"assessment", LoginOutcome::Assessment},
                                           {"aup", LoginOutcome::Aup},
                                           {"error", LoginOutcome::Error}});
        u.errorCode = static_cast<int>(n.integer("error", 0, -2147483647LL, 2147483647LL));
        // error is checked with has, so an explicit 0 satisfies it while an absent key does not.
        if (u.outcome == LoginOutcome::Error && !n.has("error")) n.fail("error", "expected the page's error code for outcome \"error\"");
        u.assessment = n.string("assessment", "");
        if (u.outcome == LoginOutcome::Assessment && !s.assessments.count(u.assessment))
            n.fail("assessment", "expected the name of an entry of \"assessments\"");
        u.message = PageText(n, "message", "");
        u.sessionTime = static_cast<int>(n.integer("sessionTime", 0, -2147483647LL, 2147483647LL));
        // The user starts from the scenario-wide timing, so a user's timing object needs only the
        // values that differ.
        u.timing = s.timing;
        if (auto timing = n.object("timing")) loadTiming(*timing, u.timing);
        return u;
    }

    void loadTls(Node& n, TlsSpec& t) {
        if (n.has("certificate")) t.certificateFile = existingFile(n.string("certificate", ""), n.keyPath("certificate"));
        if (n.has("key")) t.keyFile = existingFile(n.string("key", ""), n.keyPath("key"));
        // Both files must be given, or neither; when only one is given, the failure is reported on
        // "key".
        if (t.certificateFile.empty() != t.keyFile.empty()) n.fail("key", "expected both \"certificate\" and \"key\", or neither");
        // exportCertificate is resolved against the folder but not checked for existence.
        t.exportCertificate = n.string("exportCertificate", "");
        if (!t.exportCertificate.empty())
            t.exportCertificate = QDir(QString::fromStdString(folder_))
                                      .absoluteFilePath(QString::fromStdString(t.exportCertificate))
                                      .toStdString();
        n.finish();
    }

    std::string folder_;
};

// Blanks comment lines, keeping line numbers for the parser's messages.
QByteArray WithoutCommentLines(const std::string& text) {
    QByteArray out;
    // A line whose first non-blank characters are // is left empty. A // after JSON on the same
    // line is kept, and the parse then fails.
    for (const QByteArray& line : QByteArray::fromStdString(text).split('\n')) {
        if (!line.trimmed().startsWith("//")) out += line;
        out += '\n';
    }
    return out;
}

std::string LineAndColumn(const QByteArray& text, int offset) {
    int line = 1;
    int column = 1;
    for (int i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

std::variant<Scenario, ScenarioError> LoadScenarioText(const std::string& text, const std::string& folder,
                                                       const std::string& name) {
    // Parser offsets refer to the stripped text, whose lines match the file's.
    const QByteArray json = WithoutCommentLines(text);
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return ScenarioError{name + ": not valid JSON at " + LineAndColumn(json, parseError.offset) + ": " +
                             parseError.errorString().toStdString()};
    if (!document.isObject()) return ScenarioError{name + ": expected a JSON object at the top"};
    try {
        Node root(document.object(), "");
        // Any LoadFailure from the whole walk ends here, and no partial scenario is returned.
        return Loader(folder).load(root);
    } catch (const LoadFailure& failure) {
        return ScenarioError{name + ": " + failure.message};
    }
}

std::variant<Scenario, ScenarioError> LoadScenarioFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return ScenarioError{path + ": cannot be read: " + file.errorString().toStdString()};
    const QByteArray content = file.readAll();
    // Relative file names in the scenario are resolved against the directory holding the scenario
    // file; messages use the path as given.
    return LoadScenarioText(content.toStdString(), QFileInfo(file).absolutePath().toStdString(), path);
}

}  // namespace gardsim
