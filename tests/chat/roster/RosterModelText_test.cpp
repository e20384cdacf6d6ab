// The model printer the roster goldens rest on: icons named by the resource
// they show (a scaled copy of a 32-pixel picture too, an empty icon as "-",
// a foreign picture as "?"), colours by name, children indented, tool tips
// tidied or left out, and rows found by their texts.

#include <gtest/gtest.h>

#include <QIcon>
#include <QPixmap>
#include <QStandardItemModel>

#include "ChatImages.h"
#include "ModelText.h"

namespace RosterModelText_test {

namespace {

QStandardItem* Row(const char* text, const QIcon& icon, const QVariant& colour, const char* tip)
{
    auto* item = new QStandardItem(icon, QString::fromUtf8(text));
    if (colour.isValid())
        item->setData(colour, Qt::ForegroundRole);
    item->setToolTip(QString::fromUtf8(tip));
    return item;
}

QIcon Filled(Qt::GlobalColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

} // namespace

TEST(RosterModelText, PrintsEachRowWithItsIconColourAndToolTipIndentedByDepth)
{
    initChatImages();
    const ModelText::Icons icons = ModelText::ResourceIcons({QStringLiteral(":/images/dv_roster"),
                                                             QStringLiteral(":/images")});
    ASSERT_GE(icons.size(), 4);

    QStandardItemModel model;
    QStandardItem* top = Row("顶层", QIcon(QStringLiteral(":/images/group_opened.png")), QColor(0, 0, 128), "");
    model.appendRow(top);
    // A colour as a brush, as a delegate may hand it; a 32-pixel picture.
    QStandardItem* group =
        Row("组 (1/2)", QIcon(QStringLiteral(":/images/dv_roster/online.png")), QBrush(QColor(128, 0, 128)), "");
    top->appendRow(group);
    group->appendRow(Row("张三 - 开会", QIcon(QStringLiteral(":/images/quit.png")), QVariant(), "张三<br>[bob]"));
    group->appendRow(Row("blank", QIcon(), QColor(), ""));
    top->appendRow(Row("foreign", Filled(Qt::cyan), QColor(0x12, 0x34, 0x56), "at 12:00"));

    EXPECT_EQ(ModelText::Print(model, icons), QString::fromUtf8(R"(顶层 | group_opened | darkBlue
  组 (1/2) | dv_roster/online | darkMagenta
    张三 - 开会 | quit | - | 张三<br>[bob]
    blank | - | -
  foreign | ? | #123456 | at 12:00)"));

    ModelText::Options tidy;
    tidy.toolTip = [](const QString& tip) { return QString(tip).replace(QStringLiteral("12:00"), QStringLiteral("T")); };
    EXPECT_EQ(ModelText::Print(model, icons, tidy, model.index(0, 0)), QString::fromUtf8(R"(组 (1/2) | dv_roster/online | darkMagenta
  张三 - 开会 | quit | - | 张三<br>[bob]
  blank | - | -
foreign | ? | #123456 | at T)"));
    ModelText::Options bare;
    bare.withToolTips = false;
    EXPECT_EQ(ModelText::Print(model, icons, bare, group->index()), QString::fromUtf8("张三 - 开会 | quit | -\nblank | - | -"));

    // Rows by their texts; a group's counts may be left out, a prefix of a
    // word may not.
    EXPECT_EQ(ModelText::Find(model, {QString::fromUtf8("顶层"), QString::fromUtf8("组"), QStringLiteral("blank")}),
              model.indexFromItem(group->child(1)));
    EXPECT_FALSE(ModelText::Find(model, {QString::fromUtf8("顶层"), QStringLiteral("fore")}).isValid());
    EXPECT_FALSE(ModelText::Find(model, {QStringLiteral("none")}).isValid());
    EXPECT_EQ(ModelText::Print(QStandardItemModel(), icons), QString());
}

} // namespace RosterModelText_test
