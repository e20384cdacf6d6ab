// calc_user PIPE VERB ...: what a user of the office on the pipe does in its
// own UI, through the office's own API on a connection of its own, not
// through our interfaces. For the tests of the Calc host: what only the
// office's listeners can tell of.
//   type FILE SHEET CELL TEXT  types TEXT into CELL ("B3") of SHEET of the
//                              workbook saved as FILE, as the keyboard does
//                              (the GoToCell and EnterString commands)
//   open FILE                  loads FILE (hidden: the office may be headless)
//   close FILE                 closes the document (close(true)); prints
//                              "closed", or "vetoed" when a close listener
//                              took it over
//   closewindow FILE           the same for its window (its frame's
//                              close(true), as the office's close commands
//                              and the window's close box do)
//   closecommand FILE          the office's own close command on its window
//                              (.uno:CloseDoc, as File > Close)
//   window FILE                prints whether it has a window ("a window",
//                              "no window")
// Exit 0, or 1 with one error line.

#include <iostream>
#include <string>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XDispatchHelper.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/util/CloseVetoException.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "calc_client.h"

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;
using calc_client::utf8;

namespace {

css::beans::PropertyValue property(const char* name, const css::uno::Any& value)
{
    css::beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

void dispatch(const Reference<css::frame::XDispatchHelper>& helper, const Reference<css::frame::XFrame>& frame,
              const char* command, const css::beans::PropertyValue& argument)
{
    helper->executeDispatch(Reference<css::frame::XDispatchProvider>(frame, UNO_QUERY_THROW),
                            OUString::createFromAscii(command), "", 0,
                            css::uno::Sequence<css::beans::PropertyValue>(&argument, 1));
}

} // namespace

int main(int argc, char** argv)
{
    const std::string verb = argc > 2 ? argv[2] : "";
    const bool onFile
        = verb == "open" || verb == "close" || verb == "closewindow" || verb == "closecommand" || verb == "window";
    if (!((verb == "type" && argc == 7) || (onFile && argc == 4))) {
        std::cerr << "usage: calc_user PIPE type FILE SHEET CELL TEXT | open FILE | close FILE | closewindow FILE | "
                     "closecommand FILE | window FILE\n";
        return 2;
    }
    try {
        // First, so it ends after every reference into the office.
        const calc_client::Connection connection(argv[1]);
        const Reference<css::uno::XComponentContext>& context = connection.Context();
        const OUString url = calc_client::fileUrl(argv[3]);
        Reference<css::frame::XDesktop2> desktop = css::frame::Desktop::create(context);
        if (verb == "open") {
            const css::beans::PropertyValue hidden = property("Hidden", css::uno::Any(true));
            Reference<css::frame::XComponentLoader>(desktop, UNO_QUERY_THROW)
                ->loadComponentFromURL(url, "_blank", 0, css::uno::Sequence<css::beans::PropertyValue>(&hidden, 1));
            return 0;
        }
        Reference<css::frame::XModel> model = calc_client::openBook(desktop, url);
        if (!model.is()) {
            std::cerr << "calc_user: no workbook " << argv[3] << " open\n";
            return 1;
        }
        if (verb == "closecommand") {
            css::frame::DispatchHelper::create(context)->executeDispatch(
                Reference<css::frame::XDispatchProvider>(model->getCurrentController()->getFrame(), UNO_QUERY_THROW),
                ".uno:CloseDoc", "", 0, {});
            return 0;
        }
        if (verb == "window") {
            std::cout << (model->getCurrentController().is() ? "a window" : "no window") << "\n";
            return 0;
        }
        if (verb == "close" || verb == "closewindow") {
            Reference<css::uno::XInterface> closing(model, UNO_QUERY);
            if (verb == "closewindow")
                closing.set(model->getCurrentController()->getFrame(), UNO_QUERY);
            try {
                Reference<css::util::XCloseable>(closing, UNO_QUERY_THROW)->close(true);
                std::cout << "closed\n";
            } catch (const css::util::CloseVetoException&) {
                std::cout << "vetoed\n";
            }
            return 0;
        }
        Reference<css::sheet::XSpreadsheetDocument> doc(model, UNO_QUERY_THROW);
        Reference<css::frame::XController> controller = model->getCurrentController();
        Reference<css::sheet::XSpreadsheetView>(controller, UNO_QUERY_THROW)
            ->setActiveSheet(Reference<css::sheet::XSpreadsheet>(doc->getSheets()->getByName(utf8(argv[4])),
                                                                 UNO_QUERY_THROW));
        Reference<css::frame::XDispatchHelper> helper = css::frame::DispatchHelper::create(context);
        dispatch(helper, controller->getFrame(), ".uno:GoToCell", property("ToPoint", css::uno::Any(utf8(argv[5]))));
        dispatch(helper, controller->getFrame(), ".uno:EnterString", property("StringName", css::uno::Any(utf8(argv[6]))));
        return 0;
    } catch (const css::uno::Exception& e) {
        std::cerr << "calc_user: " << e.Message.toUtf8().getStr() << "\n";
    }
    return 1;
}
