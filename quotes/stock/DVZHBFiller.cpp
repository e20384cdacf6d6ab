/*
 * Downloads the relation archive from the quote server, replaces the local copy and unpacks one
 * entry from it into the data folder. A first request asks for the archive's size in units of 256
 * bytes; further requests then fetch it chunk by chunk into a temporary file, while progress
 * messages go to the main loop. The connection lock is held for the whole download, and the old
 * archive is replaced only after the last chunk has been written.
 */
#include "DVZHBFiller.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "AppPathConstants.h"
#include "AtomicFile.h"
#include "DVTDXTransport.h"
#include "ELThread.h"
#include "FileSystem.h"
#include "FillerRequest.h"
#include "FillerResult.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"
#include "StockProtocol.h"
#include "StockReplies.h"
#include "UnzipFile.h"

namespace {

constexpr std::string_view LogTag = "DVZHBFiller";

// The entry is named without the path constant's leading "/".
const std::wstring RELATION_ENTRY = AppPathConstants::RelationFile.substr(1);

constexpr std::size_t NAME_FIELD_SIZE = 40;
// "zhb.zip" with the bytes the server has always been sent after it.
constexpr char INFO_NAME[] = "zhb.zip\0k.dat";
constexpr char CHUNK_NAME[] = "zhb.zip\0t";
constexpr std::size_t INFO_NAME_AT = 12;
constexpr std::size_t CHUNK_OFFSET_AT = 12;
constexpr std::size_t CHUNK_NAME_AT = 16;
// With the 40-byte name field the requests come to 12 + 40 = 52 and 16 + 40 = 56 bytes.
static_assert(INFO_NAME_AT + NAME_FIELD_SIZE == DVZHBFiller::INFO_REQUEST_SIZE
                  && CHUNK_NAME_AT + NAME_FIELD_SIZE == DVZHBFiller::CHUNK_REQUEST_SIZE,
              "the file name field ends each request");

// The 12 header bytes: 0C, the number, the type bytes, 01, the length twice, the command.
void putHeader(uint8_t* request, uint16_t number, uint8_t type, std::size_t size, uint16_t command)
{
    StockProtocol::RequestHeader header;
    header.number = number;
    header.typeBytes[0] = type;
    // The length leaves out the first 10 bytes: 42 for the 52-byte request, 46 for the 56-byte
    // one. A size under 10 would wrap around.
    header.length = static_cast<uint16_t>(size - 10);
    header.command = command;
    StockProtocol::EncodeRequestHeader(header, request);
}

} // namespace

DVZHBFiller::DVZHBFiller(ELThread* mainLoop, DVTDXTransport* transport, std::wstring appDir)
    : DVFillerAtStart(mainLoop, transport), m_appDir(std::move(appDir))
{
}

DVZHBFiller::~DVZHBFiller() = default;

void DVZHBFiller::PostAllSteps() { postSteps(0, STEP_COUNT); }

// Takes the number of steps already posted and returns the new number. Messages count from 1, so
// postSteps(0, 1) posts step 1 and returns 1. The cap at STEP_COUNT keeps a caller from posting
// more steps than the main loop is to count.
int DVZHBFiller::postSteps(int posted, int upTo)
{
    for (; posted < std::min(upTo, STEP_COUNT); ++posted)
        m_mainLoop->PostMessage(INIT_ZHB_STEP, posted + 1, nullptr);
    return posted;
}

