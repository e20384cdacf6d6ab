#pragma once
// A security widget with the security menu: add to or remove from the user's
// block "自定义", open its time-share, K-line, F10 or trade detail page, open
// its finance web page. The base fills nothing into the menu: a derived widget
// clears it, adds the actions it wants and pops it up itself.
// Requests go to the main message loop of g_GlobalConfig; with none set, a
// slot does nothing. Threads: GUI thread only.

#include <string>

#include <QString>

#include "DVSecurityWidget.h"

class QAction;
class QMenu;

class DVSWidget_RM : public DVSecurityWidget
{
    Q_OBJECT

public:
    explicit DVSWidget_RM(QWidget* parent);
    ~DVSWidget_RM() override;

    // The finance page of a security of market 2 ("SHA") or 1 ("SHE") under
    // the base address; empty for any other market.
    static QString FinancePageAddress(const std::string& base, int market, const std::string& code);

public slots:
    void AddSelfDef_SLOT();
    void DelSelfDef_SLOT();
    void SS_TSP_SLOT();
    void SS_K_SLOT();
    void SS_F10_SLOT();
    void SS_Google_SLOT();
    void SS_TDP_SLOT();

protected:
    // Adds "AddSD" and "DelSD" to the menu, the one enabled that applies:
    // DelSD when the security is in the user's block "自定义" of either list.
    // REQUIRES a security.
    void AddSelfDefActions();

    // Children of the widget, in the order of the slots above.
    QAction* m_addSelfDefAction;
    QAction* m_delSelfDefAction;
    QAction* m_tspAction;
    QAction* m_kAction;
    QAction* m_f10Action;
    QAction* m_googleAction;
    QAction* m_tdpAction;
    QMenu* m_menu;

private:
    void postShowPage(int page);
    void changeSelfDef(bool add);
};
