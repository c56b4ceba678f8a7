#include "Rc4.h"

#include <algorithm>
#include <utility>

Rc4KeySchedule ScheduleRC4Key(const uint8_t* key, size_t keyLength) {
    Rc4KeySchedule schedule;
    for (int i = 0; i < 256; ++i) schedule.state[i] = static_cast<uint8_t>(i);
    if (key == nullptr || keyLength == 0) return schedule;
    const size_t usedKeyLength = std::min<size_t>(keyLength, 256);
    // Every Vesk packet has a key of its own, so this runs for each packet: the key
    // index wraps by comparison rather than a division per step.
    uint8_t j = 0;
    size_t keyIndex = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + schedule.state[i] + key[keyIndex]);
        std::swap(schedule.state[i], schedule.state[j]);
        if (++keyIndex == usedKeyLength) keyIndex = 0;
    }
    return schedule;
}

void ApplyRC4(Rc4KeySchedule schedule, uint8_t* data, size_t length) {
    uint8_t* state = schedule.state;
    uint8_t x = 0;
    uint8_t y = 0;
    for (size_t n = 0; n < length; ++n) {
        x = static_cast<uint8_t>(x + 1);
        y = static_cast<uint8_t>(y + state[x]);
        std::swap(state[x], state[y]);
        data[n] ^= state[static_cast<uint8_t>(state[x] + state[y])];
    }
}

uint8_t* doRC4(uint8_t* data, size_t length, const uint8_t* key, size_t keyLength) {
    if (data == nullptr || key == nullptr || keyLength == 0) return data;
    ApplyRC4(ScheduleRC4Key(key, keyLength), data, length);
    return data;
}
