/*
 * Finds the quickest quote server, logs in to it over two ports in turn, then carries request
 * frames out and multi-packet replies in. Connect gathers timed results through OnSpeedTested and
 * tries them in order with ConnectTo; Login must follow, since it sends its first step on that
 * connection and reconnects to the same host for the rest. Incoming bytes pass from the socket
 * through readExactly to the packet receivers, and ReceivePackage joins their bodies. Sending and
 * receiving share m_connected: they throw when it is clear, and a failure on a live connection
 * goes through markLost.
 */
#include "DVZoruTransport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include <strings.h>

#include "DecompressBlock.h"
#include "ELException.h"
#include "ELThread.h"
#include "FuturesProtocol.h"
#include "FillerRequest.h"
#include "FuturesQuoteConfig.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"
#include "SocketClient.h"
#include "SocketSpeedTester.h"

namespace {

constexpr std::string_view LogTag = "DVZoruTransport";

using namespace FuturesProtocol;
using FillerRequest::PutLe16;
using FillerRequest::PutLe32;

constexpr int LOCK_TIMEOUT_MS = 30000;
constexpr unsigned SPEED_TEST_WAIT_MS = 2000;
constexpr const char* CLASS_NAME = "DVZoruTransport";
// Bytes received ahead of the packet being read.
constexpr std::size_t INBOX_SIZE = 131072;

// Login bodies: the account fields, the step number, and step 2's fixed values.
constexpr std::size_t NAME_FIELD = 16;
// The fields lie back to back: the password takes body bytes 16 to 27, the step number 28 and 29,
// and the words start at 30.
constexpr std::size_t PASSWORD_OFFSET = 16;
constexpr std::size_t PASSWORD_FIELD = 12;
constexpr std::size_t STEP_OFFSET = 28;
constexpr std::size_t WORDS_OFFSET = 30;
constexpr std::size_t VALUE1_OFFSET = 126;
constexpr std::size_t VALUE2_OFFSET = 138;
constexpr std::size_t ECHO_OFFSET = 142;
constexpr std::size_t ECHO_SOURCE = 128;  // in step 1's reply packet, from its first header byte
constexpr std::size_t ECHO_SIZE = 4;
constexpr std::size_t STEP1_BODY = 64;
constexpr std::size_t STEP2_BODY = 160;
constexpr std::size_t FILE_BODY = 38;
constexpr std::size_t FILE_NAME_FIELD = 32;

// Accepts bytes 0x20 to 0x7E. A byte of 0x80 or more fails whether char is signed (negative, below
// 0x20) or unsigned (above 0x7E). Empty text passes.
bool isAsciiField(const std::string& text, std::size_t maxLength)
{
    if (text.size() > maxLength)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The zero fill matters: callers write only the bytes they have, and the rest of each field goes
// out as zeros. The header carries the body length alone, so a 64-byte body gives a 74-byte frame.
std::vector<uint8_t> frame(uint8_t type, std::size_t bodyLength)
{
    std::vector<uint8_t> bytes(HEADER_SIZE + bodyLength, 0);
    PutRequestHeader(bytes.data(), type, static_cast<uint32_t>(bodyLength));
    return bytes;
}

// The name is copied without a length check and must fit its 32 bytes; the 6 tail bytes then fill
// the body to exactly 38.
std::vector<uint8_t> fileFrame(const char* name, std::array<uint8_t, 6> tail)
{
    std::vector<uint8_t> bytes = frame(TYPE_FILE, FILE_BODY);
    std::memcpy(bytes.data() + HEADER_SIZE, name, std::strlen(name));
    std::memcpy(bytes.data() + HEADER_SIZE + FILE_NAME_FIELD, tail.data(), tail.size());
    return bytes;
}

// The account fields of steps 1 and 2.
void putAccount(std::vector<uint8_t>& bytes, const FuturesLogin& login, uint16_t step)
{
    // Nothing is checked here, so the caller must have tested both lengths: a longer name would
    // run into the password, a longer password into the step number.
    uint8_t* body = bytes.data() + HEADER_SIZE;
    std::memcpy(body, login.name.data(), login.name.size());
    std::memcpy(body + PASSWORD_OFFSET, login.password.data(), login.password.size());
    PutLe16(body + STEP_OFFSET, step);
}

// explicit_bzero is not optimized away, as a plain memset of a buffer about to be freed could be.
void wipe(std::vector<uint8_t>& bytes) { explicit_bzero(bytes.data(), bytes.size()); }

ELException loginError(const std::string& text) { return ELException(CLASS_NAME, "Login", "", 0, text); }

} // namespace

bool operator<(const ServerSpeedResult& a, const ServerSpeedResult& b)
{
    // The index settles ties, so equal times keep the configured order: 40 ms at index 2, 25 ms at
    // index 1 and 40 ms at index 0 sort as 1, 0, 2.
    if (a.connectTime != b.connectTime)
        return a.connectTime < b.connectTime;
    return a.index < b.index;
}

// The work buffers get their full size once and are reused for every packet. receivePacketTo
// relies on m_packet holding PACKET_BUFFER_SIZE bytes.
DVZoruTransport::DVZoruTransport(ELThread* owner, FuturesQuoteConfig* config)
    : m_owner(owner),
      m_config(config),
      m_socket(std::make_unique<SocketClient>()),
      m_choicePort(CHOICE_PORT),
      m_requestPort(REQUEST_PORT),
      m_context(std::make_unique<DecompressContext>()),
      m_packet(PACKET_BUFFER_SIZE),
      m_decompressed(DECOMPRESS_OUTPUT_SIZE),
      m_inbox(INBOX_SIZE)
{
}

// Defined here because the header only forward-declares SocketClient and DecompressContext, and
// unique_ptr needs the complete types to delete them.
DVZoruTransport::~DVZoruTransport() = default;

void DVZoruTransport::SetPorts(int choicePort, int requestPort)
{
    // An open connection is not touched: the choice port is read at the next Connect, the request
    // port when Login reconnects.
    m_choicePort.store(choicePort);
    m_requestPort.store(requestPort);
}

std::string DVZoruTransport::GetCurrentHost() const
{
    std::lock_guard<std::mutex> lock(m_hostMutex);
    return m_currentHost;
}

bool DVZoruTransport::Connect()
{
    const std::list<std::string> servers = m_config ? m_config->GetFurServers() : std::list<std::string>();
    if (servers.empty()) {
        ELLOG_ERROR("No servers in global config holder!");
        return false;
    }
    {
        std::lock_guard<TimedMutex> lock(m_resultLock);
        m_results.clear();
    }
    // Read once, so the race and the connects after it use the same port even if SetPorts runs in
    // between.
    const int port = m_choicePort.load();
    RaceConnects(servers, port, "JS", SPEED_TEST_WAIT_MS, [this](SocketSpeedTester* t) { OnSpeedTested(t); },
                 m_speedClock);

    const bool locked = m_resultLock.try_lock_for(std::chrono::milliseconds(LOCK_TIMEOUT_MS));
    if (!locked)
        ELLOG_ERROR("DeadLock!");
    std::list<ServerSpeedResult> results = m_results;
    if (locked)
        m_resultLock.unlock();
    if (results.empty())
        return false;
    results.sort();
    for (const ServerSpeedResult& result : results) {
        // Set before the attempt, so the config names the server being tried, and after a run of
        // failures the last one tried.
        if (m_config)
            m_config->SetCurFurServer(result.host);
        if (ConnectTo(result.host, port))
            return true;
    }
    return false;
}

void DVZoruTransport::OnSpeedTested(SocketSpeedTester* tester)
{
    ServerSpeedResult result;
    result.index = tester->GetTag();
    result.host = tester->GetHost();
    result.port = tester->GetPort();
    result.connectTime = tester->GetDuration();
    std::lock_guard<TimedMutex> lock(m_resultLock);
    m_results.push_back(result);
}

bool DVZoruTransport::ConnectTo(const std::string& host, int port)
{
    ELLOG_INFO("Connected to server JS(" << host << ")");
    // Bytes of an earlier connection are not this one's.
    m_inboxStart = m_inboxEnd = 0;
    const int rc = m_socket->Connect(host, static_cast<unsigned>(port));
    {
        // Recorded whether or not the connect worked; Disconnect leaves it alone, which is how
        // Login can still ask for the host after closing.
        std::lock_guard<std::mutex> lock(m_hostMutex);
        m_currentHost = host;
    }
    if (rc == 0) {
        m_connected.store(true);
        return true;
    }
    ELLOG_ERROR("Connect to server JS host " << host << " failed!");
    m_socket->Close();
    m_connected.store(false);
    return false;
}

void DVZoruTransport::loginFailed(const char* why)
{
    ELLOG_ERROR("Futures login refused: " << why);
    Disconnect();
}

bool DVZoruTransport::Login()
{
    FuturesLogin login = m_config ? m_config->GetFuturesLogin() : FuturesLogin();
    // One byte less than each field keeps a zero after the text: at most 15 characters of name and
    // 11 of password.
    const bool usable = login.wellFormed && isAsciiField(login.name, NAME_FIELD - 1)
                        && isAsciiField(login.password, PASSWORD_FIELD - 1);
    std::vector<uint8_t> step1 = frame(TYPE_LOGIN_1, STEP1_BODY);
    std::vector<uint8_t> step2 = frame(TYPE_LOGIN_2, STEP2_BODY);
    if (usable) {
        putAccount(step1, login, 1);
        putAccount(step2, login, 2);
        uint8_t* body = step2.data() + HEADER_SIZE;
        for (std::size_t i = 0; i < FuturesLogin::WORD_COUNT; ++i)
            PutLe16(body + WORDS_OFFSET + 2 * i, login.words[i]);
        PutLe32(body + VALUE1_OFFSET, login.value1);
        PutLe32(body + VALUE2_OFFSET, login.value2);
    }
    // Done before the check below, so a refused login clears this copy of the password too.
    explicit_bzero(login.password.data(), login.password.size());
    if (!usable) {
        loginFailed("the login values are missing parts, too long for their fields or not printable ASCII");
        return false;
    }
    // Both frames hold the password: wiped on every path out.
    struct Wipe
    {
        std::vector<uint8_t>& a;
        std::vector<uint8_t>& b;
        ~Wipe()
        {
            wipe(a);
            wipe(b);
        }
    } wipeFrames{step1, step2};

    std::vector<uint8_t> reply(LOGIN_BUFFER_SIZE);
    try {
        Send(step1.data(), step1.size());
        wipe(step1);
        const int got = ReceivePacket(reply.data(), reply.size());
        // The four echoed bytes end at 132, so a shorter reply does not contain them; the buffer's
        // zeroed rest would otherwise be sent as the echo.
        if (static_cast<std::size_t>(got) < ECHO_SOURCE + ECHO_SIZE)
            throw loginError("Login reply of " + std::to_string(got) + " bytes is shorter than "
                             + std::to_string(ECHO_SOURCE + ECHO_SIZE));
        // Reply bytes 128 to 131 go to body offset 142 of step 2, which is byte 152 of its frame.
        // Step 2 can therefore not be sent before step 1 is answered.
        std::memcpy(step2.data() + HEADER_SIZE + ECHO_OFFSET, reply.data() + ECHO_SOURCE, ECHO_SIZE);
        if (m_owner)
            m_owner->PostMessage(INIT_FUTURE_TRANSPORT_STEP, 1, nullptr);
    } catch (ELException& e) {
        Disconnect();
        ELLOG_ERROR(e);
        return false;
    }

    // Step 1 belongs to the choice port, the other four to the request port, so the connection is
    // changed here. ConnectTo also empties the inbox.
    Disconnect();
    // Not tested here: a failed connect makes the next send throw.
    ConnectTo(GetCurrentHost(), m_requestPort.load());
    try {
        const std::vector<uint8_t> step3 = frame(TYPE_LOGIN_3, 4);
        const std::vector<uint8_t> step4 = fileFrame("MKINFO.CFG", {0x96, 0x69, 0xB1, 0xDE, 0x32, 0x01});
        const std::vector<uint8_t> step5 = fileFrame("SYSTIME.DAT", {0x28, 0x61, 0xB1, 0xDE, 0x32, 0x01});
        const std::vector<uint8_t>* steps[] = {&step2, &step3, &step4, &step5};
        int number = 2;
        for (const std::vector<uint8_t>* step : steps) {
            Send(step->data(), step->size());
            // Wiped as soon as it is sent, so the password does not stay in memory through the
            // remaining exchanges.
            if (step == &step2)
                wipe(step2);
            // The content of these replies is not looked at: a packet that arrives and fits the
            // buffer completes the step.
            ReceivePacket(reply.data(), reply.size());
            if (m_owner)
                m_owner->PostMessage(INIT_FUTURE_TRANSPORT_STEP, number, nullptr);
            ++number;
        }
    } catch (ELException& e) {
        Disconnect();
        ELLOG_ERROR(e);
        return false;
    }
    return true;
}

void DVZoruTransport::Disconnect()
{
    m_socket->Close();
    m_connected.store(false);
}

void DVZoruTransport::markLost()
{
    // exchange hands back the old value, so if a sender and the reader fail together only one sees
    // true. It also lets ReceivePackage call this again after receivePacket already did.
    if (m_connected.exchange(false))
        m_connectionLost();
}

void DVZoruTransport::Send(const uint8_t* data, std::size_t length)
{
    if (!m_connected.load())
        EL_THROW_POSITION();
    try {
        // The lock ends with the try block, before markLost runs, so a connection-lost slot is not
        // called with the send mutex held.
        std::lock_guard<std::mutex> whole(m_sendMutex);
        m_socket->Send(reinterpret_cast<const char*>(data), static_cast<int>(length));
    } catch (ELException& e) {
        markLost();
        EL_RETHROW_POSITION(e);
    }
}

int DVZoruTransport::WaitReadable()
{
    if (!m_connected.load())
        EL_THROW_POSITION();
    // Bytes already taken from the socket no longer show there; without this test a packet waiting
    // in the inbox could go unnoticed.
    if (m_inboxStart < m_inboxEnd)
        return 1;
    try {
        return m_socket->WaitReadable();
    } catch (ELException& e) {
        markLost();
        EL_RETHROW_POSITION(e);
    }
}

void DVZoruTransport::readExactly(uint8_t* buffer, std::size_t length)
{
    while (length > 0) {
        if (m_inboxStart == m_inboxEnd) {
            m_inboxStart = m_inboxEnd = 0;
            char* into = reinterpret_cast<char*>(m_inbox.data());
            // A large read goes straight to its place; small ones take what
            // the socket holds, so a reply of many packets needs few receives.
            if (length >= m_inbox.size() / 2) {
                const int got = m_socket->Receive(reinterpret_cast<char*>(buffer), static_cast<int>(length), false);
                buffer += got;
                length -= static_cast<std::size_t>(got);
                continue;
            }
            // May bring in more than was asked for, even several packets; what is left over serves
            // the next calls.
            m_inboxEnd = static_cast<std::size_t>(m_socket->Receive(into, static_cast<int>(m_inbox.size()), false));
        }
        const std::size_t take = std::min(length, m_inboxEnd - m_inboxStart);
        std::memcpy(buffer, m_inbox.data() + m_inboxStart, take);
        m_inboxStart += take;
        buffer += take;
        length -= take;
    }
}

std::size_t DVZoruTransport::receivePacket(uint8_t* buffer, std::size_t capacity)
{
    if (!m_connected.load())
        EL_THROW_POSITION();
    try {
        if (capacity < HEADER_SIZE)
            EL_THROW_POSITION();
        readExactly(buffer, HEADER_SIZE);
        // The length is little-endian: bytes 0x34 0x12 give a body of 4660 and a packet of 4670
        // bytes.
        const std::size_t body = buffer[LENGTH_OFFSET] | (static_cast<std::size_t>(buffer[LENGTH_OFFSET + 1]) << 8);
        if (HEADER_SIZE + body > capacity) {
            ELLOG_ERROR("Packet of " << HEADER_SIZE + body << " bytes is larger than the buffer of " << capacity);
            // The body is still unread, so the stream has lost its packet boundary; the catch
            // below marks the connection lost.
            EL_THROW_POSITION();
        }
        readExactly(buffer + HEADER_SIZE, body);
        return HEADER_SIZE + body;
    } catch (ELException& e) {
        markLost();
        EL_RETHROW_POSITION(e);
    }
}

std::size_t DVZoruTransport::receivePacketTo(uint8_t* header, uint8_t* place, std::size_t room)
{
    if (!m_connected.load())
        EL_THROW_POSITION();
    try {
        readExactly(header, HEADER_SIZE);
        const std::size_t body = header[LENGTH_OFFSET] | (static_cast<std::size_t>(header[LENGTH_OFFSET + 1]) << 8);
        if (HEADER_SIZE + body > PACKET_BUFFER_SIZE) {
            ELLOG_ERROR("Packet of " << HEADER_SIZE + body << " bytes is larger than the buffer of "
                                     << PACKET_BUFFER_SIZE);
            EL_THROW_POSITION();
        }
        // The choice depends on body <= room alone, and ReceivePackage repeats that comparison to
        // find the body; change both together.
        readExactly(body <= room ? place : header + HEADER_SIZE, body);
        return HEADER_SIZE + body;
    } catch (ELException& e) {
        markLost();
        EL_RETHROW_POSITION(e);
    }
}

int DVZoruTransport::ReceivePacket(uint8_t* buffer, std::size_t capacity)
{
    std::memset(buffer, 0, capacity);
    return static_cast<int>(receivePacket(buffer, capacity));
}

int DVZoruTransport::ReceivePackage(uint8_t* data, std::size_t capacity, std::vector<FuturesChunk>& chunks,
                                    uint8_t& type)
{
    type = 0;
    chunks.clear();
    if (!m_connected.load())
        EL_THROW_POSITION();
    try {
        std::size_t got = receivePacket(m_packet.data(), m_packet.size());
        if (got < MIN_REPLY_PACKET)
            return 0;
        // Type and count are taken from the first packet only and kept here, because later headers
        // overwrite m_packet.
        const uint8_t replyType = m_packet[TYPE_OFFSET];
        // A count of 0 is one packet, as 1 is.
        unsigned remaining = m_packet[COUNT_OFFSET] | (static_cast<unsigned>(m_packet[COUNT_OFFSET + 1]) << 8);
        const uint8_t* body = m_packet.data() + HEADER_SIZE;
        std::size_t total = 0;
        for (;;) {
            std::size_t length = got - HEADER_SIZE;
            uint8_t* const at = data + total;
            if (IsCompressedBlock(body, length)) {
                std::size_t decompressed = 0;
                const int rc = DecompressBlock(*m_context, body, length, m_decompressed.data(),
                                               m_decompressed.size(), decompressed);
                if (rc != DECOMPRESS_OK) {
                    ELLOG_ERROR("Compressed packet body of " << length << " bytes does not decompress, result "
                                                             << rc);
                    EL_THROW_POSITION();
                }
                // The block's last byte is not data; an empty block is an empty chunk.
                body = m_decompressed.data();
                length = decompressed > 0 ? decompressed - 1 : 0;
            }
            // total never exceeds capacity, so the subtraction cannot wrap.
            if (length > capacity - total) {
                ELLOG_ERROR("Reply data of more than " << capacity << " bytes does not fit");
                EL_THROW_POSITION();
            }
            // A raw later packet already lies in its place and is not copied; the first packet and
            // decompressed bodies come from other buffers.
            if (body != at && length > 0)
                std::memcpy(at, body, length);
            chunks.push_back({at, length});
            total += length;
            // With a count of 3, remaining is 3, 2 and 1 after the successive packets, and the
            // loop ends on the third.
            if (remaining <= 1)
                break;
            --remaining;
            // A raw body goes straight to its place in the data; one that
            // turns out compressed is decompressed from there.
            got = receivePacketTo(m_packet.data(), data + total, capacity - total);
            body = got - HEADER_SIZE <= capacity - total ? data + total : m_packet.data() + HEADER_SIZE;
        }
        type = replyType;
        return static_cast<int>(total);
    } catch (ELException& e) {
        // Chunks gathered before the failure describe an incomplete reply, so none are handed out.
        chunks.clear();
        type = 0;
        markLost();
        EL_RETHROW_POSITION(e);
    }
}

boost::signals2::connection DVZoruTransport::ConnectConnectionLost(const std::function<void()>& slot)
{
    return m_connectionLost.connect(slot);
}
