#pragma once
// The interface inventory the agent asks for: one netlink read turned into records by
// the rules of NetworkServices.h, plus the process-wide MAC state.
//
// The other platform could register each interface for link-change callbacks from here;
// on Linux the caller owns a NetworkChangeWatcher (netlink subscription) instead.
#include "sys/KepNetInterface.h"
#include "sys/NetworkServices.h"
#include "sys/NetworkSnapshot.h"

#include <optional>
#include <string>
#include <vector>

// The interfaces that `mode` admits, in service order, the VPN pseudo-interface last.
// Empty (apart from a VPN pseudo-interface) when the kernel cannot be read.
std::vector<KepNetInterface> GetAllNetworkInterfaceInfo(int mode);

// Fills `macAddresses` with device name → MAC of every link that has one. False at once,
// touching nothing, while another retrieval runs.
bool GetMacAddressList(MacAddressMap& macAddresses);

// g_MacAddr: the first MAC any retrieval found; kept for the life of the process.
std::optional<std::string> SavedMacAddress();

// The network snapshot of change detection, from one read of the kernel. None when the
// kernel cannot be read.
std::optional<NetworkSnapshotRead> ReadNetworkSnapshot();
