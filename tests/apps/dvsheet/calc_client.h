// What the test helpers that act in the office as its user share: the
// office's component context over its pipe, and a workbook open in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>

namespace calc_client {

inline rtl::OUString utf8(const std::string& text)
{
    return rtl::OUString(text.c_str(), static_cast<sal_Int32>(text.size()), RTL_TEXTENCODING_UTF8);
}

// The office's context on the local pipe; throws what the bridge throws.
inline com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> connect(const std::string& pipe)
{
    namespace css = com::sun::star;
    // A client outside the office finds its types through this.
    setenv("URE_BOOTSTRAP", "vnd.sun.star.pathname:" DV_OFFICE_PROGRAM_DIR "/fundamentalrc", 0);
    css::uno::Reference<css::uno::XComponentContext> local = cppu::defaultBootstrap_InitialComponentContext();
    return css::uno::Reference<css::uno::XComponentContext>(
        css::bridge::UnoUrlResolver::create(local)->resolve("uno:pipe,name=" + utf8(pipe)
                                                            + ";urp;StarOffice.ComponentContext"),
        css::uno::UNO_QUERY_THROW);
}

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
