// calc_menu PIPE FILE: prints the last entry of the menu bar of the workbook
// saved as FILE in the office on the pipe, and its items, as Calc's menu
// shows them: "  LABEL: COMMAND STATE", the state the item's dispatch reports
// ("enabled" or "disabled", then "checked"; "unanswered" when the frame has
// no dispatch for it). calc_menu PIPE FILE LABEL: chooses that item as the
// menu does (the frame's dispatch of its command). For the tests of the Calc
// host: the add-in's menu in the office's own menu bar. Exit 0, or 1 with one
// error line.

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XDispatch.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XLayoutManager.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStatusListener.hpp>
#include <com/sun/star/ui/XUIElementSettings.hpp>
#include <com/sun/star/util/URL.hpp>
#include <com/sun/star/util/URLTransformer.hpp>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

#include "calc_client.h"

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace {

std::string bytes(const OUString& text) { return text.toUtf8().getStr(); }

template <class T>
T valueOf(const css::uno::Sequence<css::beans::PropertyValue>& entry, const char* name)
{
    T value{};
    for (const css::beans::PropertyValue& p : entry)
        if (p.Name.equalsAscii(name))
            p.Value >>= value;
    return value;
}

// The first state a dispatch reports to its listener, as a menu item takes it.
class StatusProbe final : public cppu::WeakImplHelper1<css::frame::XStatusListener>
{
public:
    void SAL_CALL statusChanged(const css::frame::FeatureStateEvent& event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_got)
            return;
        bool checked = false;
        m_text = event.IsEnabled ? "enabled" : "disabled";
        if ((event.State >>= checked) && checked)
            m_text += " checked";
        m_got = true;
        m_changed.notify_all();
    }
    void SAL_CALL disposing(const css::lang::EventObject&) override {}
    std::string Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_got; }) ? m_text : "no state";
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_got = false;
    std::string m_text;
};

std::string stateOf(const Reference<css::frame::XDispatch>& dispatch, const css::util::URL& url)
{
    if (!dispatch.is())
        return "unanswered";
    rtl::Reference<StatusProbe> probe(new StatusProbe);
    dispatch->addStatusListener(probe.get(), url);
    const std::string state = probe->Wait();
    dispatch->removeStatusListener(probe.get(), url);
    return state;
}

int lastMenu(const Reference<css::uno::XComponentContext>& context, const Reference<css::frame::XFrame>& frame,
             const std::string& choose)
{
    Reference<css::frame::XLayoutManager> layout(
        Reference<css::beans::XPropertySet>(frame, UNO_QUERY_THROW)->getPropertyValue("LayoutManager"), UNO_QUERY_THROW);
    Reference<css::ui::XUIElementSettings> bar(layout->getElement("private:resource/menubar/menubar"), UNO_QUERY);
    if (!bar.is()) {
        std::cerr << "calc_menu: the frame has no menu bar\n";
        return 1;
    }
    Reference<css::container::XIndexAccess> entries = bar->getSettings(false);
    css::uno::Sequence<css::beans::PropertyValue> last;
    if (entries->getCount() > 0)
        entries->getByIndex(entries->getCount() - 1) >>= last;
    auto items = valueOf<Reference<css::container::XIndexAccess>>(last, "ItemDescriptorContainer");
    if (choose.empty())
        std::cout << bytes(valueOf<OUString>(last, "Label")) << "\n";
    Reference<css::util::XURLTransformer> parser = css::util::URLTransformer::create(context);
    Reference<css::frame::XDispatchProvider> provider(frame, UNO_QUERY_THROW);
    for (sal_Int32 i = 0; items.is() && i < items->getCount(); ++i) {
        css::uno::Sequence<css::beans::PropertyValue> item;
        items->getByIndex(i) >>= item;
        css::util::URL url;
        url.Complete = valueOf<OUString>(item, "CommandURL");
        parser->parseStrict(url);
        Reference<css::frame::XDispatch> dispatch = provider->queryDispatch(url, "", 0);
        const std::string label = bytes(valueOf<OUString>(item, "Label"));
        if (choose.empty()) {
            std::cout << "  " << label << ": " << bytes(url.Complete) << " " << stateOf(dispatch, url) << "\n";
        } else if (label == choose && dispatch.is()) {
            dispatch->dispatch(url, {});
            return 0;
        }
    }
    if (choose.empty())
        return 0;
    std::cerr << "calc_menu: no item " << choose << " answered\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: calc_menu PIPE FILE [LABEL]\n";
        return 2;
    }
    try {
        // First, so it ends after every reference into the office.
        const calc_client::Connection connection(argv[1]);
        const Reference<css::uno::XComponentContext>& context = connection.Context();
        Reference<css::frame::XModel> model
            = calc_client::openBook(css::frame::Desktop::create(context), calc_client::fileUrl(argv[2]));
        if (model.is())
            return lastMenu(context, model->getCurrentController()->getFrame(), argc == 4 ? argv[3] : "");
        std::cerr << "calc_menu: no workbook " << argv[2] << " open\n";
    } catch (const css::uno::Exception& e) {
        std::cerr << "calc_menu: " << e.Message.toUtf8().getStr() << "\n";
    }
    return 1;
}
