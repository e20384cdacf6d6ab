/*
 * Draws averages of the traded volume by passing the host's calls on to a shared core, and keeps
 * their settings in a file. Init stores the folder from which the settings paths are built, so it
 * precedes loading and saving. Calculate supplies the bars that GetRange reads, and SetWidget the
 * chart that Paint and the dialog use.
 */
#include "Volumeavg.h"

#include <QRectF>

#include "AvgDrawerPlumbing.h"
#include "VolumeavgConfigDia.h"

namespace {

const char* const VOLUME_FILE = "Volumeavg.cfg";
const char* const VOLUME_DEFAULT_FILE = "Volumeavg_default.cfg";

} // namespace

// The pointer to KDrawerBar::volume selects the bar field that the core works on.
Volumeavg::Volumeavg()
    : m_menu(QStringLiteral("指标配置")), m_configDia(std::make_unique<VolumeavgConfigDia>()),
      m_core(LINES, &KDrawerBar::volume)
{
    AvgDrawerPlumbing::Connect(this, m_menu, *m_configDia);
}

// Defined where VolumeavgConfigDia is complete, as unique_ptr needs that to delete it.
Volumeavg::~Volumeavg() = default;

bool Volumeavg::Init(const QString& settingsFolder, const QString&)
{
    // Must precede the load, since settingsPath reads it.
    m_settingsFolder = settingsFolder;
    LoadConfig(settingsPath(VOLUME_FILE));
    return true;
}

void Volumeavg::Uninit() {}

void Volumeavg::SetWidget(QWidget* chart)
{
    m_chart = chart;
}

void Volumeavg::GetInfo(DrawerInfo* info)
{
    if (!info)
        return;
    info->name = QStringLiteral("成交量均线");
    info->description = QStringLiteral("1.成交量大，代表交投热络，可界定为热门股；\n"
                                       "2.底部起涨点出现大成交量(成交手数)，代表攻击量；\n"
                                       "3.头部地区出现大成交量(成交手数)，代表出货量；\n"
                                       "4.观察成交金额的变化，比观察成交手数更具意义，"
                                       "因为成交手数并未反应股价的涨跌的后所应支出的实际金额。\n");
    info->author = AvgDrawerPlumbing::Author();
    info->version = QStringLiteral("V1.0");
}

QMenu* Volumeavg::Menu()
{
    // Still owned by this object; the caller must not delete it.
    return &m_menu;
}

void Volumeavg::Calculate(const std::vector<KDrawerBar>* bars, int lastIndex, int firstIndex, int priceDecimals)
{
    m_core.Calculate(bars, lastIndex, firstIndex, priceDecimals);
}

void Volumeavg::SetIndex(int barIndex)
{
    m_core.SetIndex(barIndex);
}

QList<LegendItem>* Volumeavg::Legend()
{
    return m_core.Legend();
}

void Volumeavg::GetRange(double* maxValue)
{
    // Reports the newest bar's volume alone: with 300 in front and 900 behind it, the result is
    // 300. Without bars *maxValue keeps what the caller put there.
    if (maxValue && !m_core.Bars().empty())
        *maxValue = m_core.Bars().front().volume;
}

void Volumeavg::Paint(const QRectF* rect, double xStep, double yScale)
{
    if (rect)
        m_core.Paint(m_chart, *rect, xStep, 0, yScale);
}

void Volumeavg::LoadConfig(const QString& path)
{
    AvgDrawerPlumbing::LoadConfig(path, m_core, *m_configDia);
}

const std::vector<double>& Volumeavg::TEST_Values(int line) const
{
    return m_core.Values(static_cast<std::size_t>(line));
}

// Replaces the lines in use without writing Volumeavg.cfg; the next save in Config_SLOT does that.
void Volumeavg::LoadDefault_SLOT()
{
    LoadConfig(settingsPath(VOLUME_DEFAULT_FILE));
}

void Volumeavg::Config_SLOT()
{
    AvgDrawerPlumbing::RunDialog(m_core, *m_configDia, m_chart);
    // Reached however the dialog ended; before Init the folder is empty and nothing is written.
    if (!m_settingsFolder.isEmpty())
        AvgDrawerPlumbing::Save(settingsPath(VOLUME_FILE), m_core);
}

QString Volumeavg::settingsPath(const char* file) const
{
    return AvgDrawerPlumbing::SettingsPath(m_settingsFolder, file);
}

// Its own unit: a program that compiles both drawers in must not see two plug-in metadata tables in one.
#include "moc_Volumeavg.cpp"
