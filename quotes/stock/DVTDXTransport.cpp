/*
 * Keeps one connection to a stock quote server: times the configured hosts, logs in at the best
 * one that accepts, then carries requests out and reply frames back. ConnectBestServer sorts the
 * timings gathered by OnSpeedTestResult and passes the hosts in turn to ConnectServer, which runs
 * sendLogin under the connection lock. Send and Receive hold the I/O mutex for a single call, so a
 * caller that must pair a request with its reply holds Lock around both. A failure inside either
 * one clears the connected flag and raises the connection error signal, except for a body that
 * does not unpack.
 */
#include "DVTDXTransport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "ByteReader.h"
#include "ELException.h"
#include "ELThread.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"
#include "SocketClient.h"
#include "SocketSpeedTester.h"
#include "StockProtocol.h"
#include "StockQuoteConfig.h"
#include "ZlibFunctions.h"

namespace {

constexpr std::string_view LogTag = "DVTDXTransport";

using namespace StockProtocol;

// Serves twice: as the initial timeout of the connection lock and as the fixed wait for the speed
// test results.
constexpr int LOCK_TIMEOUT_MS = 30000;
constexpr unsigned SPEED_TEST_WAIT_MS = 2000;
constexpr int FORMAT_ERROR_CODE = 5;  // as the fillers' result for a reply that does not decode
constexpr const char* CLASS_NAME = "DVTDXTransport";

// The trade date of a login is believed only inside this range.
constexpr uint32_t FIRST_TRADE_DATE = 19900101;
constexpr uint32_t LAST_TRADE_DATE = 20991231;
// Counted from the start of the frame, header included. With the four date bytes the reply must
// hold at least 70 bytes, or the date stays 0 and the login is refused.
constexpr std::size_t TRADE_DATE_OFFSET = 66;  // in the reply to the second packet

// The last byte of each field stays zero, so a name has at most 12 characters and a password at
// most 16. Together the fields make the 30-byte body of the first packet.
constexpr std::size_t LOGIN_NAME_FIELD = 13;
constexpr std::size_t LOGIN_PASSWORD_FIELD = 17;

// One packet of a login sequence: its 12-byte header, its body (the first
// packet's body is the account, built at run time) and the start-up step it
// reports, 0 for none.
struct LoginPacket
{
    std::array<uint8_t, REQUEST_HEADER_SIZE> header;
    std::vector<uint8_t> body;
    int step;
};

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> list) { return std::vector<uint8_t>(list); }

// A file name followed by the fixed tail the server expects, 40 bytes in all.
std::vector<uint8_t> fileInfoBody(const char* name, std::initializer_list<uint8_t> tail)
{
    std::vector<uint8_t> body(name, name + std::strlen(name));
    body.insert(body.end(), tail);
    // Pads with zeros, and would cut a longer body without notice. A 19-character name with an
    // 11-byte tail makes 30 bytes, so 10 zeros follow.
    body.resize(40, 0);
    return body;
}

