/*
 * Draws averages of the closing price by passing the host's calls on to a shared core, and keeps
 * their settings in a file. Init has to come first for the settings, because the file paths are
 * built from the folder it stores. Calculate hands over the bars that GetRange reads back, and
 * SetWidget sets the chart used by both Paint and the dialog.
 */
#include "Priceavg.h"

#include <QRectF>

#include "AvgDrawerPlumbing.h"
#include "PriceavgConfigDia.h"

namespace {

const char* const PRICE_FILE = "Priceavg.cfg";
const char* const PRICE_DEFAULT_FILE = "Priceavg_default.cfg";
// A low below this is no price.
constexpr double NO_LOW = 0.0001;

} // namespace

// The pointer to KDrawerBar::close selects the bar field that the core works on.
Priceavg::Priceavg()
    : m_menu(QStringLiteral("指标配置")), m_configDia(std::make_unique<PriceavgConfigDia>()),
      m_core(LINES, &KDrawerBar::close)
{
    AvgDrawerPlumbing::Connect(this, m_menu, *m_configDia);
}

// Defined here because unique_ptr needs the complete PriceavgConfigDia to delete it, and the
// header only declares that class.
Priceavg::~Priceavg() = default;

bool Priceavg::Init(const QString& settingsFolder, const QString&)
{
    // Stored before the load, since settingsPath reads it.
    m_settingsFolder = settingsFolder;
    LoadConfig(settingsPath(PRICE_FILE));
    return true;
}

void Priceavg::Uninit() {}

void Priceavg::SetWidget(QWidget* chart)
{
    // A QPointer: it turns null by itself when the chart is destroyed.
    m_chart = chart;
}

void Priceavg::GetInfo(DrawerInfo* info)
{
    if (!info)
        return;
    info->name = QStringLiteral("价格均线");
    info->description = QStringLiteral("1.股价高于平均线，视为强势；股价低于平均线，视为弱势 \n"
                                       "2.平均线向上涨升，具有助涨力道；平均线向下跌降，具有助跌力道；\n"
                                       "3.二条以上平均线向上交叉时，买进；\n"
                                       "4.二条以上平均线向下交叉时，卖出；\n"
                                       "5.移动平均线的信号经常落后股价，若以EXPMA 、VMA 辅助，可以改善。\n");
    info->author = AvgDrawerPlumbing::Author();
    info->version = QStringLiteral("V1.0");
}

QMenu* Priceavg::Menu()
{
    // The menu is a member, so the caller must not delete it.
    return &m_menu;
}

void Priceavg::Calculate(const std::vector<KDrawerBar>* bars, int lastIndex, int firstIndex, int priceDecimals)
{
    m_core.Calculate(bars, lastIndex, firstIndex, priceDecimals);
}

void Priceavg::SetIndex(int barIndex)
{
    m_core.SetIndex(barIndex);
}

QList<LegendItem>* Priceavg::Legend()
{
    return m_core.Legend();
}

void Priceavg::GetRange(double* minValue, double* maxValue)
{
    if (!minValue || !maxValue || m_core.Bars().empty())
        return;
    // Bars run newest first, so front() is the latest. A bar with low 0 and close 12.5 gives 12.5
    // for both ends.
    const KDrawerBar& newest = m_core.Bars().front();
    if (newest.low >= NO_LOW) {
        *minValue = newest.low;
        *maxValue = newest.high;
    } else {
        *minValue = newest.close;
        *maxValue = newest.close;
    }
}

void Priceavg::Paint(const QRectF* rect, double xStep, double baseValue, double yScale)
{
    if (rect)
        m_core.Paint(m_chart, *rect, xStep, baseValue, yScale);
}

void Priceavg::LoadConfig(const QString& path)
{
    AvgDrawerPlumbing::LoadConfig(path, m_core, *m_configDia);
}

const std::vector<double>& Priceavg::TEST_Values(int line) const
{
    return m_core.Values(static_cast<std::size_t>(line));
}

// Changes the current lines only; Priceavg.cfg is not rewritten until Config_SLOT saves.
void Priceavg::LoadDefault_SLOT()
{
    LoadConfig(settingsPath(PRICE_DEFAULT_FILE));
}

void Priceavg::Config_SLOT()
{
    AvgDrawerPlumbing::RunDialog(m_core, *m_configDia, m_chart);
    // Saves once RunDialog returns, without asking how the dialog ended. Without a folder there is
    // nowhere to save.
    if (!m_settingsFolder.isEmpty())
        AvgDrawerPlumbing::Save(settingsPath(PRICE_FILE), m_core);
}

QString Priceavg::settingsPath(const char* file) const
{
    return AvgDrawerPlumbing::SettingsPath(m_settingsFolder, file);
}

// Its own unit: a program that compiles both drawers in must not see two plug-in metadata tables in one.
#include "moc_Priceavg.cpp"
