/*
 * Finds the SRV records of a name with a blocking resolver query on a detached thread and brings
 * them back to the object's own thread. The control path runs from lookup through querySrv and
 * parseAnswer on the query thread, then by a queued call to deliver, which stores the records and
 * emits resultsReady. A shared Delivery lets a query outlive its DnsSrv, and a generation number
 * tells the latest lookup's answer from earlier ones. Process-wide overrides, read at the start of
 * a query, can redirect it to another server or change its timing.
 */
#include "DnsSrv.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <QByteArray>

#include "ByteReader.h"
#include "ChatLog.h"
#include "QueuedCall.h"

// Each query thread holds a shared_ptr to this, so the mutex and the owner pointer stay valid to
// lock and test after the DnsSrv is deleted.
struct DnsSrv::Delivery
{
    std::mutex mutex;
    DnsSrv* owner = nullptr;  // guarded by mutex; null once the DnsSrv is gone
};

namespace {

// The largest DNS message (a TCP answer); a UDP answer is far smaller.
constexpr int ANSWER_CAPACITY = 65535;

// The default values mean no override: a null nameserver keeps the configured servers, and a zero
// in either timing field keeps the built-in timing.
struct ResolverSeam
{
    std::mutex mutex;
    QHostAddress nameserver;  // guarded by mutex
    int port = 0;
    int timeoutSeconds = 0;
    int tries = 0;
};

// Never destroyed: a detached query may still read it while the program ends.
ResolverSeam& Seam()
{
    static ResolverSeam* seam = new ResolverSeam;
    return *seam;
}

std::atomic<int> g_queriesRunning {0};

// DNS names compare without regard to ASCII letter case; one final dot is
// the root and does not count.
bool SameDnsName(QByteArray a, QByteArray b)
{
    // Both arrays are taken by value, so trimming the dot leaves the caller's names alone.
    // "Example.COM." and "example.com" both come to 11 bytes and match.
    if (a.endsWith('.'))
        a.chop(1);
    if (b.endsWith('.'))
        b.chop(1);
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

DnsSrv::DnsSrv(QObject* parent) : QObject(parent), m_delivery(std::make_shared<Delivery>())
{
    m_delivery->owner = this;
}

// A query thread holds this lock only while it posts its answer, not during the DNS exchange, so
// the wait here is short.
DnsSrv::~DnsSrv()
{
    // A query thread posts only under this lock, so after it nothing new is
    // posted; what was posted already dies with this object's pending events.
    std::lock_guard<std::mutex> lock(m_delivery->mutex);
    m_delivery->owner = nullptr;
}

void DnsSrv::lookup(const QString& name)
{
    m_name = name;
    m_records.clear();
    // The query carries the number it was started with. If a second lookup raises m_generation
    // from 1 to 2, the first one's answer still arrives with 1 and deliver drops it.
    const uint64_t generation = ++m_generation;
    std::shared_ptr<Delivery> delivery = m_delivery;
    // Counted before the thread starts, so a query is never running uncounted; the catch below
    // takes the count back when no thread could be made.
    ++g_queriesRunning;
    auto query = [delivery, generation, name] {
        QList<SrvRecord> records = querySrv(name);
        // Stable, so records with equal priority and weight keep their answer order.
        // Priority/weight pairs 10/5, 5/0, 10/20 become 5/0, 10/20, 10/5.
        std::stable_sort(records.begin(), records.end());
        {
            // Held across both the test and the post: otherwise the owner could be destroyed
            // between them and the call be queued to a dead object.
            std::lock_guard<std::mutex> lock(delivery->mutex);
            if (DnsSrv* owner = delivery->owner) {
                QueueCall(owner, [owner, generation, records] { owner->deliver(generation, records); });
            } else {
                qCDebug(chatLog, "DnsSrv: answer for %s came after the lookup was cancelled; dropped",
                        qUtf8Printable(name));
            }
        }
        --g_queriesRunning;
    };
    try {
        // Detached: a cancelled login must not wait for the resolver.
        std::thread(std::move(query)).detach();
    } catch (const std::system_error& error) {
        --g_queriesRunning;
        qCDebug(chatLog, "DnsSrv: no thread for the lookup of %s: %s", qUtf8Printable(name), error.what());
        // Queued like a normal answer, so the caller sees resultsReady only after lookup has
        // returned, with an empty list.
        QueueCall(this, [this, generation] { deliver(generation, {}); });
    }
}

void DnsSrv::deliver(uint64_t generation, const QList<SrvRecord>& records)
{
    if (generation != m_generation) {
        qCDebug(chatLog, "DnsSrv: answer of an earlier lookup dropped");
        return;
    }
    // Stored before the signal, because a directly connected slot reads results() while the signal
    // is being emitted.
    m_records = records;
    emit resultsReady();
}

QList<SrvRecord> DnsSrv::querySrv(const QString& name)
{
    QHostAddress nameserver;
    int port = 0;
    int timeoutSeconds = QUERY_TIMEOUT_SECONDS;
    int tries = QUERY_TRIES;
    {
        // The overrides are copied under the lock, which is released before the slow query; a
        // later change does not affect a query already past this block.
        ResolverSeam& seam = Seam();
        std::lock_guard<std::mutex> lock(seam.mutex);
        nameserver = seam.nameserver;
        port = seam.port;
        if (seam.timeoutSeconds > 0 && seam.tries > 0) {
            timeoutSeconds = seam.timeoutSeconds;
            tries = seam.tries;
        }
    }

    // A resolver state of this call's own, so parallel queries on different threads do not share
    // servers, timing or error codes.
    struct __res_state state;
    std::memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0) {
        qCDebug(chatLog, "DnsSrv: the resolver could not be set up");
        return {};
    }
    // Set after res_ninit, which fills the state from the system configuration and would overwrite
    // these values.
    state.retrans = timeoutSeconds;
    state.retry = tries;
    if (!nameserver.isNull()) {
        if (nameserver.protocol() != QAbstractSocket::IPv4Protocol) {
            // Never fall through to the machine's servers from a test.
            res_nclose(&state);
            qCDebug(chatLog, "DnsSrv: test nameserver %s is not IPv4", qUtf8Printable(nameserver.toString()));
            return {};
        }
        state.nscount = 1;
        state.nsaddr_list[0].sin_family = AF_INET;
        state.nsaddr_list[0].sin_port = htons(static_cast<uint16_t>(port));
        // toIPv4Address gives host byte order, while the socket address needs network order.
        state.nsaddr_list[0].sin_addr.s_addr = htonl(nameserver.toIPv4Address());
    }

    std::vector<unsigned char> answer(ANSWER_CAPACITY);
    const QByteArray query = name.toUtf8();
    const int length = res_nquery(&state, query.constData(), ns_c_in, ns_t_srv, answer.data(),
                                  static_cast<int>(answer.size()));
    // Read before res_nclose, while the state is still open.
    const int failure = state.res_h_errno;
    res_nclose(&state);
    if (length < 0) {
        // NXDOMAIN, no SRV data, no answer in time, or a refusal.
        qCDebug(chatLog, "DnsSrv: no SRV answer for %s (h_errno %d)", query.constData(), failure);
        return {};
    }
    // A longer answer than the buffer arrives cut, and parses as damaged.
    return parseAnswer(answer.data(), std::min(length, static_cast<int>(answer.size())), name);
}

// Failures have two levels: a message or record that libresolv cannot parse discards the whole
// answer, including records already collected, while a record that is merely unsuitable is skipped
// and the rest are kept.
QList<SrvRecord> DnsSrv::parseAnswer(const unsigned char* message, int length, const QString& name)
{
    const QByteArray wanted = name.toUtf8();
    if (!message || length <= 0) {
        qCDebug(chatLog, "DnsSrv: empty answer for %s", wanted.constData());
        return {};
    }
    ns_msg handle;
    if (ns_initparse(message, length, &handle) < 0) {
        qCDebug(chatLog, "DnsSrv: damaged answer for %s (%d bytes)", wanted.constData(), length);
        return {};
    }
    if (ns_msg_getflag(handle, ns_f_rcode) != ns_r_noerror) {
        qCDebug(chatLog, "DnsSrv: answer for %s with error code %d", wanted.constData(),
                ns_msg_getflag(handle, ns_f_rcode));
        return {};
    }

    QList<SrvRecord> records;
    const int count = ns_msg_count(handle, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr rr;
        if (ns_parserr(&handle, ns_s_an, i, &rr) < 0) {
            qCDebug(chatLog, "DnsSrv: damaged record %d in the answer for %s", i, wanted.constData());
            return {};
        }
        if (ns_rr_type(rr) != ns_t_srv) {
            qCDebug(chatLog, "DnsSrv: record of type %d skipped", ns_rr_type(rr));
            continue;
        }
        if (!SameDnsName(QByteArray(ns_rr_name(rr)), wanted)) {
            // A CNAME's canonical name among them: not what was asked.
            qCDebug(chatLog, "DnsSrv: record for %s skipped", ns_rr_name(rr));
            continue;
        }
        // SRV data is three big-endian 16-bit numbers, then the target name. The bytes 00 0A 00 05
        // 14 66 give priority 10, weight 5 and port 5222.
        ByteReader data(ns_rr_rdata(rr), ns_rr_rdlen(rr));
        uint16_t priority = 0;
        uint16_t weight = 0;
        uint16_t port = 0;
        if (!data.ReadU16BE(priority) || !data.ReadU16BE(weight) || !data.ReadU16BE(port)) {
            qCDebug(chatLog, "DnsSrv: SRV record of %d bytes skipped", static_cast<int>(ns_rr_rdlen(rr)));
            continue;
        }
        char target[NS_MAXDNAME];
        // The whole message's bounds are passed because a compressed name may point back to
        // earlier bytes of it. The result counts only the bytes used at this position, so it must
        // fit in what is left of the record's data.
        const int used = dn_expand(ns_msg_base(handle), ns_msg_end(handle), data.Current(), target, sizeof target);
        if (used < 0 || static_cast<std::size_t>(used) > data.Remaining()) {
            qCDebug(chatLog, "DnsSrv: SRV record with a damaged target skipped");
            continue;
        }
        if (target[0] == '\0') {
            // "." : the service is not offered there.
            qCDebug(chatLog, "DnsSrv: SRV record with the target \".\" skipped");
            continue;
        }
        SrvRecord record;
        record.target = QString::fromLatin1(target);
        record.port = port;
        record.priority = priority;
        record.weight = weight;
        records.append(record);
    }
    return records;
}

void DnsSrv::TEST_SetNameserver(const QHostAddress& address, int port)
{
    ResolverSeam& seam = Seam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    seam.nameserver = address;
    seam.port = port;
}

void DnsSrv::TEST_SetTimeout(int seconds, int tries)
{
    ResolverSeam& seam = Seam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    seam.timeoutSeconds = seconds;
    seam.tries = tries;
}

int DnsSrv::TEST_QueriesRunning()
{
    // Replaced lookups and those whose DnsSrv is gone still count until their threads finish with
    // the answer.
    return g_queriesRunning.load();
}
