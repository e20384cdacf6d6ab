/*
 * Drives widgets from a test and examines what they drew. WaitUntil runs the event loop itself,
 * while ModalAnswer relies on a timer that also fires inside the nested loop of a dialog's exec(),
 * where the test's own code is blocked. ShootWindow grabs a window from the screen and stores it
 * through SaveArtifact; the pixel helpers work on such an image or on any other.
 */
#include "WidgetTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

namespace WidgetTestSupport {

// The condition is tested before the deadline, so one that already holds gives true even with a
// timeout of 0 and no events run. A slow event handler can stretch the wait beyond timeoutMs.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

ModalAnswer::ModalAnswer(std::function<void(QWidget*)> answer, int timeoutMs)
    : m_answered(std::make_shared<bool>(false)), m_cancelled(std::make_shared<bool>(false)),
      m_text(std::make_shared<QString>())
{
    // The timer belongs to qApp and can outlive this object, so its lambda captures the shared
    // flags by value and never touches this. After the destructor sets the cancel flag, the next
    // tick deletes the timer.
    auto* timer = new QTimer(qApp);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto answered = m_answered;
    auto cancelled = m_cancelled;
    auto text = m_text;
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        if (*cancelled || std::chrono::steady_clock::now() > deadline) {
            timer->deleteLater();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        // Stopped before answer runs, because answer may enter an event loop of its own, where
        // another tick would answer a second time.
        timer->stop();
        timer->deleteLater();
        *answered = true;
        // Read before answer is called, since answering may close and destroy the box.
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            *text = box->text();
        answer(modal);
    });
    timer->start(10);
}

ModalAnswer::~ModalAnswer()
{
    *m_cancelled = true;
}

// With another kind of window, or a box lacking that button, nothing is clicked and the dialog
// stays open.
void ClickMessageBoxButton(QWidget* box, int standardButton)
{
    auto* messageBox = qobject_cast<QMessageBox*>(box);
    if (messageBox == nullptr)
        return;
    if (QAbstractButton* button = messageBox->button(static_cast<QMessageBox::StandardButton>(standardButton)))
        button->click();
}

void TypeInto(QLineEdit* field, const QString& text)
{
    field->clear();
    // Under an input mask a cleared field still holds blanks, so typing has to start from the
    // first position.
    field->setCursorPosition(0);
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    // One character outside ASCII sends the whole text through insert: "600000" is typed key by
    // key, "宋体1" goes in at once.
    if (ascii)
        QTest::keyClicks(field, text);
    else
        field->insert(text);
}

// The match is exact, including any '&' that marks a mnemonic. ADD_FAILURE does not stop the test,
// so the caller has to check for null.
QPushButton* ButtonOf(QWidget& dialog, const char* text)
{
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(text))
            return b;
    ADD_FAILURE() << "no button " << text;
    return nullptr;
}

QColor PixelAt(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return QColor(c.red(), c.green(), c.blue());
}

// qGray weights the channels 11, 16 and 5 out of 32, so pure red (87) counts as dark and pure
// green (127) does not.
int DarkPixels(const QImage& image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 96 ? 1 : 0;
    return dark;
}

bool HasPixel(const QImage& image, const QRect& rect, const QColor& colour)
{
    // Clipping keeps the reads inside the image; a rectangle wholly outside leaves nothing to scan
    // and gives false. QRect's right() and bottom() are inclusive, hence <= in the loops.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (PixelAt(image, x, y) == colour)
                return true;
    return false;
}

std::string SaveArtifact(const QImage& image, const std::string& name)
{
    const char* dir = std::getenv("DV_ARTIFACTS");
    const QString folder = QString::fromLocal8Bit(dir != nullptr ? dir : "artifacts");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png");
    image.save(path, "PNG");
    return path.toStdString();
}

bool InstallCatalogue(const QString& qmPath)
{
    // One translator serves all calls, so loading a second catalogue replaces the first.
    static QTranslator translator;
    if (!translator.load(qmPath))
        return false;
    QCoreApplication::installTranslator(&translator);
    return true;
}

QImage ShootWindow(QWidget& window, const std::string& name)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return QImage();
    // Exposure alone does not mean the contents have reached the screen, which is what grabWindow
    // reads.
    QTest::qWait(300);
    const QImage image = window.screen()->grabWindow(window.winId()).toImage();
    SaveArtifact(image, name);
    return image;
}

// QDesktopServices finds the handler by its name, so "open" has to remain a slot. Handlers are
// process-wide per scheme: two recorders of one scheme must not overlap, as the later takes over
// and either destructor removes the handler.
DesktopUrlRecorder::DesktopUrlRecorder(const QStringList& schemes) : m_schemes(schemes)
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

DesktopUrlRecorder::~DesktopUrlRecorder()
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

} // namespace WidgetTestSupport
