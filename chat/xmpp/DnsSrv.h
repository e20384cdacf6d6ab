#pragma once
// Where the chat service of a domain listens: the SRV records of a name,
// asked of the machine's resolver (libresolv) on a thread of the lookup's own.
// DnsSrv lives on one thread (the GUI thread) and reports there; deleting it
// returns at once, and an answer that comes later is dropped. querySrv and
// parseAnswer may be called from any thread.
//
//   auto* srv = new DnsSrv(stream);
//   connect(srv, &DnsSrv::resultsReady, stream, [=] { useHosts(srv->results()); srv->deleteLater(); });
//   srv->lookup(QStringLiteral("_xmpp-client._tcp.") + domain);

#include <cstdint>
#include <memory>

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

// One SRV answer; the stream's host list uses the same record for its own
// entries.
struct SrvRecord
{
    QString target;
    int port = 0;
    int priority = 0;
    int weight = 0;

    // Lower priority first; within one priority, higher weight first. The
    // weights only order the records: no random choice among them.
    bool operator<(const SrvRecord& other) const
    {
        if (priority != other.priority)
            return priority < other.priority;
        return weight > other.weight;
    }
    // The same host to try: priority and weight do not count.
    bool operator==(const SrvRecord& other) const { return target == other.target && port == other.port; }
    bool operator!=(const SrvRecord& other) const { return !(*this == other); }
};

class DnsSrv final : public QObject
{
    Q_OBJECT

public:
    // Per try, and tries per server: a dead resolver costs the login
    // 2 + 4 seconds before it connects to the domain itself.
    static constexpr int QUERY_TIMEOUT_SECONDS = 2;
    static constexpr int QUERY_TRIES = 2;

    explicit DnsSrv(QObject* parent = nullptr);
    // Returns at once, also while a query runs; its answer is then dropped.
    ~DnsSrv() override;
    Q_DISABLE_COPY_MOVE(DnsSrv)

    // Starts the query for `name` on a new thread; resultsReady() follows on
    // this object's thread, with an empty list for every failure. A lookup
    // started while another runs replaces it: only the later one reports.
    void lookup(const QString& name);
    // The sorted answer of the last lookup that reported; empty before and
    // while a lookup runs.
    QList<SrvRecord> results() const { return m_records; }
    QString name() const { return m_name; }

    // The blocking query, in answer order; empty on any failure. Any thread.
    static QList<SrvRecord> querySrv(const QString& name);
    // The SRV records for `name` in a DNS answer message, in answer order:
    // records of another type or owner (letter case aside), with data too
    // short, with a target that does not expand or with the target "." are
    // skipped; a damaged message gives an empty list. Any thread.
    static QList<SrvRecord> parseAnswer(const unsigned char* message, int length, const QString& name);

    // Process-wide test seams. Points every later query at address:port
    // instead of the servers of /etc/resolv.conf (a null address undoes it).
    static void TEST_SetNameserver(const QHostAddress& address, int port);
    // Replaces the time-out per try and the number of tries (0, 0 undoes it).
    static void TEST_SetTimeout(int seconds, int tries);
    // Queries whose thread has not ended yet, answered or not.
    static int TEST_QueriesRunning();

signals:
    void resultsReady();

private:
    struct Delivery;

    void deliver(uint64_t generation, const QList<SrvRecord>& records);

    // Shared with the query threads: they post to the owner through it only
    // while it is set, under its lock.
    std::shared_ptr<Delivery> m_delivery;
    // This object's thread only.
    QString m_name;
    QList<SrvRecord> m_records;
    uint64_t m_generation = 0;
};
