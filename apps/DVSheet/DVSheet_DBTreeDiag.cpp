#include "DVSheet_DBTreeDiag.h"

#include <algorithm>
#include <vector>

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "CommonFunction.h"
#include "DVSheetBox.h"
#include "DVSheet_ConnectDBDiag.h"
#include "DialogUnits.h"
#include "ELThread.h"
#include "GUIFunction.h"
#include "MessageCodes.h"
#include "PayloadPools.h"

namespace {

ClientDBRequest* pooledCopy(const ClientDBRequest& of)
{
    ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
    *request = of;
    return request;
}

} // namespace

DVSheet_DBTreeDiag::DVSheet_DBTreeDiag(ELThread* master, ClientDBTree* tree, ClientDBSheet* sheet, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint),
      m_master(master), m_dbTree(tree), m_dbSheet(sheet)
{
    setWindowTitle(QStringLiteral("数据库选择"));
    const DialogUnits du(font());
    setFixedSize(du.Size(272, 186));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("201"));
    m_tree->setGeometry(du.Rect(7, 6, 258, 149));
    m_tree->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setFocusPolicy(Qt::StrongFocus);
    // Buttons and lines, at the root too.
    m_tree->setRootIsDecorated(true);
    m_tree->setItemsExpandable(true);
    // A double click acts on the sheet; it does not also fold the item.
    m_tree->setExpandsOnDoubleClick(false);
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("2"));
    m_close->setGeometry(du.Rect(215, 163, 50, 14));
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { OnDoubleClick(); });
}

void DVSheet_DBTreeDiag::setVisible(bool visible)
{
    // Each opening shows the tree as it is then.
    if (visible && !isVisible()) {
        m_tree->clear();
        FillTree();
    }
    QDialog::setVisible(visible);
}

void DVSheet_DBTreeDiag::FillTree()
{
    const ClientDBEntries& entries = m_dbTree->LockTree();
    const int keyMode = m_dbTree->KeyMode();
    for (const auto& [key, entry] : entries)
        AddServer(key, keyMode, entry);
    m_dbTree->UnlockTree();
}

void DVSheet_DBTreeDiag::AddServer(const ClientDBKey& key, int keyMode, const ClientDBEntry& entry)
{
    const QString label = keyMode != 0 ? QStringLiteral("IP: ") + WStrToQStr(CommonFunction::StrToWStr(key.address))
                                       : QStringLiteral("ID: ") + QString::number(key.id);
    auto* root = new QTreeWidgetItem(m_tree, QStringList{label});
    if (!entry.open) {
        // A server whose tree was not fetched: bold, and nothing below it.
        QFont bold = root->font(0);
        bold.setBold(true);
        root->setFont(0, bold);
        return;
    }
    for (const auto& [database, sheets] : entry.databases) {
        auto* databaseItem = new QTreeWidgetItem(root, QStringList{WStrToQStr(database)});
        // The tree control keeps the sheets in its own order: by text, case
        // not counted.
        std::vector<QString> names;
        for (const std::wstring& sheet : sheets)
            names.push_back(WStrToQStr(sheet));
        std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
        for (const QString& name : names)
            new QTreeWidgetItem(databaseItem, QStringList{name});
    }
}

void DVSheet_DBTreeDiag::OnDoubleClick()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (item == nullptr || !m_tree->selectedItems().contains(item) || item->childCount() > 0)
        return;
    QTreeWidgetItem* database = item->parent();
    if (database == nullptr || database->parent() == nullptr)
        return;
    std::string address = CommonFunction::WStrToStr(QStrToWStr(database->parent()->text(0)));
    // The label's "IP: ".
    address.erase(0, std::min<std::size_t>(4, address.size()));
    synchronise(QStrToWStr(database->text(0)), QStrToWStr(item->text(0)), address);
}

void DVSheet_DBTreeDiag::synchronise(const std::wstring& database, const std::wstring& sheet,
                                     const std::string& address)
{
    const ClientDBRequest wanted{database, sheet, address};
    bool fetched = false;
    {
        // Drawn before the sequence lock: drawing runs this thread's timers,
        // and the refresh timer's pass takes that lock on this thread.
        ConnectDBNotice notice;
        // No refresh pass may replace the fetched sheet before it is written.
        m_dbSheet->LockRequest();
        fetched = m_master->SendMessage(CDB_ASK_CONTENT, 0, pooledCopy(wanted));
    }
    if (fetched) {
        // Each step only after the one before it succeeded.
        if (m_master->SendMessage(AIMLOOP_CREATE_WORKBS, 0, pooledCopy(wanted))
            && m_master->SendMessage(AIMLOOP_SYN_DB, 0, nullptr))
            m_master->SendMessage(SYNDBMLOOP_ADDMONITOR, 0, pooledCopy(wanted));
        m_dbSheet->UnlockRequest();
        return;
    }
    // The box runs this thread's timers too: shown after the lock is given back.
    m_dbSheet->UnlockRequest();
    DVSheetBox::Show(QStringLiteral("出错"), QStringLiteral("获取数据失败！"));
}
