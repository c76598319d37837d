/*
 * Gives calls two ways to report an outcome: unsigned Win32 codes, where 0 means success, and
 * signed HRESULTs, where the sign bit means failure. HRESULT_FROM_WIN32 carries a code from the
 * first family to the second, and SUCCEEDED and FAILED read only the second. The header needs
 * nothing but <cstdint>, because windows.h includes it before defining DWORD and the other
 * aliases.
 */
#pragma once
// Result codes of the simulated machine: Win32 errors and HRESULTs with their
// Windows values.
#include <cstdint>

using HRESULT = std::int32_t;

// Tests the sign only, so S_FALSE (1) also succeeds. A raw Win32 error such as 5 is positive and
// would pass too; convert it first.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr std::uint32_t ERROR_SUCCESS = 0;
constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
constexpr std::uint32_t ERROR_OUTOFMEMORY = 14;
constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr std::uint32_t ERROR_BAD_NETPATH = 53;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr std::uint32_t ERROR_INVALID_NAME = 123;
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr std::uint32_t WAIT_TIMEOUT = 258;
constexpr std::uint32_t ERROR_MR_MID_NOT_FOUND = 317;
constexpr std::uint32_t ERROR_OPERATION_ABORTED = 995;
constexpr std::uint32_t ERROR_IO_INCOMPLETE = 996;
constexpr std::uint32_t ERROR_IO_PENDING = 997;
constexpr std::uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr std::uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr std::uint32_t ERROR_INVALID_FLAGS = 1004;
constexpr std::uint32_t ERROR_NOT_FOUND = 1168;
constexpr std::uint32_t ERROR_NO_SUCH_LOGON_SESSION = 1312;

// Zero and values with the top bit set pass through unchanged, so converting an HRESULT failure
// twice is harmless. A positive code keeps its low 16 bits under 0x80070000: 1168 is 0x490 and
// becomes 0x80070490, which is E_NOTFOUND.
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t error) {
    return static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error)
                                            : static_cast<HRESULT>((error & 0x0000FFFFu) | 0x80070000u);
}

// The constants exceed the int32_t range, so the cast reinterprets them as negative: 0x80004005
// becomes -2147467259, which FAILED recognises.
#define NIVRA_HR(value) static_cast<HRESULT>(static_cast<std::uint32_t>(value))

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = NIVRA_HR(0x80004001u);
constexpr HRESULT E_NOINTERFACE = NIVRA_HR(0x80004002u);
constexpr HRESULT E_POINTER = NIVRA_HR(0x80004003u);
constexpr HRESULT E_ABORT = NIVRA_HR(0x80004004u);
constexpr HRESULT E_FAIL = NIVRA_HR(0x80004005u);
constexpr HRESULT E_UNEXPECTED = NIVRA_HR(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = NIVRA_HR(0x80070005u);
constexpr HRESULT E_HANDLE = NIVRA_HR(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = NIVRA_HR(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = NIVRA_HR(0x80070057u);
constexpr HRESULT E_NOTFOUND = NIVRA_HR(0x80070490u);
constexpr HRESULT RPC_E_CHANGED_MODE = NIVRA_HR(0x80010106u);
constexpr HRESULT CO_E_NOTINITIALIZED = NIVRA_HR(0x800401F0u);
constexpr HRESULT REGDB_E_CLASSNOTREG = NIVRA_HR(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = NIVRA_HR(0x80040110u);
constexpr HRESULT STG_E_ACCESSDENIED = NIVRA_HR(0x80030005u);
constexpr HRESULT MF_E_SHUTDOWN = NIVRA_HR(0xC00D3E85u);
constexpr HRESULT MF_E_NOT_FOUND = NIVRA_HR(0xC00D36D5u);
constexpr HRESULT MF_E_INVALIDREQUEST = NIVRA_HR(0xC00D36B2u);
