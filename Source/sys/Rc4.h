#pragma once
// RC4, written here because OpenSSL keeps it only in its legacy provider. Shared by
// the event log, the packet ciphers, the assessment report and server data.
#include <cstddef>
#include <cstdint>

// Enciphers or deciphers `length` bytes in place under `key` (which must not be
// empty); the key schedule starts afresh on every call. Keys longer than 256 bytes
// use their first 256. Returns `data`.
uint8_t* doRC4(uint8_t* data, size_t length, const uint8_t* key, size_t keyLength);

// The state after the key schedule. A caller that enciphers many short messages under
// one key (the event log, a line at a time) schedules once and starts each message
// from a copy; the output is the same as doRC4's.
struct Rc4KeySchedule {
    uint8_t state[256];
};
Rc4KeySchedule ScheduleRC4Key(const uint8_t* key, size_t keyLength);
void ApplyRC4(Rc4KeySchedule schedule, uint8_t* data, size_t length);
