// A price and a volume overlay of the time-share chart; also a time-share pane.
#include "TestDrawerParts.h"

using namespace TestDrawers;

class TSPPairDrawer final : public QObject, public OwnState, public GenPart, public TSPPart, public TSPVolPart,
                            public TSPBlankPart, public ProbePart
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID DV_IGENDRAWER_IID)
    Q_INTERFACES(IGenDrawer ITSPDrawer ITSPVolDrawer ITSPBlankDrawer IDrawerProbe)

public:
    TSPPairDrawer() : StatePart(&own) { own.info = MakeInfo("分时均价", "分时均价线", "测试组", "2.0"); }
};

#include "TSPPairDrawer.moc"