// Packets go out in list order, and sendLogin relies on two positions: the first gets the account
// as its body, the second brings the trade date. Three of the ten packets report no step, so this
// sequence ends at step 7 just as the short one does.
const std::vector<LoginPacket>& extendedSequence()
{
    // Built once, on the first call, and shared unchanged by later logins. The account is
    // therefore left out: it would stay in memory as long as the program runs.
    static const std::vector<LoginPacket> packets = {
        {{0x0C, 0x01, 0x18, 0x7B, 0x00, 0x01, 0x20, 0x00, 0x20, 0x00, 0x1E, 0x00}, {}, 1},
        {{0x0C, 0x02, 0x18, 0x93, 0x00, 0x01, 0x03, 0x00, 0x03, 0x00, 0x0D, 0x00}, bytes({0x1E}), 2},
        {{0x0C, 0x03, 0x18, 0x99, 0x00, 0x01, 0x20, 0x00, 0x20, 0x00, 0xDB, 0x0F},
         bytes({0xCD, 0xA8, 0xB4, 0xEF, 0xD0, 0xC5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x66, 0x66, 0x12, 0x41,
                0x04, 0x54, 0x06, 0x6A, 0x79, 0x65, 0x78, 0x70, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}),
         3},
        {{0x0C, 0x04, 0x18, 0x69, 0x00, 0x01, 0x2A, 0x00, 0x2A, 0x00, 0xC5, 0x02},
         fileInfoBody("customcfg_jyexp.zip", {0x00, 0x65, 0x78, 0x70, 0, 0, 0, 0, 0, 0, 0x02}), 4},
        {{0x0C, 0x05, 0x18, 0x69, 0x00, 0x01, 0x2A, 0x00, 0x2A, 0x00, 0xC5, 0x02},
         fileInfoBody("xml/tend_std.xml", {0x00, 0x69, 0x70, 0x00, 0x65, 0x78, 0x70, 0, 0, 0, 0, 0, 0, 0x02}), 5},
        {{0x0C, 0x06, 0x18, 0x69, 0x00, 0x01, 0x2A, 0x00, 0x2A, 0x00, 0xC5, 0x02},
         fileInfoBody("cw/cwview.zip",
                      {0x00, 0x6D, 0x6C, 0x00, 0x69, 0x70, 0x00, 0x65, 0x78, 0x70, 0, 0, 0, 0, 0, 0, 0x02}),
         6},
        {{0x0C, 0x07, 0x18, 0x69, 0x00, 0x01, 0x2A, 0x00, 0x2A, 0x00, 0xC5, 0x02},
         fileInfoBody("xml/tend_qs.xml", {0x00, 0x00, 0x69, 0x70, 0x00, 0x65, 0x78, 0x70, 0, 0, 0, 0, 0, 0, 0x02}),
         0},
        {{0x0C, 0x08, 0x18, 0x95, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00}, {}, 0},
        {{0x0C, 0x09, 0x18, 0x91, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00, 0x05, 0x00}, {}, 0},
        {{0x0C, 0x0A, 0x18, 0x6F, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00, 0xDE, 0x0F}, {}, 7},
    };
    return packets;
}

const std::vector<LoginPacket>& shortSequence()
{
    static const std::vector<LoginPacket> packets = [] {
        // "行情终端" in code page 936: the client software's name.
        std::vector<uint8_t> client = {0xD0, 0xD0, 0xC7, 0xE9, 0xD6, 0xD5, 0xB6, 0xCB, 0, 0, 0, 0xEC, 0x51, 0xC0, 0x40};
        // Fills the 15 bytes above up to 30, the size of the account body.
        client.resize(30, 0);
        std::vector<uint8_t> file = fileInfoBody("customcfg_mrvtnew.zip", {});
        return std::vector<LoginPacket>{
            {{0x0C, 0x01, 0x18, 0x7B, 0x00, 0x01, 0x20, 0x00, 0x20, 0x00, 0x1E, 0x00}, {}, 1},
            {{0x0C, 0x02, 0x18, 0x92, 0x00, 0x01, 0x03, 0x00, 0x03, 0x00, 0x0D, 0x00}, bytes({0x01}), 2},
            {{0x0C, 0x03, 0x18, 0x99, 0x00, 0x01, 0x20, 0x00, 0x20, 0x00, 0xDB, 0x0F}, client, 3},
            {{0x0C, 0x04, 0x18, 0x7C, 0x00, 0x01, 0x2A, 0x00, 0x2A, 0x00, 0xC5, 0x02}, file, 4},
            {{0x0C, 0x05, 0x18, 0x94, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00}, {}, 5},
            {{0x0C, 0x06, 0x18, 0x90, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00, 0x05, 0x00}, {}, 6},
            {{0x0C, 0x07, 0x18, 0x6F, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00, 0xDE, 0x0F}, {}, 7},
        };
    }();
    return packets;
}