int DVZHBFiller::Fill(uint16_t counter)
{
    ELLOG_DEBUG("Fill relation archive");
    const std::wstring folder = m_appDir + AppPathConstants::DataFolder;
    const std::wstring archive = folder + AppPathConstants::ZHBPackageFile;
    try {
        FileSystem::CreateDirectories(folder);
    } catch (const std::filesystem::filesystem_error& e) {
        ELLOG_ERROR("Cannot create " << FileSystem::nativePath(folder) << ": " << e.what());
        return FILLER_FILE_ERROR;
    }
    // Opened before the lock is taken, so a folder that cannot be written costs no traffic.
    AtomicFile file(FileSystem::nativePath(archive));
    std::error_code ec;
    if (!file.Open(ec)) {
        ELLOG_ERROR("Cannot write the relation archive in " << FileSystem::nativePath(folder) << ": " << ec.message());
        return FILLER_FILE_ERROR;
    }
    m_startupCounter = counter;
    // Held across all chunks so that no other request gets between them; download therefore uses
    // ExchangeHeld, which relies on the lock being taken already.
    if (!m_transport->Lock(__FILE__, __LINE__))
        return FILLER_CONNECTION_FAILED;
    const int result = download(file);
    m_transport->Unlock(__FILE__, __LINE__);
    if (result != FILLER_DONE)
        return result;  // the temporary file goes, the previous archive stays

    // The commit has to come before the unpacking, which opens the archive under its final name.
    // If the unpacking fails, the new archive is already in place.
    if (!file.Commit(ec)) {
        ELLOG_ERROR("Cannot replace " << FileSystem::nativePath(archive) << ": " << ec.message());
        return FILLER_FILE_ERROR;
    }
    return UnzipFile(archive, RELATION_ENTRY, folder) ? FILLER_DONE : FILLER_FILE_ERROR;
}

int DVZHBFiller::download(AtomicFile& file)
{
    std::memset(m_request, 0, sizeof(m_request));
    // Each request takes the next number: starting from 7, the size request is 7 and the first
    // chunk 8.
    putHeader(m_request, m_startupCounter++, 0x79, INFO_REQUEST_SIZE, StockProtocol::CMD_FILE_INFO);
    std::memcpy(m_request + INFO_NAME_AT, INFO_NAME, sizeof(INFO_NAME));
    if (const int result = ExchangeHeld(m_request, INFO_REQUEST_SIZE, "DVZHBFiller::Fill()"); result != FILLER_DONE)
        return result;
    uint16_t units = 0;
    if (!StockReplies::ParseFileInfoReply(m_reply.data(), m_replyLength, units))
        return FILLER_BAD_REPLY;

    // Archives under five units would make a step of none.
    const int step = std::max(1, units / STEP_COUNT);
    int posted = 0;
    // The bound is inclusive, so even a size of 0 units asks for one chunk, and when units is a
    // multiple of CHUNK_UNITS a last request starts exactly at units * 256.
    for (int k = 0; k <= units; k += CHUNK_UNITS) {
        std::memset(m_request, 0, sizeof(m_request));
        putHeader(m_request, m_startupCounter++, 0x7A, CHUNK_REQUEST_SIZE, StockProtocol::CMD_FILE_CONTENT);
        // Units become a byte offset: k = 3 gives 768. The largest 16-bit size gives 16,776,960,
        // well within 32 bits.
        FillerRequest::PutLe32(m_request + CHUNK_OFFSET_AT, static_cast<uint32_t>(k) * 256u);
        std::memcpy(m_request + CHUNK_NAME_AT, CHUNK_NAME, sizeof(CHUNK_NAME));
        if (const int result = ExchangeHeld(m_request, CHUNK_REQUEST_SIZE, "DVZHBFiller::Fill()");
            result != FILLER_DONE)
            return result;
        const uint8_t* data = nullptr;
        std::error_code ec;
        std::size_t size = 0;
        if (!StockReplies::ParseFileChunkReply(m_reply.data(), m_replyLength, data, size))
            return FILLER_BAD_REPLY;
        // An empty chunk is accepted and writes nothing, as can happen at the inclusive end of the
        // loop.
        if (size > 0 && !file.Write(data, size, ec)) {
            ELLOG_ERROR("Cannot write the relation archive: " << ec.message());
            return FILLER_FILE_ERROR;
        }
        // Posts at most one step per chunk. With 52 units and five steps, step is 10 and the first
        // message goes out once k reaches 10.
        if (k / step > posted)
            posted = postSteps(posted, posted + 1);
    }
    // Posts whatever the loop left over, so a successful download reports every step however few
    // chunks it took.
    postSteps(posted, STEP_COUNT);
    return FILLER_DONE;
}
