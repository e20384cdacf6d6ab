#pragma once
// The price moving-average drawer: up to ten averages of the closing price
// over the K-line price pane, their legend, a settings menu and dialog, and
// the settings file "Priceavg.cfg" in the folder the host gives. One object
// serves every chart. GUI thread only.

#include <memory>
#include <vector>

#include <QMenu>
#include <QObject>
#include <QPointer>

#include "AvgDrawerCore.h"
#include "DrawerInterfaces.h"

class PriceavgConfigDia;

class Priceavg final : public QObject, public IGenDrawer, public IKDrawer
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID DV_IGENDRAWER_IID)
    Q_INTERFACES(IGenDrawer IKDrawer)

public:
    static constexpr int LINES = 10;

    Priceavg();
    ~Priceavg() override;
    Q_DISABLE_COPY_MOVE(Priceavg)

    // Always true; a missing or damaged file leaves the lines as they were.
    bool Init(const QString& settingsFolder, const QString& interfaceLibraryPath) override;
    void Uninit() override;
    void SetWidget(QWidget* chart) override;
    void GetInfo(DrawerInfo* info) override;
    QMenu* Menu() override;

    void Calculate(const std::vector<KDrawerBar>* bars, int lastIndex, int firstIndex, int priceDecimals) override;
    void SetIndex(int barIndex) override;
    QList<LegendItem>* Legend() override;
    // The newest bar's low and high; its close for both without a low.
    // Untouched without bars.
    void GetRange(double* minValue, double* maxValue) override;
    void Paint(const QRectF* rect, double xStep, double baseValue, double yScale) override;

    // The lines of a whole, clean file replace the current ones (and refill
    // the dialog); anything else changes nothing.
    void LoadConfig(const QString& path);

    const std::vector<double>& TEST_Values(int line) const;
    int TEST_LineCount() const { return m_core.LineCount(); }
    const AvgLine* TEST_Lines() const { return m_core.Lines(); }
    PriceavgConfigDia* TEST_Dialog() const { return m_configDia.get(); }

public slots:
    void LoadDefault_SLOT();
    void Config_SLOT();

private:
    QString settingsPath(const char* file) const;

    QMenu m_menu;
    QPointer<QWidget> m_chart;
    std::unique_ptr<PriceavgConfigDia> m_configDia;
    QString m_settingsFolder;
    AvgDrawerCore m_core;
};
