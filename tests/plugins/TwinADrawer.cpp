// One of two libraries whose drawers share a name (told apart by version).
#include "TestDrawerParts.h"

using namespace TestDrawers;

class TwinADrawer final : public QObject, public OwnState, public GenPart, public KPart, public ProbePart
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID DV_IGENDRAWER_IID)
    Q_INTERFACES(IGenDrawer IKDrawer IDrawerProbe)

public:
    TwinADrawer() : StatePart(&own) { own.info = MakeInfo("Twin", "", "测试组", "A"); }
};

#include "TwinADrawer.moc"
