// A K-line overlay whose Init fails: refused after Init.
#include "TestDrawerParts.h"

using namespace TestDrawers;

class InitFailsDrawer final : public QObject, public OwnState, public GenPart, public KPart, public ProbePart
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID DV_IGENDRAWER_IID)
    Q_INTERFACES(IGenDrawer IKDrawer IDrawerProbe)

public:
    InitFailsDrawer() : StatePart(&own)
    {
        // The description is filled as for a working drawer and only initResult differs, so the
        // failed Init is what remains as the reason for refusal.
        own.info = MakeInfo("坏初始化", "", "测试组", "0.1");
        own.initResult = false;
    }
};

#include "InitFailsDrawer.moc"