bool isAsciiField(const std::string& text, std::size_t maxLength)
{
    if (text.size() > maxLength)
        return false;
    // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
    // 0x7E). An empty text passes, so a maximum length of 0 accepts nothing else.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Class name and code together are the mark IsFormatError looks for in the first record, so the
// two functions must change together.
ELException formatError(const std::string& text)
{
    return ELException(CLASS_NAME, "Receive", "", FORMAT_ERROR_CODE, text);
}

} // namespace

// Puts hosts that answered before failed ones, then the quicker, then the lower tag, so equal
// times still have a fixed order. Durations 40, -1 and 25 sort as 25, 40, -1; without the failure
// test the -1 would come first.
bool operator<(const SpeedTestResult& a, const SpeedTestResult& b)
{
    const bool aFailed = a.duration < 0;
    const bool bFailed = b.duration < 0;
    if (aFailed != bFailed)
        return bFailed;
    if (a.duration != b.duration)
        return a.duration < b.duration;
    return a.tag < b.tag;
}

DVTDXTransport::DVTDXTransport(ELThread* owner, StockQuoteConfig* config)
    : m_owner(owner),
      m_config(config),
      m_port(QUOTE_PORT),
      m_lockTimeoutMs(LOCK_TIMEOUT_MS),
      m_socket(std::make_unique<SocketClient>()),
      m_receiveBuffer(RECEIVE_BUFFER_SIZE)
{
}

DVTDXTransport::~DVTDXTransport() = default;

// Lets a caller tell a reply that did not unpack, after which the connection still stands, from a
// lost connection. Just the first record is examined, so positions added on the way up do not
// matter as long as they come after it.
bool DVTDXTransport::IsFormatError(const ELException& e)
{
    if (e.empty())
        return false;
    const ELExceptionRecord& record = e.front();
    return !record.kind && record.className == CLASS_NAME && record.errorCode == FORMAT_ERROR_CODE;
}

bool DVTDXTransport::ConnectBestServer()
{
    const std::list<std::string> servers = m_config ? m_config->GetStockServers() : std::list<std::string>();
    if (servers.empty()) {
        ELLOG_ERROR("No servers in global config holder!");
        return false;
    }
    {
        std::lock_guard<TimedMutex> lock(m_resultLock);
        // Timings of an earlier race would otherwise be sorted in with the new ones and their
        // hosts tried again.
        m_results.clear();
    }
    RaceConnects(servers, m_port.load(), "QX", SPEED_TEST_WAIT_MS,
                 [this](SocketSpeedTester* t) { OnSpeedTestResult(t); });

    const bool locked = m_resultLock.try_lock_for(std::chrono::milliseconds(LOCK_TIMEOUT_MS));
    if (!locked)
        ELLOG_ERROR("DeadLock!");
    std::list<SpeedTestResult> results = m_results;
    if (locked)
        m_resultLock.unlock();
    results.sort();
    // Hosts whose test failed are not skipped; they are tried last.
    for (const SpeedTestResult& result : results) {
        m_connected.store(true);
        if (ConnectServer(result.host))
            return true;
        // Matters when ConnectServer times out on the connection lock, the one refusal on which it
        // leaves the flag untouched.
        m_connected.store(false);
    }
    return false;
}

void DVTDXTransport::OnSpeedTestResult(SocketSpeedTester* tester)
{
    SpeedTestResult result;
    result.tag = static_cast<uint32_t>(tester->GetTag());
    result.host = tester->GetHost();
    result.port = tester->GetPort();
    result.duration = tester->GetDuration();
    // Taken once the result is filled in, so the lock covers nothing but the append.
    std::lock_guard<TimedMutex> lock(m_resultLock);
    m_results.push_back(result);
}

