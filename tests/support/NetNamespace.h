#pragma once
// Test programs that create interfaces, routes and neighbours first leave the host's
// network namespace for a private one, so nothing they do reaches the host's network.
#include <string>

// Enters a new network namespace: as root directly, otherwise inside a new user
// namespace where the caller is root. Empty on success, else why it could not be done.
std::string EnterNetworkNamespace();
