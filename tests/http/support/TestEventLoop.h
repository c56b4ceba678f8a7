#pragma once
// The Qt application every transport test needs (no GUI), and a way to let the event loop
// run until something has happened.
#include <functional>

// Creates the QCoreApplication on first use.
void EnsureCoreApplication();

// Runs the current thread's event loop until `done` holds or `limitMs` has passed;
// returns whether `done` held.
bool RunEventLoopUntil(const std::function<bool()>& done, int limitMs = 10000);