// Holds the connection lock across connect and login, so that no other holder's request can fall
// between the login packets.
bool DVTDXTransport::ConnectServer(const std::string& host)
{
    ELLOG_INFO("Connected to server " << host);
    if (!Lock(__FILE__, __LINE__))
        return false;
    if (m_socket->Connect(host, static_cast<unsigned>(m_port.load())) < 0) {
        ELLOG_ERROR("Connect to server QX host " << host << " failed!");
        m_socket->Close();
        m_connected.store(false);
        Unlock(__FILE__, __LINE__);
        return false;
    }
    // Must come before the login: Send and Receive throw at once while the flag is false.
    m_connected.store(true);
    try {
        sendLogin(m_config ? m_config->UseExtendedQuoteLogin() : true);
    } catch (ELException& e) {
        Unlock(__FILE__, __LINE__);
        m_socket->Close();
        m_connected.store(false);
        ELLOG_ERROR(e);
        return false;
    }
    // The host is recorded after a complete login, so a server that refused does not become the
    // current one.
    if (m_config)
        m_config->SetCurStockServer(host);
    Unlock(__FILE__, __LINE__);
    return true;
}

// Sends the packets one at a time and reads a reply after each, then accepts the login if the
// second reply held a plausible trade date. Any failure is thrown, and ConnectServer closes the
// socket.
void DVTDXTransport::sendLogin(bool extended)
{
    QuoteLogin login = m_config ? m_config->GetQuoteLogin(extended) : QuoteLogin();
    std::array<uint8_t, LOGIN_NAME_FIELD + LOGIN_PASSWORD_FIELD> account {};
    // The short login takes no password: its limit of 0 lets just an empty one through.
    const bool accountOk = isAsciiField(login.name, LOGIN_NAME_FIELD - 1)
                           && isAsciiField(login.password, extended ? LOGIN_PASSWORD_FIELD - 1 : 0);
    if (accountOk) {
        std::memcpy(account.data(), login.name.data(), login.name.size());
        std::memcpy(account.data() + LOGIN_NAME_FIELD, login.password.data(), login.password.size());
    }
    // Done before the check below can throw, so the password copy is wiped on both paths.
    explicit_bzero(login.password.data(), login.password.size());
    if (!accountOk)
        throw ELException(CLASS_NAME, "ConnectServer", "", 0,
                          "Quote login name or password too long or not printable ASCII");
    if (login.name.empty())
        ELLOG_WARN("No quote login name set");

    // Wipes the account and the packet on every way out, including an exception from Send or
    // Receive. Its object is declared after both buffers and so is destroyed before them.
    struct Wipe
    {
        std::array<uint8_t, LOGIN_NAME_FIELD + LOGIN_PASSWORD_FIELD>& bytes;
        std::vector<uint8_t>& packet;
        ~Wipe()
        {
            explicit_bzero(bytes.data(), bytes.size());
            explicit_bzero(packet.data(), packet.size());
        }
    };
    std::vector<uint8_t> packet;
    // The longest packet is 12 + 40 = 52 bytes, so 76 reserved bytes keep the vector from
    // reallocating, which would leave a copy of the account in freed memory.
    packet.reserve(REQUEST_HEADER_SIZE + 64);
    Wipe wipe{account, packet};
    std::vector<uint8_t> reply(LOGIN_BUFFER_SIZE);
    uint32_t tradeDate = 0;
    int index = 0;
    for (const LoginPacket& p : extended ? extendedSequence() : shortSequence()) {
        packet.assign(p.header.begin(), p.header.end());
        if (index == 0)
            packet.insert(packet.end(), account.begin(), account.end());
        else
            packet.insert(packet.end(), p.body.begin(), p.body.end());
        Send(packet.data(), static_cast<int>(packet.size()));
        // Wiped right away because the next packet is shorter: it would overwrite just the front
        // of the account, and the final wipe covers no more than the last packet's size.
        if (index == 0)
            explicit_bzero(packet.data(), packet.size());
        // The reply is read even where its content is not used; left in the stream, it would make
        // the next Receive fail as out of step.
        const int length = Receive(reply.data(), static_cast<unsigned>(reply.size()));
        if (index == 1) {
            ByteReader in(reply.data(), static_cast<std::size_t>(length));
            if (!in.Skip(TRADE_DATE_OFFSET) || !in.ReadU32(tradeDate))
                tradeDate = 0;
        }
        if (p.step != 0 && m_owner)
            m_owner->PostMessage(INIT_TRANSPORT_STEP, p.step, nullptr);
        ++index;
    }
    if (tradeDate < FIRST_TRADE_DATE || tradeDate > LAST_TRADE_DATE)
        throw ELException(CLASS_NAME, "ConnectServer", "", 0,
                          "Login reply carries no valid trade date: " + std::to_string(tradeDate));
    // Reached after a full login, so a failed one keeps the earlier date.
    m_tradeDate.store(static_cast<int>(tradeDate));
}

