// Stand-in smart-card driver: each reader of the store ("reader <name>
// <present 0/1>") holds one card whose files are "cardfile <reader> <id>
// <kind> <parent> <size> <key> <name> <content>" records. Reads need no
// password; writes and clearing need the verified password key of the master
// file. Test seams: "card-fail <reader> <entry point> <status>" makes that
// entry point answer the status, "card-keepfs <reader>" makes SC_ClearAll
// leave the files in place.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "SealDrivers.h"
#include "SealStore.h"

#define SEALCARD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using SealStore::Record;

constexpr int MASTER_FILE = 0x3F00;
constexpr int MAX_TRIES = 3;

// What a handle points to: the reader's name and this session's state. The card's files stay in
// the store and are loaded again on each call, so two handles on one reader see each other's
// writes but keep their own selection and password state.
struct Card
{
    std::string reader;
    int selected = -1;
    bool verified = false;
};

struct File
{
    int id = 0, kind = 0, parent = 0, size = 0;
    std::vector<unsigned char> key;
    std::string name;
    std::vector<unsigned char> content;
};

// Four lower-case hex digits, the form IdOf reads back: 0x3F00 becomes "3f00". The mask keeps a
// negative id to four digits as well.
std::string HexId(int id)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", id & 0xFFFF);
    return text;
}

// The length is tested first, so b holds two bytes when it is indexed: "3f00" gives 0x3F << 8 | 0,
// or 16128. Other text gives -1, which no stored file can have as its id.
int IdOf(const std::string& text)
{
    std::vector<unsigned char> b;
    return text.size() == 4 && SealStore::FromHex(text, b) ? b[0] << 8 | b[1] : -1;
}

// The reader's state in the store.
struct Reader
{
    std::vector<Record> records;
    bool found = false, present = false, keepFiles = false;
    int tries = 0;
    std::vector<File> files;

    // Makes one pass over the records and picks those whose second field is this reader's name. It
    // appends to files without clearing, so call it on a fresh Reader. True means only that the
    // store was read; whether the reader exists is told by found.
    bool load(const std::string& name)
    {
        if (!SealStore::Load(records))
            return false;
        for (const Record& r : records) {
            if (r.size() < 2 || r[1] != name)
                continue;
            if (r[0] == "reader" && r.size() == 3) {
                found = true;
                present = r[2] == "1";
            } else if (r[0] == "card-keepfs") {
                keepFiles = true;
            } else if (r[0] == "card-tries" && r.size() == 3) {
                // Number answers -1 for unreadable text, which counts as no failed tries.
                tries = std::max(0, SealStore::Number(r[2]));
            } else if (r[0] == "cardfile" && r.size() == 9) {
                File f;
                f.id = IdOf(r[2]);
                f.kind = SealStore::Number(r[3]);
                f.parent = IdOf(r[4]);
                f.size = SealStore::Number(r[5]);
                f.name = r[7] == "-" ? "" : r[7];
                if (f.id < 0 || f.size < 0 || !SealStore::FromHex(r[6], f.key) || !SealStore::FromHex(r[8], f.content))
                    continue;
                // Pads with zeros or cuts so that content is exactly size bytes long. The read and
                // write calls check offsets against size alone and rely on this.
                f.content.resize(static_cast<std::size_t>(f.size));
                files.push_back(f);
            }
        }
        return true;
    }
    // Replaces this reader's file and try-count records with the current fields and carries the
    // other records over, seams and other readers included. It needs a load before it, because it
    // writes the whole store from what load read.
    bool save(const std::string& name)
    {
        std::vector<Record> kept;
        for (const Record& r : records)
            if (!(r.size() >= 2 && r[1] == name && (r[0] == "cardfile" || r[0] == "card-tries")))
                kept.push_back(r);
        kept.push_back({"card-tries", name, std::to_string(tries)});
        for (const File& f : files)
            kept.push_back({"cardfile", name, HexId(f.id), std::to_string(f.kind), HexId(f.parent),
                            std::to_string(f.size), SealStore::ToHex(f.key.data(), f.key.size()),
                            f.name.empty() ? "-" : f.name, SealStore::ToHex(f.content.data(), f.content.size())});
        return SealStore::Save(kept);
    }
    // The first file with that id wins. The pointer leads into the vector, so it holds only until
    // files is changed.
    File* file(int id)
    {
        for (File& f : files)
            if (f.id == id)
                return &f;
        return nullptr;
    }
    // Looks for a seam set for this reader and entry point. No seam gives 0; a status that is not
    // plain digits gives -1, because Number takes no minus sign.
    int failure(const std::string& name, const char* entry) const
    {
        for (const Record& r : records)
            if (r.size() == 4 && r[0] == "card-fail" && r[1] == name && r[2] == entry)
                return SealStore::Number(r[3]);
        return 0;
    }
};

