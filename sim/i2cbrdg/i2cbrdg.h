// The USB-to-SPI bridge library: device discovery, bus configuration, IO pins and SPI transfers.
// Our implementation (libi2cbrdg.so) forwards every call to a simulated target's SPI endpoint over
// the Unix socket named by ZT_SIM_SPI_SOCKET.
#pragma once

#include <cstdint>

extern "C" {

typedef long U2C_HANDLE;
#define U2C_INVALID_HANDLE (-1L)

typedef int U2C_RESULT;
#define U2C_SUCCESS 0
#define U2C_BAD_PARAMETER 1
#define U2C_DEVICE_LOST 2      // no such device, the link to it broke, or it stopped answering (1 s)
#define U2C_TRANSFER_FAILED 3  // the transfer itself failed; the device is still there

unsigned U2C_GetDeviceCount(void);
U2C_HANDLE U2C_OpenDevice(unsigned index);
U2C_RESULT U2C_CloseDevice(U2C_HANDLE device);
U2C_RESULT U2C_SpiSetConfig(U2C_HANDLE device, unsigned char clockPolarity, unsigned char clockPhase);
U2C_RESULT U2C_SpiSetFreq(U2C_HANDLE device, unsigned char frequency);
U2C_RESULT U2C_SetIoDirection(U2C_HANDLE device, std::uint32_t value, std::uint32_t mask);
U2C_RESULT U2C_IoWrite(U2C_HANDLE device, std::uint32_t value, std::uint32_t mask);
U2C_RESULT U2C_SpiWrite(U2C_HANDLE device, const unsigned char* bytes, std::uint32_t count);
U2C_RESULT U2C_SpiRead(U2C_HANDLE device, unsigned char* bytes, std::uint32_t count);

}  // extern "C"