// Connects without a login, so the trade date stays whatever it was.
bool DVTDXTransport::ConnectLocal()
{
    ELLOG_INFO("Connected to localserver");
    if (m_socket->Connect(LOCAL_HOST, static_cast<unsigned>(m_port.load())) == -1)
        return false;
    m_connected.store(true);
    return true;
}

void DVTDXTransport::Disconnect()
{
    m_socket->Close();
    m_connected.store(false);
}

// The flag falls before the signal, so slots already see the connection as down. They run on the
// thread of the failed call, during a login with the connection lock still held.
void DVTDXTransport::loggedFailure(bool lost)
{
    if (lost) {
        m_connected.store(false);
        m_connectionError();
    }
}

void DVTDXTransport::Send(const uint8_t* data, int length)
{
    // Outside the try block, so using a connection already down throws without raising the signal
    // again.
    if (!m_connected.load())
        EL_THROW_POSITION();
    try {
        std::lock_guard<std::mutex> io(m_ioMutex);
        m_socket->Send(reinterpret_cast<const char*>(data), length);
    } catch (ELException& e) {
        loggedFailure(true);
        EL_RETHROW_POSITION(e);
    }
}

// Judges the bytes received so far and, once the frame is whole, writes header and plain body to
// the buffer. With a wire length of 100, a header plus 60 bytes is incomplete; a header plus 100
// with nothing waiting is complete.
DVTDXTransport::ReplyFrame DVTDXTransport::UnpackReply(const uint8_t* raw, std::size_t got,
                                                       const std::function<std::size_t()>& waiting,
                                                       uint8_t* buffer, unsigned size)
{
    ReplyFrame frame;
    ByteReader in(raw, got);
    ReplyHeader header;
    if (!DecodeReplyHeader(in, header))
        return frame;
    frame.total = REPLY_HEADER_SIZE + header.wireLength;
    if (frame.total > RECEIVE_BUFFER_SIZE) {
        ELLOG_ERROR("Reply of " << frame.total << " bytes is larger than the receive buffer");
        frame.status = ReplyStatus::TooLarge;
        return frame;
    }
    if (got < frame.total)
        return frame;
    // A reply is expected to be the last thing in the stream, so an extra byte means that requests
    // and replies no longer match. The socket is asked when the frame ends exactly at the bytes
    // read.
    if (got > frame.total || waiting() > 0) {
        ELLOG_ERROR("Bytes beyond the reply of " << frame.total << " bytes, the stream is out of step");
        frame.status = ReplyStatus::OutOfStep;
        return frame;
    }
    if (header.Compressed()) {
        // The room needed follows from the unpacked length: 300 bytes on the wire that unpack to
        // 1,000 need the header plus 1,000.
        const std::size_t packageSize = REPLY_HEADER_SIZE + header.bodyLength;
        if (size < packageSize) {
            ELLOG_ERROR("Buffer size " << size << " is less than package size " << packageSize);
            frame.status = ReplyStatus::BufferTooSmall;
            return frame;
        }
        // Goes in as the room for the body and comes back as the bytes written, which must equal
        // the announced length.
        unsigned unpacked = header.bodyLength;
        const int rc = ZUncompress(buffer + REPLY_HEADER_SIZE, &unpacked, raw + REPLY_HEADER_SIZE,
                                   static_cast<int>(header.wireLength));
        if (rc != 0 || unpacked != header.bodyLength) {
            ELLOG_ERROR("Compressed reply does not unpack to its " << header.bodyLength
                                                                    << " bytes, zlib result " << rc);
            std::memset(buffer, 0, size);
            frame.status = ReplyStatus::BadBody;
            return frame;
        }
        // The header is copied unchanged and still describes the packed body, so callers must go
        // by the returned length.
        std::memcpy(buffer, raw, REPLY_HEADER_SIZE);
        frame.status = ReplyStatus::Complete;
        frame.length = static_cast<int>(REPLY_HEADER_SIZE + unpacked);
        return frame;
    }
    if (size < frame.total) {
        ELLOG_ERROR("Buffer size " << size << " is less than package size " << frame.total);
        frame.status = ReplyStatus::BufferTooSmall;
        return frame;
    }
    std::memcpy(buffer, raw, frame.total);
    frame.status = ReplyStatus::Complete;
    frame.length = static_cast<int>(frame.total);
    return frame;
}

