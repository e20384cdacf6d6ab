#pragma once
// The F10 page: one button per F10 item of the shown security above a
// read-only text area with the chosen item's text. Missing lists and texts are
// asked of the quote engines; the top page relays their arrival
// (F10ListNotify, F10ItemNotify). The server's text is shown as plain text,
// never as rich text. Threads: GUI thread only.

#include <list>
#include <map>
#include <memory>
#include <string>

#include "DVDynPage.h"
#include "F10ItemButtonsAccess.h"
#include "QuoteRecords.h"

class DVSecurity;
class ELThread;
class QSplitter;
class QTextEdit;

class DVF10Page : public DVDynPage
{
    Q_OBJECT

public:
    // The loop is not owned and outlives the page; a null loop drops the
    // requests. The page owns the buttons.
    DVF10Page(ELThread* loop, std::unique_ptr<F10ItemButtonsAccess> buttons, QWidget* parent);
    ~DVF10Page() override;

    // Not owned; the pool keeps it. Null shows none.
    void SetSecurity(DVSecurity* security);
    // An F10 list or item arrived, for any security.
    void F10ListNotify();
    void F10ItemNotify();
    DVSecurity* Security() const { return m_security; }

    // For the top page and tests.
    QTextEdit* TextArea() const { return m_textArea; }
    F10ItemButtonsAccess* Buttons() const { return m_buttons.get(); }

signals:
    void Escape_SIGNAL();
    void ContentChange_SIGNAL();

public slots:
    void F10ItemChanged_SLOT(uint index);

private slots:
    void ContentChange_SLOT();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildItems();
    void readText();
    void postItemRequest();
    void postFuturesRequest();

    ELThread* m_loop;
    QSplitter* m_splitter;
    QTextEdit* m_textArea;
    DVSecurity* m_security = nullptr;
    std::list<F10Item> m_items;
    F10Item m_currentItem;
    std::wstring m_text;
    std::map<int, F10Item> m_itemMap;
    std::map<unsigned, int> m_indexMap;
    std::unique_ptr<F10ItemButtonsAccess> m_buttons;
};