// Loads the card's reader and answers a seam's status, a missing card, or 0.
int Begin(void* handle, const char* entry, Reader& reader, bool needCard = true)
{
    if (!handle)
        return SC_BAD_ARGUMENT;
    const Card& card = *static_cast<Card*>(handle);
    // An unreadable store and an unknown reader give the same answer.
    if (!reader.load(card.reader) || !reader.found)
        return SC_NO_READER;
    // Seams come before the card check, so a test can force a status even with no card in the
    // reader.
    if (const int status = reader.failure(card.reader, entry))
        return status;
    return needCard && !reader.present ? SC_NO_CARD : 0;
}

} // namespace

// On input count is the room in the arrays, on output the number of card types. Without arrays it
// just reports the count. The first name and description buffers must hold 128 characters.
SEALCARD_EXPORT int SC_EnumCardTypes(char** names, char** descriptions, int* count)
{
    if (!count)
        return SC_BAD_ARGUMENT;
    if (names && descriptions && *count >= 1) {
        std::snprintf(names[0], 128, "%s", "SealSoftCard");
        std::snprintf(descriptions[0], 128, "%s", "Software card kept in the store file");
    }
    *count = 1;
    return 0;
}

// Starts a new session on an open handle: the selection and the password state are dropped. No
// card has to be present. The buffer, if given, needs 81 bytes; longer text is cut to fit.
SEALCARD_EXPORT int SC_SetOption(int, void* handle, int option, void* buffer)
{
    Reader reader;
    if (const int status = Begin(handle, "SC_SetOption", reader, false))
        return status;
    Card& card = *static_cast<Card*>(handle);
    if (option != SC_OPTION_SESSION)
        return SC_BAD_ARGUMENT;
    card.selected = -1;
    card.verified = false;
    if (buffer)
        std::snprintf(static_cast<char*>(buffer), 81, "SealSoftCard in %s", card.reader.c_str());
    return 0;
}

SEALCARD_EXPORT int SC_GetOption(int, void* handle, int option, int* value)
{
    Reader reader;
    if (const int status = Begin(handle, "SC_GetOption", reader, false))
        return status;
    if (option != SC_OPTION_PRESENT || !value)
        return SC_BAD_ARGUMENT;
    *value = reader.present ? 1 : 0;
    return 0;
}

SEALCARD_EXPORT int SC_SetOptionsUI(void* argument, int)
{
    // No dialog here: the argument names the reader whose seam answers.
    if (!argument)
        return 0;
    Card card{static_cast<const char*>(argument)};
    Reader reader;
    const int status = Begin(&card, "SC_SetOptionsUI", reader, false);
    // A name the store does not know counts as success here, unlike in the other calls.
    return status == SC_NO_READER ? 0 : status;
}

// The probe on the stack lets Begin check the reader and its seam before a handle exists. Opening
// works on an empty reader. The caller owns the handle and gives it back through SC_Close.
SEALCARD_EXPORT int SC_Open(const char* name, void** handle)
{
    if (!name || !handle)
        return SC_BAD_ARGUMENT;
    Card probe{name};
    Reader reader;
    if (const int status = Begin(&probe, "SC_Open", reader, false))
        return status;
    *handle = new (std::nothrow) Card{name};
    return *handle ? 0 : SC_BAD_ARGUMENT;
}

SEALCARD_EXPORT int SC_Close(void* handle)
{
    delete static_cast<Card*>(handle);
    return 0;
}

// The description is a count byte, then for each file: id (2 bytes), kind (1), size (2), parent
// (2), a length byte with the name, and a length byte with the key. Two-byte numbers have the high
// byte first. No total length is passed, so the caller must supply all the bytes that the count
// and length bytes announce. A card that already has files is refused.
SEALCARD_EXPORT int SC_CreateFileSystem(void* handle, const unsigned char* description)
{
    Reader reader;
    if (const int status = Begin(handle, "SC_CreateFileSystem", reader))
        return status;
    if (!description || !reader.files.empty())
        return SC_FILE_SYSTEM;
    const unsigned char* at = description;
    const int count = *at++;
    std::vector<File> files;
    for (int i = 0; i < count; ++i) {
        File f;
        f.id = at[0] << 8 | at[1];
        f.kind = at[2];
        f.size = at[3] << 8 | at[4];
        f.parent = at[5] << 8 | at[6];
        at += 7;
        const int nameLength = *at++;
        f.name.assign(reinterpret_cast<const char*>(at), static_cast<std::size_t>(nameLength));
        at += nameLength;
        const int keyLength = *at++;
        f.key.assign(at, at + keyLength);
        at += keyLength;
        // A space in the name would split into two fields when the store is read again, and the
        // record would no longer have nine.
        if (f.name.find(' ') != std::string::npos || (f.kind != SC_KIND_FILE && f.kind != SC_KIND_DIRECTORY))
            return SC_FILE_SYSTEM;
        f.content.assign(static_cast<std::size_t>(f.size), 0);
        files.push_back(f);
    }
    // Reached only after the whole description was accepted, so a refused one leaves the card as
    // it was.
    reader.files = files;
    reader.tries = 0;
    return reader.save(static_cast<Card*>(handle)->reader) ? 0 : SC_FILE_SYSTEM;
}

