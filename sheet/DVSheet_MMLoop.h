#pragma once
// The add-in's master loop: owns the worksheet-side, relay channel,
// client-database and synchronisation loops, routes every add-in code to the
// loop that handles it in the mode it came (sent stays sent, on the sender's
// thread; posted stays posted), and registers with the relay itself,
// reporting the outcome through the link-result signal.
//
// Threads: created, started, stopped and deleted on the application thread;
// PostMessage and SendMessage from any thread. The router takes no lock of
// its own; the link-result signal fires on the thread that handles
// MAINLOOP_REGIST, MAINLOOP_UNREGIST_CONFIRM or
// TRANSMITMLOOP_CONNECTION_FAILED (the relay gone without confirming).

#include <atomic>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "ELThread.h"

class ClientDBSheet;
class ClientDBTree;
class DVClientDBMLoop;
class DVSheet_AIMLoop;
class DVSheet_SynDBMLoop;
class DVSheet_TransmitMLoop;
namespace sheetapp {
class Dispatch;
}

class DVSheet_MMLoop final : public ELThread
{
public:
    using LinkResultSignal = boost::signals2::signal<void(bool)>;
    // Where a code goes.
    enum class Route { NONE, MASTER, CLIENT_DB, WORKSHEET_SIDE, RELAY, SYNCHRONISATION };
    static Route RouteOf(int code);

    // The application, tree and sheet belong to the caller and outlive the
    // loop. copiesBase: where the local copies' folder is made ("" for the
    // temporary folder).
    DVSheet_MMLoop(sheetapp::Dispatch* application, ClientDBTree* tree, ClientDBSheet* sheet,
                   const std::string& copiesBase = {});
    // REQUIRES: the owner stopped the loop first.
    ~DVSheet_MMLoop() override;

    // Starts the worksheet-side, relay and synchronisation loops, pumps, then
    // stops them in the reverse order.
    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;

    boost::signals2::connection ConnectLinkResultHandler(const LinkResultSignal::slot_type& handler);
    bool IsRegistered() const;

    DVSheet_AIMLoop& TEST_WorksheetSide() { return *m_worksheetSide; }
    DVSheet_TransmitMLoop& TEST_Relay() { return *m_relay; }
    DVSheet_SynDBMLoop& TEST_Synchronisation() { return *m_synchronisation; }
    DVClientDBMLoop& TEST_ClientDB() { return *m_clientDB; }

private:
    ELThread* targetOf(Route route);
    bool registerWithRelay();

    std::unique_ptr<DVSheet_AIMLoop> m_worksheetSide;
    std::unique_ptr<DVSheet_TransmitMLoop> m_relay;
    std::unique_ptr<DVClientDBMLoop> m_clientDB;
    std::unique_ptr<DVSheet_SynDBMLoop> m_synchronisation;
    LinkResultSignal m_linkResult;
    // A registration whose end is not said yet: a lost relay is said once.
    std::atomic<bool> m_linkUp{false};
};
