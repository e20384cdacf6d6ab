/*
 * Turns a user's choice of drawer into a key, and that key into drawer calls with converted day
 * bars. SelectDrawer yields a key rather than a pointer, and the K-line functions resolve it anew
 * at each call, so an unloaded drawer just yields null. The template bodies live here, so only the
 * interfaces instantiated at the end can be linked.
 */
#include "DrawerLookup.h"

#include <cstdio>

#include <QCoreApplication>
#include <QMessageBox>

#include "DVDrawerSelDia.h"
#include "DVSecurity.h"
#include "GUIFunction.h"
#include "QuoteRecords.h"

std::string MinuteToTimeText(uint16_t minutes)
{
    // The cast drops the fraction: 125 minutes give 2 hours, the rest is 125 - 120 = 5, and the
    // text is "02:05".
    const auto hours = static_cast<int>(static_cast<double>(minutes) / 60.0);
    return HourMinuteToText(static_cast<uint16_t>(hours), static_cast<uint16_t>(minutes - hours * 60));
}

std::string HourMinuteToText(uint16_t hour, uint16_t minute)
{
    // Wide enough for the largest arguments: "65535:65535" takes 11 characters and the terminating
    // zero.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(hour), static_cast<int>(minute));
    return text;
}

std::vector<KDrawerBar> MakeKDrawerBars(const std::vector<DayData_t>& days, int securityKind)
{
    // Value-initialised, so the padding and the unused fields are zero bytes.
    std::vector<KDrawerBar> bars(days.size(), KDrawerBar{});
    const bool futures = securityKind >= FIRST_FUTURES_KIND;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const DayData_t& day = days[i];
        KDrawerBar& bar = bars[i];
        bar.date = day.date;
        bar.open = day.open;
        bar.high = day.high;
        bar.low = day.low;
        bar.close = day.close;
        bar.volume = day.volume;
        bar.amount = day.amount;
        // Kind 20 leaves both fields at 0, kind 21 fills them.
        if (futures) {
            bar.futuresValue = day.refPrice;
            bar.tradeDate = day.tradeDate;
        }
    }
    return bars;
}

namespace {
// The texts below are translated in the caller's context, which lupdate
// cannot follow: listed here under each caller, they stay in the catalogue.
[[maybe_unused]] const char* const NO_DRAWER_TEXTS[] = {
    QT_TRANSLATE_NOOP("DVKDrawHolder", "No drawer"),
    QT_TRANSLATE_NOOP("DVKDrawHolder", "No drawer for this page!"),
    QT_TRANSLATE_NOOP("DVTSPAQuantity", "No drawer"),
    QT_TRANSLATE_NOOP("DVTSPAQuantity", "No drawer for this page!"),
};
} // namespace

bool SelectDrawer(QWidget* chart, DrawerTree (DVWPluginHolder::*tree)(), const char* context, DrawerKey& chosen)
{
    DVWPluginHolder* holder = g_GlobalConfig.GetPluginHolder();
    // Without a plug-in holder the tree stays empty, which ends in the same message box as having
    // no drawers.
    const DrawerTree drawers = holder != nullptr ? (holder->*tree)() : DrawerTree();
    if (drawers.empty()) {
        QMessageBox::information(chart, QCoreApplication::translate(context, "No drawer"),
                                 QCoreApplication::translate(context, "No drawer for this page!"), QMessageBox::Ok,
                                 QMessageBox::NoButton);
        return false;
    }
    DVDrawerSelDia dialog(drawers, chart);
    CenterWidget(chart, &dialog, true);
    dialog.exec();
    // The dialog's own exit code decides, not the result of exec(); any value but 0 leaves the
    // caller's key as it was.
    if (dialog.ExitCode() != 0)
        return false;
    chosen = dialog.SelectedDrawer();
    return true;
}

template <typename Interface>
void FeedKDrawer(DVSecurity* security, const DrawerKey& key, int lastIndex, int firstIndex, int cursorIndex)
{
    std::vector<KDrawerBar> bars;
    // A null result means no lock to release; the drawer then still gets a Calculate call, with an
    // empty vector.
    if (const std::vector<DayData_t>* days = security->LockKData(DVSecurity::PERIOD_DAY)) {
        bars = MakeKDrawerBars(*days, security->GetKind());
        security->UnlockKData(DVSecurity::PERIOD_DAY);
    }
    // The drawer runs with the security's data lock released.
    Interface* drawer = FindDrawer<Interface>(key);
    if (drawer == nullptr)
        return;
    // Calculate comes first because the cursor index refers to the bars it hands over. These are
    // local and die on return.
    drawer->Calculate(&bars, lastIndex, firstIndex, security->GetPriceDecimals());
    drawer->SetIndex(cursorIndex);
}

template <typename Interface>
void SetKDrawerIndex(const DrawerKey& key, int cursorIndex)
{
    if (Interface* drawer = FindDrawer<Interface>(key))
        drawer->SetIndex(cursorIndex);
}

// Another interface needs a line here and its extern twin in the header, and must offer the same
// Calculate and SetIndex signatures.
template void FeedKDrawer<IKDrawer>(DVSecurity*, const DrawerKey&, int, int, int);
template void FeedKDrawer<IKVolDrawer>(DVSecurity*, const DrawerKey&, int, int, int);
template void SetKDrawerIndex<IKDrawer>(const DrawerKey&, int);
template void SetKDrawerIndex<IKVolDrawer>(const DrawerKey&, int);