int DVTDXTransport::Receive(uint8_t* buffer, unsigned size)
{
    if (!m_connected.load())
        EL_THROW_POSITION();
    std::memset(buffer, 0, size);
    // Every failure counts as a lost connection unless the bad-body case below clears this.
    bool lost = true;
    try {
        std::lock_guard<std::mutex> io(m_ioMutex);
        uint8_t* raw = m_receiveBuffer.data();
        char* rawChars = reinterpret_cast<char*>(raw);
        // A negative count turned into size_t would be huge and look like surplus bytes.
        const auto waiting = [this] { return static_cast<std::size_t>(std::max(0, m_socket->BytesWaiting())); };
        std::size_t got = 0;
        for (;;) {
            const ReplyFrame frame = UnpackReply(raw, got, waiting, buffer, size);
            switch (frame.status) {
            case ReplyStatus::Incomplete:
                // Asks for as much as the buffer still holds, not just the rest of the frame, so
                // surplus bytes show up. Room is left here, since an incomplete frame is shorter
                // than the buffer.
                got += static_cast<std::size_t>(
                    m_socket->Receive(rawChars + got, static_cast<int>(RECEIVE_BUFFER_SIZE - got), false));
                continue;
            case ReplyStatus::Complete:
                return frame.length;
            case ReplyStatus::OutOfStep:
                // Nothing marks where the next reply begins, so the stream cannot be picked up
                // again.
                m_socket->Close();
                EL_THROW_POSITION();
            case ReplyStatus::BadBody:
                // The frame was read to its end, so the next reply starts cleanly and the
                // connection can stay.
                lost = false;
                throw formatError("Compressed reply does not unpack");
            case ReplyStatus::TooLarge:
            case ReplyStatus::BufferTooSmall:
                EL_THROW_POSITION();
            }
            // Reached by a status without a case above; Incomplete jumps past it to the next
            // round.
            EL_THROW_POSITION();
        }
    } catch (ELException& e) {
        loggedFailure(lost);
        EL_RETHROW_POSITION(e);
    }
}

// Returns false after the timeout, and the caller must then not call Unlock. The two arguments are
// not used.
bool DVTDXTransport::Lock(const std::string&, int)
{
    if (m_connectionLock.try_lock_for(std::chrono::milliseconds(m_lockTimeoutMs.load())))
        return true;
    ELLOG_ERROR("DeadLock!");
    return false;
}

void DVTDXTransport::Unlock(const std::string&, int)
{
    m_connectionLock.unlock();
}

boost::signals2::connection DVTDXTransport::ConnectConnectionError(const std::function<void()>& slot)
{
    // Slots are called directly by the Send or Receive that failed; the returned connection is the
    // means to detach one.
    return m_connectionError.connect(slot);
}
