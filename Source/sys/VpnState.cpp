/*
 * Keeps the last recorded VPN connection as an immutable shared object that is swapped whole under
 * a mutex.
 */
#include "sys/VpnState.h"

#include <memory>
#include <mutex>

namespace {

std::mutex g_VpnMutex;
std::shared_ptr<const VpnConnection> g_VpnConnection = std::make_shared<const VpnConnection>();

} // namespace

VpnConnection CurrentVpnConnection() {
    std::shared_ptr<const VpnConnection> current;
    {
        std::lock_guard lock(g_VpnMutex);
        // Only the pointer copy is locked; the connection is copied afterwards, kept alive by this
        // pointer even if it is replaced meanwhile.
        current = g_VpnConnection;
    }
    return *current;
}

void RecordVpnConnection(VpnConnection connection) {
    auto replacement = std::make_shared<const VpnConnection>(std::move(connection));
    std::lock_guard lock(g_VpnMutex);
    g_VpnConnection = std::move(replacement);
}

void ClearVpnAddress() {
    std::lock_guard lock(g_VpnMutex);
    // The old name is read under the same lock, so a concurrent record cannot slip in between read
    // and replace.
    g_VpnConnection = std::make_shared<const VpnConnection>(VpnConnection{g_VpnConnection->name, std::nullopt});
}
