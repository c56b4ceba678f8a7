/*
 * Formats a provider's name and default flag as one log line.
 */
#include "KepAuthProvider.h"

std::string KepAuthProvider::description() const {
    return "Authentication Provider=> Name: " + m_ProviderName + ", is Default: " + (isDefault() ? "YES" : "NO");
}
