// A price and a volume overlay of the K-line chart in one library.
#include "TestDrawerParts.h"

using namespace TestDrawers;

class KPairDrawer final : public QObject, public OwnState, public GenPart, public KPart, public KVolPart,
                          public ProbePart
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID DV_IGENDRAWER_IID)
    Q_INTERFACES(IGenDrawer IKDrawer IKVolDrawer IDrawerProbe)

public:
    // Literal texts, as most drawers write them: their data lives in this
    // library, so the host must not keep them past the unload.
    KPairDrawer() : StatePart(&own)
    {
        own.info = DrawerInfo{QStringLiteral("均线"), QStringLiteral("五日与十日均线\n第二行"), QStringLiteral("测试组"),
                              QStringLiteral("1.2")};
    }
};

#include "KPairDrawer.moc"
