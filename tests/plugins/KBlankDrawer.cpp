// A K-line indicator pane filled by the library's own widget; also a free pane.
#include "TestDrawerParts.h"

using namespace TestDrawers;

class KBlankDrawer final : public QObject, public OwnState, public GenPart, public KBlankPart, public BlankPart,
                           public ProbePart
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID DV_IGENDRAWER_IID)
    Q_INTERFACES(IGenDrawer IKBlankDrawer IBlankDrawer IDrawerProbe)

public:
    KBlankDrawer() : StatePart(&own) { own.info = MakeInfo("指标窗", "", "测试组", "0.9"); }
};

#include "KBlankDrawer.moc"
