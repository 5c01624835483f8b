// A write of all bytes to a handle, as the Windows side makes it.
#pragma once

#include <windows.h>

#include <cstddef>

namespace dos {

// Writes every byte, in pieces a DWORD can count, going on after a short write; 0 when all went
// out, else the system's code (a write that puts nothing counts as a write fault).
inline DWORD writeAll(HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD put = 0;
        if (!WriteFile(file, data, chunk, &put, nullptr)) {
            DWORD error = GetLastError();
            return error != 0 ? error : ERROR_WRITE_FAULT;
        }
        if (put == 0) return ERROR_WRITE_FAULT;
        data += put;
        size -= put;
    }
    return 0;
}

}  // namespace dos
