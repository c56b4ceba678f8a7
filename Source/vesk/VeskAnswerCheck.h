#pragma once
// Whether an answer belongs to the request it claims to answer: size, version,
// encryption type, operation and nonce, checked in that order, the first failure logged.
#include "vesk/KepVeskRequestPacket.h"
#include "vesk/KepVeskResponsePacket.h"

bool IsValidVeskAnswer(const KepVeskResponsePacket& answer, const KepVeskRequestPacket& request);
