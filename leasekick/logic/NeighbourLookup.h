#pragma once
// The ARP-table lookup of the agent (same results 1, 0, −1), without its log lines, also
// naming the interface of the last entry examined so that entry can be deleted.
#include "logic/KernelFacts.h"

#include <string>
#include <string_view>

struct NeighbourLookup {
    // 1: in the table with a link-layer address; 0: there unresolved, or the table has
    // entries but none for the address; −1: the table is empty, or the text is no address.
    int result = -1;
    int interfaceIndex = 0;       // of the last entry examined (the match when there is one)
    std::string interfaceName;    // its name, or the index as text when the link is unknown
};

NeighbourLookup LookUpNeighbour(std::string_view ipAddress, const KernelNetwork& network);
