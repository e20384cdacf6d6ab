#pragma once
// The driver back-ends' tables and the device object, shared by the device
// calls and the smart-card commands.

#include "SealDrivers.h"

struct SKDevice;

namespace SealDevice {

struct CardDriver
{
    bool loaded = false;
    SC_EnumCardTypes_t enumCardTypes = nullptr;
    SC_SetOption_t setOption = nullptr;
    SC_GetOption_t getOption = nullptr;
    SC_SetOptionsUI_t setOptionsUI = nullptr;
    SC_Open_t open = nullptr;
    SC_Close_t close = nullptr;
    SC_CreateFileSystem_t createFileSystem = nullptr;
    SC_SelectFile_t selectFile = nullptr;
    SC_VerifyPwd_t verifyPwd = nullptr;
    SC_ChangePwd_t changePwd = nullptr;
    SC_ReadFile_t readFile = nullptr;
    SC_WriteFile_t writeFile = nullptr;
    SC_ClearAll_t clearAll = nullptr;
};

// Null while the smart-card driver is not loaded.
const CardDriver* Card();

// The seven smart-card commands behind devCommand on a type-1 device.
int CardCommand(int command, void* argument);

} // namespace SealDevice

#include <string>
#include <vector>

#include "SealFormsInternal.h"

namespace SealDevice {

// The card readers, on the bytes of whole card files (outside bytes): the
// certificates (offset and length into the file) and label of file 0x2002 for
// a card type, and the key block of file 0x2001 (both forms). -1502 for a
// layout they cannot hold, -1515 for a card type not in the table.
struct FileSpan
{
    std::size_t offset;
    std::size_t length;
};
int ReadCertificateList(int cardType, const unsigned char* file, std::size_t size, std::vector<FileSpan>& certificates,
                        std::string* label);
int ReadKeyBlock(const unsigned char* file, std::size_t size, SealForms::SecretBytes& keyBlock);
// The PrivateKeyInfo in a key block (-1502 for another header, -1503 when it does not decrypt).
int OpenKeyBlock(const SealForms::SecretBytes& keyBlock, const char* password, SealForms::SecretBytes& plain);

// What the last load of each driver answered (service, card, token): 0,
// -1220, -1221 or the token driver's init status.
struct LoadCodes
{
    int service, card, token;
};
LoadCodes LastLoadCodes();

// Test seam: the salt of the next card writes (null: random again).
void SetCardSaltForTest(const unsigned char* salt);

} // namespace SealDevice
