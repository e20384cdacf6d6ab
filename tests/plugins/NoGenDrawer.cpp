// A K-line overlay without the general drawer interface: refused at loading.
#include "TestDrawerParts.h"

using namespace TestDrawers;

class NoGenDrawer final : public QObject, public OwnState, public KPart, public ProbePart
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID DV_IKDRAWER_IID)
    Q_INTERFACES(IKDrawer IDrawerProbe)

public:
    NoGenDrawer() : StatePart(&own) {}
};

#include "NoGenDrawer.moc"
