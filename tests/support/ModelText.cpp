/*
 * Print walks the model depth first and writes a line for each row, naming its icon and colour
 * through IconName and ColourName. Icons have no comparable name of their own, so they are
 * recognised by pixels: ResourceIcons renders the known pictures and IconName renders the icon in
 * question through the same iconImage, then compares. Find goes down the same tree by display
 * texts.
 */
#include "ModelText.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QColor>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QVariant>

namespace ModelText {

namespace {

constexpr int ICON_SIZE = 16;

// QImage's equality also compares size and pixel format, so both sides of a comparison must come
// through here; the conversion removes format differences between equal pictures.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(ICON_SIZE, ICON_SIZE).toImage().convertToFormat(QImage::Format_ARGB32);
}

void printRows(const QAbstractItemModel& model, const Icons& icons, const Options& options,
               const QModelIndex& parent, int depth, QStringList& lines)
{
    // Only column 0 is read, and children are looked up under that column's index.
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        QString line = QString(depth * 2, QLatin1Char(' '));
        line += index.data(Qt::DisplayRole).toString();
        line += QStringLiteral(" | ") + IconName(index.data(Qt::DecorationRole).value<QIcon>(), icons);
        line += QStringLiteral(" | ") + ColourName(index.data(Qt::ForegroundRole));
        if (options.withToolTips) {
            QString tip = index.data(Qt::ToolTipRole).toString();
            // The hook also receives empty tips, and its result is what is tested next: returning
            // an empty string drops the tool tip part from the line.
            if (options.toolTip)
                tip = options.toolTip(tip);
            if (!tip.isEmpty())
                line += QStringLiteral(" | ") + tip;
        }
        lines << line;
        printRows(model, icons, options, index, depth + 1, lines);
    }
}

} // namespace

Icons ResourceIcons(const QStringList& folders)
{
    Icons icons;
    const QString prefix = QStringLiteral(":/images/");
    for (const QString& folder : folders) {
        const QDir dir(folder);
        // The name order and the order of the folders make the list repeatable, which matters
        // because the first of several identical pictures gives the name.
        for (const QString& file : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
            QString name = dir.filePath(file);
            if (name.startsWith(prefix))
                name = name.mid(prefix.size());
            // Cuts ".png": ":/images/roster/online.png" has become "roster/online.png" and ends as
            // "roster/online".
            name.chop(4);
            icons.append({name, iconImage(QIcon(dir.filePath(file)))});
        }
    }
    return icons;
}

QString IconName(const QIcon& icon, const Icons& icons)
{
    if (icon.isNull())
        return QStringLiteral("-");
    const QImage image = iconImage(icon);
    if (image.isNull())
        return QStringLiteral("-");
    for (const auto& [name, picture] : icons)
        if (picture == image)
            return name;
    return QStringLiteral("?");
}

QString ColourName(const QVariant& foreground)
{
    QColor colour;
    // canConvert alone is also true for a plain QColor, so the exact type is asked for and colours
    // go to the next branch. An unset role matches neither, stays invalid and prints "-".
    if (foreground.canConvert<QBrush>() && foreground.userType() == qMetaTypeId<QBrush>())
        colour = foreground.value<QBrush>().color();
    else if (foreground.canConvert<QColor>())
        colour = foreground.value<QColor>();
    if (!colour.isValid())
        return QStringLiteral("-");
    static const QList<QPair<Qt::GlobalColor, const char*>> named = {
        {Qt::black, "black"},     {Qt::white, "white"},           {Qt::darkBlue, "darkBlue"},
        {Qt::darkMagenta, "darkMagenta"}, {Qt::darkGray, "darkGray"}, {Qt::gray, "gray"},
        {Qt::blue, "blue"},       {Qt::red, "red"},               {Qt::darkRed, "darkRed"},
        {Qt::green, "green"},     {Qt::darkGreen, "darkGreen"},   {Qt::magenta, "magenta"}};
    // The match is exact: (0, 0, 128) prints "darkBlue", but (0, 0, 129) falls through to
    // "#000081".
    for (const auto& [global, name] : named)
        if (QColor(global) == colour)
            return QString::fromLatin1(name);
    return colour.name();
}

QString Print(const QAbstractItemModel& model, const Icons& icons, const Options& options, const QModelIndex& parent)
{
    QStringList lines;
    printRows(model, icons, options, parent, 0, lines);
    return lines.join(QLatin1Char('\n'));
}

QModelIndex Find(const QAbstractItemModel& model, const QStringList& path)
{
    QModelIndex parent;
    for (const QString& step : path) {
        QModelIndex found;
        // The first matching row wins, even if a later one matches exactly. The added space lets
        // "Bob" find "Bob (1/2)" but not "Bobby".
        for (int row = 0; row < model.rowCount(parent) && !found.isValid(); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text == step || text.startsWith(step + QLatin1Char(' ')))
                found = index;
        }
        if (!found.isValid())
            return QModelIndex();
        parent = found;
    }
    // An empty path gives the invalid root index, the same value as a failed search; passed to
    // Print, either one prints the whole model.
    return parent;
}

} // namespace ModelText
