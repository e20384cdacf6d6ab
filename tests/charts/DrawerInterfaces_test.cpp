// The drawer contract as a separately built library sees it: identifiers,
// casts by identifier, record layout.
#include "DrawerInterfaces.h"

#include <cstring>

#include <gtest/gtest.h>

#include <QObject>

namespace DrawerInterfaces_test {

namespace {

// Implements two interfaces, as a drawer serving the price and the volume
// pane at once would.
class TwoPaneDrawer : public QObject, public IGenDrawer, public IKDrawer, public IKVolDrawer
{
    Q_OBJECT
    Q_INTERFACES(IGenDrawer IKDrawer IKVolDrawer)

public:
    bool Init(const QString&, const QString&) override { return true; }
    void Uninit() override {}
    void SetWidget(QWidget*) override {}
    // Only the name is filled in; the other fields of the record stay as the caller left them.
    void GetInfo(DrawerInfo* info) override { info->name = QStringLiteral("two"); }
    QMenu* Menu() override { return nullptr; }

    void Calculate(const std::vector<KDrawerBar>*, int, int, int) override {}
    void SetIndex(int barIndex) override { m_index = barIndex; }
    QList<LegendItem>* Legend() override { return nullptr; }
    void GetRange(double*, double*) override {}
    void Paint(const QRectF*, double, double, double) override {}
    // The volume pane's overload takes one pointer, the price pane's takes two. The 7 marks this
    // body, so the cast test can tell which overload a call through IKVolDrawer reached.
    void GetRange(double* maxValue) override { *maxValue = 7; }
    void Paint(const QRectF*, double, double) override {}

    // Starts at -1, a value the test never passes, so reading 4 later proves that SetIndex ran on
    // this object.
    int m_index = -1;
};

// qobject_cast to an interface matches these strings at run time. A drawer library carries the
// strings it was built with, so after a change here the cast returns null for drawers built
// earlier.
TEST(DrawerInterfaces, IdentifiersAreTheContract)
{
    const struct {
        const char* declared;
        const char* expected;
    } rows[] = {
        {qobject_interface_iid<IGenDrawer*>(), "com.drovane.IGenDrawer/0.1"},
        {qobject_interface_iid<IKDrawer*>(), "com.drovane.IKDrawer/0.1"},
        {qobject_interface_iid<IKVolDrawer*>(), "com.drovane.IKVolDrawer/0.1"},
        {qobject_interface_iid<IKBlankDrawer*>(), "com.drovane.IKBlankDrawer/0.1"},
        {qobject_interface_iid<ITSPDrawer*>(), "com.drovane.ITSPDrawer/0.1"},
        {qobject_interface_iid<ITSPVolDrawer*>(), "com.drovane.ITSPVolDrawer/0.1"},
        {qobject_interface_iid<ITSPBlankDrawer*>(), "com.drovane.ITSPBlankDrawer/0.1"},
        {qobject_interface_iid<IBlankDrawer*>(), "com.drovane.IBlankDrawer/0.1"},
    };
    // Compares characters, not addresses, and also fails if an interface has no declared
    // identifier, since its iid is then null.
    for (const auto& row : rows)
        EXPECT_STREQ(row.declared, row.expected);
}

TEST(DrawerInterfaces, CastsReachOnlyDeclaredInterfacesEachWithItsOwnSlots)
{
    TwoPaneDrawer drawer;
    // Casting from the plain QObject pointer makes each lookup go through the meta-object, as it
    // does for a host that knows only a library's root object.
    QObject* root = &drawer;
    ASSERT_NE(qobject_cast<IGenDrawer*>(root), nullptr);
    IKDrawer* price = qobject_cast<IKDrawer*>(root);
    IKVolDrawer* volume = qobject_cast<IKVolDrawer*>(root);
    ASSERT_NE(price, nullptr);
    ASSERT_NE(volume, nullptr);
    // These five are absent from Q_INTERFACES, so the cast must give null and not a pointer to
    // some unrelated base.
    EXPECT_EQ(qobject_cast<IKBlankDrawer*>(root), nullptr);
    EXPECT_EQ(qobject_cast<ITSPDrawer*>(root), nullptr);
    EXPECT_EQ(qobject_cast<ITSPVolDrawer*>(root), nullptr);
    EXPECT_EQ(qobject_cast<ITSPBlankDrawer*>(root), nullptr);
    EXPECT_EQ(qobject_cast<IBlankDrawer*>(root), nullptr);

    // The price pointer addresses the IKDrawer base inside the drawer, not its start. Finding 4 in
    // m_index shows that the cast applied the right offset.
    price->SetIndex(4);
    EXPECT_EQ(drawer.m_index, 4);
    double maxValue = 0;
    volume->GetRange(&maxValue);
    EXPECT_EQ(maxValue, 7);
}

TEST(DrawerInterfaces, ValueInitialisedRecordsAreAllZeroBytes)
{
    // The host builds bars as KDrawerBar{}; padding must then compare equal
    // to a zeroed block, which drawers may rely on when they hash or copy.
    KDrawerBar bar{};
    TSPDrawerPoint point{};
    // Must be at least as long as the larger record, because both comparisons read the record's
    // full size from it.
    unsigned char zeros[72] = {};
    EXPECT_EQ(std::memcmp(&bar, zeros, sizeof bar), 0);
    EXPECT_EQ(std::memcmp(&point, zeros, sizeof point), 0);
}

}  // namespace

} // namespace DrawerInterfaces_test

#include "DrawerInterfaces_test.moc"
