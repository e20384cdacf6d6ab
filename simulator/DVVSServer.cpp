/*
 * Wires the socket, the simulated market and the translator together and passes calls on; the
 * translator holds raw pointers to the other two, so it is built last and destroyed first.
 */
#include "DVVSServer.h"

#include "DVVSDataBase.h"
#include "DVVSTranslator.h"
#include "SocketClient.h"

DVVSServer::DVVSServer(SecurityPoolAccess* pool, StockInfoSource* info, DVRepository_ZS* repository)
    : m_socket(std::make_unique<SocketClient>()),
      m_dataBase(std::make_unique<DVVSDataBase>(pool, info, repository)),
      m_translator(std::make_unique<DVVSTranslator>(m_socket.get(), m_dataBase.get(), nullptr))
{
}

DVVSServer::~DVVSServer()
{
    m_translator->Stop();
    m_translator.reset();
    m_dataBase.reset();
    m_socket.reset();
}

void DVVSServer::SetLog(std::wostream* log) { m_translator->SetLog(log); }

void DVVSServer::SetListenAddress(const std::string& address, int port)
{
    m_translator->SetListenAddress(address, port);
}

void DVVSServer::Start()
{
    // On a repeated Start while listening only the clock is reset, as the translator returns at
    // once.
    m_dataBase->Start(m_startTime.load());
    m_translator->Start();
}

void DVVSServer::Stop() { m_translator->Stop(); }

boost::signals2::connection DVVSServer::ConnectMinuteChanged(const std::function<void(unsigned)>& slot)
{
    return m_dataBase->ConnectMinuteChanged(slot);
}
