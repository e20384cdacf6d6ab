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
    KPairDrawer() : StatePart(&own) { own.info = MakeInfo("均线", "五日与十日均线\n第二行", "测试组", "1.2"); }
};

#include "KPairDrawer.moc"
