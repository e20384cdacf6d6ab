#pragma once
// The K-line holder as its frame tests and benchmarks show it: shown at a
// size, over a security, two indicator panes with blank drawers of their
// own, and the overlays of the price and volume panes shown. GUI thread only.

#include <memory>
#include <string>

#include <QSize>

#include "DVKChart.h"
#include "DVKDrawHolder.h"
#include "DVKDrawer.h"
#include "DVKQuan.h"
#include "DrawerKey.h"
#include "TestDrawerFolder.h"

namespace KLineHolderSetup {

// The pair drawer in `first`, and the blank drawer in `first` and in
// `second`, under the application folder `appDir`: two copies of the blank
// drawer, so that each indicator pane embeds a widget of its own.
inline void InstallDrawers(const std::string& appDir, const std::string& first, const std::string& second)
{
    TestDrawers::InstallDrawer("KPairDrawer", appDir + "/Plugin/" + first + "/libKPairDrawer.so");
    TestDrawers::InstallDrawer("KBlankDrawer", appDir + "/Plugin/" + first + "/libKBlankDrawer.so");
    TestDrawers::InstallDrawer("KBlankDrawer", appDir + "/Plugin/" + second + "/libKBlankDrawer.so");
}

inline std::unique_ptr<DVKDrawHolder> ShownHolder(DVSecurity* security, const QSize& size, const DrawerKey& price,
                                                  const DrawerKey& volume, const DrawerKey& firstIndicator,
                                                  const DrawerKey& secondIndicator)
{
    auto holder = std::make_unique<DVKDrawHolder>(nullptr, nullptr);
    holder->resize(size);
    holder->show();
    holder->SetSecurity(security);
    holder->SetIndicatorCount(2);
    holder->PricePane()->SetDrawerKey(price);
    holder->PricePane()->SetDrawerShown(true);
    holder->VolumePane()->SetDrawerKey(volume);
    holder->VolumePane()->SetDrawerShown(true);
    holder->IndicatorPane(0)->SetDrawerKey(firstIndicator);
    holder->IndicatorPane(1)->SetDrawerKey(secondIndicator);
    return holder;
}

} // namespace KLineHolderSetup
