#pragma once
// Hides the elements that the element-hiding rules ("##") of the ad-block
// lists select, in a page's main document, after each finished load. Made
// by AdBlockManager::page as the manager's child. GUI thread only.

#include <QObject>

class AdBlockManager;
class AdBlockRule;
class QString;
class QWebPage;

class AdBlockPage final : public QObject
{
    Q_OBJECT

public:
    explicit AdBlockPage(QObject* parent);

    // None, a page without a main frame or a switched-off manager: nothing.
    // Only the main frame's document is searched, not its frames.
    void applyRulesToPage(QWebPage* page);

private:
    // The manager that made it (one of a test's own), else the shared one.
    AdBlockManager* owningManager() const;
    void checkRule(const AdBlockRule* rule, QWebPage* page, const QString& host);
};
