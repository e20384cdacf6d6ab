#pragma once
// Helpers of the widget tests: waiting on a condition while the GUI thread's
// events run, answering the next modal window (a message box, a file dialog)
// from the event loop, and reading pixels of a grabbed widget.
// GUI thread only.

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QLineEdit;
class QPushButton;
class QWidget;

// GoogleTest prints a QString as its text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace WidgetTestSupport {

// The face the installed alias (scripts/fonts/) serves for "宋体"/SimSun:
// the monospaced cut, whose digits are half a Chinese character wide.
inline QString SimSunFace()
{
    return QStringLiteral("WenQuanYi Zen Hei Mono");
}

// Empties the field and types the text as a user would, mask and validator
// included; Chinese arrives whole, as an input method commits it.
void TypeInto(QLineEdit* field, const QString& text);
// The dialog's push button with this (UTF-8) text; a test failure and null
// when there is none.
QPushButton* ButtonOf(QWidget& dialog, const char* text);

// Processes events until the condition holds; false after timeoutMs.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// Calls answer with the first modal window that opens from now on, from the
// event loop (so it works inside exec), polling for up to timeoutMs.
// Answered() tells whether a modal window came.
class ModalAnswer final
{
public:
    explicit ModalAnswer(std::function<void(QWidget*)> answer, int timeoutMs = 10000);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    bool Answered() const { return *m_answered; }
    // Text of the message box answered (empty for another window).
    QString Text() const { return *m_text; }

private:
    std::shared_ptr<bool> m_answered;
    std::shared_ptr<bool> m_cancelled;
    std::shared_ptr<QString> m_text;
};

// Clicks the button of the message box that has the given standard role
// (QMessageBox::Yes, Cancel, Ok ...); the window must be a QMessageBox.
void ClickMessageBoxButton(QWidget* box, int standardButton);

// The colour of the pixel, without alpha.
QColor PixelAt(const QImage& image, int x, int y);
// True when some pixel of the rectangle has exactly this colour.
bool HasPixel(const QImage& image, const QRect& rect, const QColor& colour);

// How many pixels are dark (grey below 96): drawn text on a light window
// gives some, but far fewer than a quarter of all.
int DarkPixels(const QImage& image);

// Saves the image as build/artifacts/<name>.png (DV_ARTIFACTS); the path.
std::string SaveArtifact(const QImage& image, const std::string& name);

// Loads the catalogue (a .qm file) into a translator that lives until the
// program ends and installs it; false when it does not load.
bool InstallCatalogue(const QString& qmPath);
// Shows the window, waits until it is exposed and painted, grabs it from the
// screen as a user sees it and saves it as an artifact of that name.
QImage ShootWindow(QWidget& window, const std::string& name);

// What the desktop was asked to open (QDesktopServices::openUrl) for these
// schemes while it lives; nothing reaches a real program meanwhile.
class DesktopUrlRecorder : public QObject
{
    Q_OBJECT

public:
    explicit DesktopUrlRecorder(const QStringList& schemes);
    ~DesktopUrlRecorder() override;
    DesktopUrlRecorder(const DesktopUrlRecorder&) = delete;
    DesktopUrlRecorder& operator=(const DesktopUrlRecorder&) = delete;

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }

private:
    const QStringList m_schemes;
};

} // namespace WidgetTestSupport
