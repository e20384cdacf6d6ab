// What the test helpers that act in the office as its user share: the
// office's component context over a connection of their own, and a workbook open in it.
#pragma once

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/bridge/XBridgeFactory2.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/XConnector.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>

namespace calc_client {

inline rtl::OUString utf8(const std::string& text)
{
    return rtl::OUString(text.c_str(), static_cast<sal_Int32>(text.size()), RTL_TEXTENCODING_UTF8);
}

// The office's context on the local pipe, over a bridge of our own that
// ends with this object; throws what the bridge throws. Left to the
// process's exit, the bridge's threads still ran while the runtime went
// down, and now and then the program died of a signal after its work was
// done: so the bridge is disposed (its threads joined) first. Its dispose
// shuts the pipe down under a write still in flight (a release), which
// raises SIGPIPE: ignored, the write just fails.
class Connection
{
public:
    explicit Connection(const std::string& pipe)
    {
        namespace css = com::sun::star;
        std::signal(SIGPIPE, SIG_IGN);
        // A client outside the office finds its types through this.
        setenv("URE_BOOTSTRAP", "vnd.sun.star.pathname:" DV_OFFICE_PROGRAM_DIR "/fundamentalrc", 0);
        css::uno::Reference<css::uno::XComponentContext> local = cppu::defaultBootstrap_InitialComponentContext();
        m_bridge = css::bridge::BridgeFactory::create(local)->createBridge(
            "", "urp", css::connection::Connector::create(local)->connect("pipe,name=" + utf8(pipe)), nullptr);
        m_context.set(m_bridge->getInstance("StarOffice.ComponentContext"), css::uno::UNO_QUERY_THROW);
    }
    ~Connection()
    {
        namespace css = com::sun::star;
        css::uno::Reference<css::lang::XComponent> bridge(m_bridge, css::uno::UNO_QUERY);
        if (bridge.is())
            bridge->dispose();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& Context() const { return m_context; }

private:
    com::sun::star::uno::Reference<com::sun::star::bridge::XBridge> m_bridge;
    com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> m_context;
};

inline rtl::OUString fileUrl(const std::string& path)
{
    rtl::OUString url;
    osl::FileBase::getFileURLFromSystemPath(utf8(std::filesystem::absolute(path).string()), url);
    return url;
}

// The spreadsheet document saved as that file URL, open in the office.
inline com::sun::star::uno::Reference<com::sun::star::frame::XModel>
openBook(const com::sun::star::uno::Reference<com::sun::star::frame::XDesktop2>& desktop, const rtl::OUString& url)
{
    namespace css = com::sun::star;
    css::uno::Reference<css::container::XEnumeration> all = desktop->getComponents()->createEnumeration();
    while (all->hasMoreElements()) {
        css::uno::Reference<css::frame::XModel> model(all->nextElement(), css::uno::UNO_QUERY);
        if (css::uno::Reference<css::sheet::XSpreadsheetDocument>(model, css::uno::UNO_QUERY).is()
            && model->getURL() == url)
            return model;
    }
    return {};
}

} // namespace calc_client