SEALCARD_EXPORT int SC_SelectFile(void* handle, int id)
{
    Reader reader;
    if (const int status = Begin(handle, "SC_SelectFile", reader))
        return status;
    if (!reader.file(id))
        return SC_NO_FILE;
    // The selection lives in the handle and is not saved.
    static_cast<Card*>(handle)->selected = id;
    return 0;
}

// Compares the key with the master file's key. The count of wrong tries is saved in the store, so
// it outlasts the handle and is shared by the handles on that reader.
SEALCARD_EXPORT int SC_VerifyPwd(void* handle, const unsigned char* key, int length)
{
    Reader reader;
    if (const int status = Begin(handle, "SC_VerifyPwd", reader))
        return status;
    Card& card = *static_cast<Card*>(handle);
    const File* master = reader.file(MASTER_FILE);
    if (!master)
        return SC_NO_FILE;
    // Tested before the key, so a blocked card refuses the right key too. From zero, the first two
    // wrong keys answer SC_WRONG_PASSWORD and the third SC_BLOCKED.
    if (reader.tries >= MAX_TRIES)
        return SC_BLOCKED;
    if (!key || length != static_cast<int>(master->key.size()) ||
        std::memcmp(key, master->key.data(), master->key.size()) != 0) {
        ++reader.tries;
        reader.save(card.reader);
        return reader.tries >= MAX_TRIES ? SC_BLOCKED : SC_WRONG_PASSWORD;
    }
    // The store is rewritten only when there is a count to reset.
    if (reader.tries) {
        reader.tries = 0;
        reader.save(card.reader);
    }
    card.verified = true;
    return 0;
}

SEALCARD_EXPORT int SC_ChangePwd(void* handle, const unsigned char* oldKey, int oldLength, const unsigned char* newKey,
                                 int newLength)
{
    // The old key goes through the normal check, so a wrong one here also uses up a try.
    if (const int status = SC_VerifyPwd(handle, oldKey, oldLength))
        return status;
    // Loaded after the check, since the check may have saved a new try count that older data would
    // overwrite.
    Reader reader;
    if (const int status = Begin(handle, "SC_ChangePwd", reader))
        return status;
    if (!newKey || newLength < 0)
        return SC_BAD_ARGUMENT;
    // Files without a key stay without one; the others all take the new key.
    for (File& f : reader.files)
        if (!f.key.empty())
            f.key.assign(newKey, newKey + newLength);
    return reader.save(static_cast<Card*>(handle)->reader) ? 0 : SC_BAD_ARGUMENT;
}

// On input length is the room in the buffer, on output the bytes copied. With a size of 100, an
// offset of 90 and room for 20, it copies 10. An offset equal to the size succeeds with 0 bytes.
SEALCARD_EXPORT int SC_ReadFile(void* handle, int offset, unsigned char* buffer, int* length)
{
    Reader reader;
    if (const int status = Begin(handle, "SC_ReadFile", reader))
        return status;
    // With nothing selected the id is -1, which matches no file.
    const File* f = reader.file(static_cast<Card*>(handle)->selected);
    if (!f || f->kind != SC_KIND_FILE)
        return SC_NOT_SELECTED;
    if (!buffer || !length || *length < 0 || offset < 0 || offset > f->size)
        return SC_OUT_OF_FILE;
    const int n = std::min(*length, f->size - offset);
    std::memcpy(buffer, f->content.data() + offset, static_cast<std::size_t>(n));
    *length = n;
    return 0;
}

SEALCARD_EXPORT int SC_WriteFile(void* handle, int offset, const unsigned char* data, int length)
{
    Reader reader;
    if (const int status = Begin(handle, "SC_WriteFile", reader))
        return status;
    Card& card = *static_cast<Card*>(handle);
    File* f = reader.file(card.selected);
    if (!f || f->kind != SC_KIND_FILE)
        return SC_NOT_SELECTED;
    if (!card.verified)
        return SC_DENIED;
    // Unlike a read, a write that does not fit is refused whole. Comparing with size - offset
    // avoids the overflow that offset + length could cause.
    if (!data || length < 0 || offset < 0 || offset > f->size || length > f->size - offset)
        return SC_OUT_OF_FILE;
    std::memcpy(f->content.data() + offset, data, static_cast<std::size_t>(length));
    return reader.save(card.reader) ? 0 : SC_OUT_OF_FILE;
}

// Ends the session as well: even when the seam keeps the files, the next write needs SC_SelectFile
// and SC_VerifyPwd again.
SEALCARD_EXPORT int SC_ClearAll(void* handle)
{
    Reader reader;
    if (const int status = Begin(handle, "SC_ClearAll", reader))
        return status;
    Card& card = *static_cast<Card*>(handle);
    if (!card.verified)
        return SC_DENIED;
    if (!reader.keepFiles)
        reader.files.clear();
    reader.tries = 0;
    card.selected = -1;
    card.verified = false;
    return reader.save(card.reader) ? 0 : SC_FILE_SYSTEM;
}
