// Win32 declarations for the signature checks: the real SDK headers when building the
// DLL, small stand-ins when the same code is built on Linux for tests.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
#else
#include "linux/Win32StandIns.h"
#endif
