#pragma once
// The glue between the chart panes and the drawer host, each operation
// written once over the drawer interface:
//   - SelectDrawer<I>: the choice of a pane's drawer (a box when nothing
//     implements I, else the selection dialog);
//   - FeedKDrawer<I> / SetKDrawerIndex<I>: a K-line pane's drawer looked up
//     by key at every call and handed the day bars and the cursor bar;
//   - the two time-of-day texts of the tick-detail page.
// GUI thread only, like every drawer call.
//
//   DrawerKey chosen;
//   if (SelectDrawer(this, &DVWPluginHolder::KDrawerTree, "DVKDrawHolder", chosen))
//       config->SetKDrawer(chosen, side);

#include <cstdint>
#include <string>
#include <vector>

#include "DVWPluginHolder.h"
#include "DrawerInterfaces.h"
#include "DrawerKey.h"
#include "GlobalConfigHolder.h"

class DVSecurity;
class QWidget;
struct DayData_t;

// "%02d:%02d" of minutes / 60 and the rest; 6000 gives "100:00".
std::string MinuteToTimeText(uint16_t minutes);
std::string HourMinuteToText(uint16_t hour, uint16_t minute);

// Kinds from this one on are futures: their bars carry the futures fields.
constexpr int FIRST_FUTURES_KIND = 21;

// One zero-filled KDrawerBar per day bar, same order (newest first).
std::vector<KDrawerBar> MakeKDrawerBars(const std::vector<DayData_t>& days, int securityKind);

// The loaded, enabled drawer of the key as interface I, else null. Never keep
// the pointer: the drawer may be unloaded before the next call.
template <typename Interface>
Interface* FindDrawer(const DrawerKey& key)
{
    DVWPluginHolder* holder = g_GlobalConfig.GetPluginHolder();
    return holder != nullptr ? qobject_cast<Interface*>(holder->GetDrawer(key)) : nullptr;
}

// The pane's drawer choice. True and `chosen` written when the user confirmed
// one (the empty key when Sure came before any drawer was clicked); false and
// `chosen` untouched otherwise. Texts are translated in `context`, the
// chart's class.
bool SelectDrawer(QWidget* chart, DrawerTree (DVWPluginHolder::*tree)(), const char* context, DrawerKey& chosen);

// REQUIRES: the pane's security lock held, security not null. Copies the day
// bars under the security's day lock, releases it, then calls the drawer's
// Calculate and SetIndex(cursorIndex); nothing when the key has no drawer of
// interface I (IKDrawer or IKVolDrawer).
template <typename Interface>
void FeedKDrawer(DVSecurity* security, const DrawerKey& key, int lastIndex, int firstIndex, int cursorIndex);
// REQUIRES: the pane's security lock held. SetIndex only.
template <typename Interface>
void SetKDrawerIndex(const DrawerKey& key, int cursorIndex);

extern template void FeedKDrawer<IKDrawer>(DVSecurity*, const DrawerKey&, int, int, int);
extern template void FeedKDrawer<IKVolDrawer>(DVSecurity*, const DrawerKey&, int, int, int);
extern template void SetKDrawerIndex<IKDrawer>(const DrawerKey&, int);
extern template void SetKDrawerIndex<IKVolDrawer>(const DrawerKey&, int);
