#include "logic/NeighbourLookup.h"

#include "logic/AddressText.h"

namespace {

std::string interfaceNameOf(const KernelNetwork& network, int index) {
    for (const auto& link : network.links)
        if (link.index == index) return link.name;
    // A link missing from the list is named by its index as text, for example "7".
    return std::to_string(index);
}

} // namespace

NeighbourLookup LookUpNeighbour(std::string_view ipAddress, const KernelNetwork& network) {
    NeighbourLookup lookup;
    const auto searched = ParseDottedQuad(ipAddress);
    for (const auto& entry : network.neighbours) {
        // The interface is recorded before the comparison, so it names the last entry examined
        // even when nothing matches.
        lookup.interfaceIndex = entry.interfaceIndex;
        lookup.interfaceName = interfaceNameOf(network, entry.interfaceIndex);
        // An unreadable searched text matches nothing and leaves the result at −1.
        if (!searched) continue;
        // An entry address that does not parse gives none and never equals a parsed searched
        // address.
        if (ParseDottedQuad(entry.address) == searched) {
            lookup.result = entry.linkLayerAddress.empty() ? 0 : 1;
            return lookup;
        }
        lookup.result = 0;
    }
    return lookup;
}
