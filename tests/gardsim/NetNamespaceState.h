#pragma once
// Whether this test program runs in its own network namespace (GardsimTestMain.cpp).
#include <string>

// Empty when the private namespace with a working loopback was entered, else why not.
// Tests that listen on every address skip with this reason rather than open ports on the
// host's interfaces.
const std::string& NetworkNamespaceProblem();
