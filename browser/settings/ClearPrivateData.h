#pragma once
// "Clear Private Data": the user ticks which kinds of private data go;
// the choices are kept in settings group "clearprivatedata", and on
// confirmation each ticked kind is cleared through the shared browser
// services. Modal, run with exec(). GUI thread only.

#include <QDialog>
#include <QList>
#include <QPair>

class QCheckBox;
class QPushButton;

class ClearPrivateData final : public QDialog
{
    Q_OBJECT

public:
    explicit ClearPrivateData(QWidget* parent = nullptr);

    QCheckBox* browsingHistory() const { return m_browsingHistory; }
    QCheckBox* downloadHistory() const { return m_downloadHistory; }
    QCheckBox* searchHistory() const { return m_searchHistory; }
    QCheckBox* cookies() const { return m_cookies; }
    QCheckBox* cache() const { return m_cache; }
    QCheckBox* favIcons() const { return m_favIcons; }
    QPushButton* clearButton() const { return m_clearButton; }

public slots:
    // Stores all six states (disabled boxes too), clears the ticked kinds,
    // then closes as accepted.
    void accept() override;

private:
    QCheckBox* m_browsingHistory;
    QCheckBox* m_downloadHistory;
    QCheckBox* m_searchHistory;
    QCheckBox* m_cookies;
    QCheckBox* m_cache;
    QCheckBox* m_favIcons;
    QPushButton* m_clearButton;
    // Each box with its settings key, in the dialog's order.
    QList<QPair<QCheckBox*, const char*>> m_keyedBoxes;
};
