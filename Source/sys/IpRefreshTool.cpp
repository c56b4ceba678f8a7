/*
 * Runs the leasekick helper, whose path comes from Paths::fromProcess(), in one of two ways: with
 * a MAC address to renew an interface's lease, or with "-r" and an IP address to drop an ARP
 * entry. Each run logs the status together with the captured output. Success means exit status 0
 * only.
 */
#include "sys/IpRefreshTool.h"

#include "store/KepLog.h"
#include "sys/ExecCommand.h"
#include "sys/Paths.h"

#include <vector>

namespace {

// A tool that cannot be started counts as a failed run; its output is then empty.
int runTool(const std::string& toolPath, const std::vector<std::string>& arguments, std::string& output) {
    // Cleared first because ExecCommand leaves output untouched when the tool cannot start. The
    // caller then sees empty text rather than stale text.
    output.clear();
    return ExecCommand(toolPath, arguments, &output);
}

} // namespace

bool RunIPRefreshTool(const std::string& macAddress, std::string& output) {
    const std::string toolPath = Paths::fromProcess().leasekickPath();
    const int status = runTool(toolPath, {macAddress}, output);
    KEP_DEBUG("    (VLAN) => <RunIPRefreshTool> Refresh IP command '%s' for Mac address(%s) return value = %d. Result: %s ",
              toolPath.c_str(), macAddress.c_str(), status, output.c_str());
    return status == 0;
}

bool RunRemoveARPTool(const std::string& ipAddress, std::string& output) {
    const std::string toolPath = Paths::fromProcess().leasekickPath();
    const int status = runTool(toolPath, {"-r", ipAddress}, output);
    KEP_DEBUG("    (VLAN) => <RunRemoveARPTool> The command of removing ARP entry('%s' removes IP %s) returns a value : %d with result(='%s'). ",
              toolPath.c_str(), ipAddress.c_str(), status, output.c_str());
    return status == 0;
}
