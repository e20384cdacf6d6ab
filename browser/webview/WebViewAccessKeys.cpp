// Access keys: Ctrl alone shows a label over each visible link and form
// control; typing a label's character clicks its element.
#include "WebView.h"

#include <QColor>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QTimer>
#include <QToolTip>
#include <QWebElementCollection>
#include <QWebFrame>

namespace {

// The kinds of element that get labels, in the order they get them.
const char* const ACCESS_KEY_KINDS[] = {"input", "a", "area", "button", "label", "legend", "textarea"};
// The labels come this long after Ctrl went down, so a Ctrl held for a
// shortcut (Ctrl+C) never flashes them.
constexpr int ACCESS_KEY_DELAY_MS = 300;

QString AccessKeyPool()
{
    return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

// Takes the first character of `candidates` (from `start`, every `step`-th)
// still in the pool out of it; a null character when there is none.
QChar TakeAccessKey(QString& pool, const QString& candidates, int start, int step)
{
    for (int i = start; i < candidates.size(); i += step) {
        const int at = pool.indexOf(candidates.at(i));
        if (at >= 0) {
            pool.remove(at, 1);
            return candidates.at(i);
        }
    }
    return QChar();
}

} // namespace

void WebView::keyPressEvent(QKeyEvent* event)
{
    if (m_accessKeysEnabled) {
        m_accessKeyArmed = event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_Control;
        if (m_accessKeyArmed) {
            if (m_accessKeyTimer == nullptr) {
                m_accessKeyTimer = new QTimer(this);
                m_accessKeyTimer->setObjectName(QStringLiteral("accessKeyTimer"));
                m_accessKeyTimer->setSingleShot(true);
                connect(m_accessKeyTimer, &QTimer::timeout, this, &WebView::accessKeyShortcut);
            }
            m_accessKeyTimer->start(ACCESS_KEY_DELAY_MS);
        } else if (pressAccessKey(event)) {
            hideAccessKeys();
            event->accept();
            return;
        } else if (event->key() != Qt::Key_Shift) {
            // Shift leaves the labels, so a key can be typed in capitals too.
            hideAccessKeys();
        }
    }
    QWebView::keyPressEvent(event);
    // Backspace the page did not take (no text field has it) goes back,
    // with Shift forward, as in the common browsers.
    if (!event->isAccepted() && event->key() == Qt::Key_Backspace &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        triggerPageAction(QWebPage::Back);
        event->accept();
    } else if (!event->isAccepted() && event->key() == Qt::Key_Backspace &&
               (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
        triggerPageAction(QWebPage::Forward);
        event->accept();
    }
}

void WebView::keyReleaseEvent(QKeyEvent* event)
{
    // Only the release of the Ctrl that armed keeps it armed: after Ctrl+C
    // the release of Ctrl must not show the labels.
    if (m_accessKeysEnabled)
        m_accessKeyArmed = m_accessKeyArmed && event->key() == Qt::Key_Control;
    QWebView::keyReleaseEvent(event);
}

void WebView::focusOutEvent(QFocusEvent* event)
{
    if (m_accessKeyArmed) {
        hideAccessKeys();
        m_accessKeyArmed = false;
    }
    QWebView::focusOutEvent(event);
}

void WebView::accessKeyShortcut()
{
    if (!hasFocus() || !m_accessKeyArmed || !m_accessKeysEnabled)
        return;
    if (m_accessKeyLabels.isEmpty())
        placeAccessKeyLabels();
    else
        hideAccessKeys();
    m_accessKeyArmed = false;
}

void WebView::hideAccessKeys()
{
    if (m_accessKeyLabels.isEmpty())
        return;
    for (QLabel* label : qAsConst(m_accessKeyLabels)) {
        label->hide();
        label->deleteLater();
    }
    m_accessKeyLabels.clear();
    m_accessKeyElements.clear();
    update();
}

bool WebView::pressAccessKey(QKeyEvent* event)
{
    if (m_accessKeyLabels.isEmpty() || event->text().isEmpty())
        return false;
    const QChar key = event->text().at(0).toUpper();
    const auto found = m_accessKeyElements.constFind(key);
    if (found == m_accessKeyElements.constEnd())
        return false;
    const QWebElement element = found.value();
    // An element the page's script took away since has no place to click.
    const QRect geometry = element.geometry();
    if (geometry.isEmpty())
        return false;
    QPoint point = geometry.center();
    for (QWebFrame* frame = element.webFrame(); frame != nullptr;) {
        point -= frame->scrollPosition();
        frame = frame->parentFrame();
        if (frame == page()->mainFrame())
            break;
    }
    QMouseEvent press(QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &release);
    return true;
}

void WebView::placeAccessKeyLabels()
{
    QWebFrame* frame = page()->mainFrame();
    const QRect visible(frame->scrollPosition(), page()->viewportSize());
    const QWebElement document = frame->documentElement();
    const auto shows = [&visible](const QWebElement& element) {
        const QRect geometry = element.geometry();
        return !geometry.size().isEmpty() && visible.contains(geometry.topLeft());
    };

    QString pool = AccessKeyPool();
    QList<QWebElementCollection> kinds;
    QList<QWebElement> labelled;
    // Elements that name their own key come first.
    for (const char* kind : ACCESS_KEY_KINDS) {
        kinds.append(document.findAll(QLatin1String(kind)));
        for (const QWebElement& element : kinds.last()) {
            const QString accessKey = element.attribute(QStringLiteral("accesskey")).toUpper();
            if (accessKey.isEmpty() || !shows(element))
                continue;
            // The attribute lists its keys one blank apart.
            const QChar key = TakeAccessKey(pool, accessKey, 0, 2);
            if (key.isNull())
                continue;
            addAccessKeyLabel(key, element);
            labelled.append(element);
        }
    }
    // Then the rest, by a character of their text, else the first key left.
    for (const QWebElementCollection& elements : qAsConst(kinds)) {
        for (const QWebElement& element : elements) {
            if (pool.isEmpty())
                return;
            if (labelled.contains(element) || !shows(element))
                continue;
            QChar key = TakeAccessKey(pool, element.toPlainText().toUpper(), 0, 1);
            if (key.isNull()) {
                key = pool.at(0);
                pool.remove(0, 1);
            }
            addAccessKeyLabel(key, element);
        }
    }
}

void WebView::addAccessKeyLabel(const QChar& key, const QWebElement& element)
{
    auto* label = new QLabel(this);
    label->setText(QStringLiteral("<qt><b>%1</b>").arg(key));
    QPalette palette = QToolTip::palette();
    QColor colour = QColor(Qt::yellow).lighter(150);
    colour.setAlpha(175);
    palette.setColor(QPalette::Window, colour);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    QPoint point = element.geometry().center();
    point -= page()->mainFrame()->scrollPosition();
    label->move(point);
    label->show();
    // Its width is known once shown: centre it over the element.
    point.setX(point.x() - label->width() / 2);
    label->move(point);
    m_accessKeyLabels.append(label);
    m_accessKeyElements[key] = element;
}
