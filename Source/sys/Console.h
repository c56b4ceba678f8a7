#pragma once
// Console messages: what the agent tells the system console rather than its
// event log (log set-up failures, session-store misses). On Linux: standard error.
void KepConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
