#pragma once
// A menu entry with one engine's name and icon; the icon follows the
// engine's once it has come. GUI thread only.

#include <QAction>
#include <QPointer>

class OpenSearchEngine;

class OpenSearchEngineAction final : public QAction
{
    Q_OBJECT

public:
    // The engine is not owned; an engine deleted first leaves the action as
    // it was. Gives the engine the shared network access manager when it
    // has none.
    explicit OpenSearchEngineAction(OpenSearchEngine* engine, QObject* parent = nullptr);

private slots:
    void imageChanged();

private:
    QPointer<OpenSearchEngine> m_engine;
};
