// The plug-ins' private DEVMODE part (a fixed 100-byte record behind the public DEVMODE) and the
// DevMode method both plug-ins answer with it. On a conversion the settings are reloaded and the
// page values are forced into the public DEVMODEs. Compiled into both plug-ins.
#pragma once

#include <cstdint>

#include "platform/com.h"
#include "platform/devmode.h"

// "VURI" in memory order: the signature of the private part.
constexpr DWORD OEM_SIGNATURE = 0x57504453;
constexpr DWORD OEM_VERSION = 1;

// The private part. It carries no settings: every setting comes from the registry.
struct PrivateDevMode {
    OEM_DMEXTRAHEADER dmOEMExtra;  // dwSize 100, dwSignature OEM_SIGNATURE, dwVersion 1
    DWORD dwReserved[21];          // each 1; nothing reads them
    short dmColor;                 // copy of the public DEVMODE's dmColor
    short dmReserved;              // never written
};
static_assert(sizeof(PrivateDevMode) == 100, "the private part is 100 bytes");

constexpr DWORD PRIVATE_DEVMODE_SIZE = sizeof(PrivateDevMode);

// The DevMode method: SIZE, DEFAULT, CONVERT (which also reloads the settings and forces
// orientation, colour, resolution and paper into both public DEVMODEs) and MERGE. E_FAIL with
// ERROR_INVALID_PARAMETER for a missing block, an unknown mode or, on CONVERT, a missing DEVMODE
// or part; E_FAIL with ERROR_INSUFFICIENT_BUFFER when the part to fill (cbBufSize bytes) is
// smaller than 100 bytes.
HRESULT HandlePrivateDevMode(DWORD mode, POEMDMPARAM param);

// Fills `part` with the record's values and the colour of `public_dm`: 100, or 0 when either is
// missing.
DWORD InitPrivateDevMode(const DEVMODEW* public_dm, PrivateDevMode* part);

// Makes `out` from `in`: a part of another signature than `out` held gives a fresh part (100);
// otherwise the first min(in size, 100) bytes of `in` are kept over a fresh part, with size 100
// and version 1 (that count is returned). 0 when any argument is missing.
DWORD ConvertPrivateDevMode(const DEVMODEW* public_dm, const PrivateDevMode* in, PrivateDevMode* out);

// Size, signature and version of the record into `part`: 1, or 0 when it is missing.
int StampPrivateDevMode(PrivateDevMode* part);
